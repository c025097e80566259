/*
 * Helpers for benchmark drivers: a monotonic clock in milliseconds, starting a child program with
 * redirected output and extra environment entries, waiting for it, running shell lines, a median
 * and fixed-point text. PeakMemory follows peak resident memory of a process tree. Each Sample
 * call reads /proc to map every live process to its parent, walks down from the root pid, and
 * keeps per pid the largest VmHWM and the latest command name seen. Samples must be taken while
 * the processes are alive, and the query methods only read the stored maxima.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace Bench {

double NowMs()
{
    using namespace std::chrono;
    // steady_clock has an unspecified epoch, so only the difference between two calls means
    // anything.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::vector<std::string>& env)
{
    // The pointers borrow argv's strings, which outlive the posix_spawn call; the const_cast fits
    // posix_spawn's char* const[] parameter.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envText;
    // An inherited entry is dropped when an extra entry sets the same name, so the child sees one
    // value per name: parent HOME=/a with extra HOME=/b gives only HOME=/b. Comparing against name
    // plus '=' keeps an extra PATHX from replacing PATH.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& extra) {
            return extra.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced)
            envText.push_back(entry);
    }
    // Extras go after the kept entries; if env itself repeats a name, both copies reach the child.
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (const std::string& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Descriptor 2 is duplicated from the already opened descriptor 1, so both streams share one
    // open file and one offset; the actions run in the order added, so this must follow the open.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // args[0] is used as a path with no PATH search, so argv[0] must name the program file;
    // failure comes back as the returned code, not through errno.
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    // Destroyed before the possible throw, so the actions object is released on both paths.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    // Loops until waitpid succeeds, for example after a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A normal exit gives its exit code and a death by signal gives 128 plus the signal number,
    // e.g. SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Shell(const std::string& command)
{
    // The command's output goes to this process's standard error, opened in append mode through
    // /dev/stderr.
    if (Wait(Spawn({"/bin/sh", "-c", command}, "/dev/stderr")) != 0)
        throw std::runtime_error("failed: " + command);
}

// The copy is sorted, so the caller's order is kept. Empty input gives 0; {3,1,2} gives 2 and
// {4,1,3,2} gives (2+3)/2 = 2.5.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Fixed(double value, int digits)
{
    char text[64];
    // %.* takes the digit count from the arguments: Fixed(3.14159, 2) gives 3.14; text beyond 63
    // characters is cut by snprintf.
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

namespace {

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened, such as one for a process that has just exited, gives an empty
    // string, not an error.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parent pid of every process alive now.
std::map<pid_t, pid_t> Parents()
{
    std::map<pid_t, pid_t> parents;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return parents;
    while (dirent* entry = readdir(proc)) {
        // Entries that are not numbers, such as self, give atoi 0 and are skipped.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        // The name in parentheses may hold spaces: the fields follow its last ')'.
        const std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        // For 42 (my prog) S 1 ... the fields after the last ')' are the state S and then the
        // parent pid 1.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        parents[pid] = parent;
    }
    closedir(proc);
    return parents;
}

long HighWaterKb(pid_t pid)
{
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        // A line such as VmHWM: 1234 kB gives 1234: atol skips the spaces and stops at the unit. A
        // missing file or line gives 0.
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

}  // namespace

void PeakMemory::Sample()
{
    const std::map<pid_t, pid_t> parents = Parents();
    // Depth-first from the root over the parent map; each pid reached gets an entry in seen_, even
    // when its files are already gone.
    std::vector<pid_t> todo{root_};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        Seen& seen = seen_[pid];
        // A pid reused by an unrelated program would not be our descendant, so
        // the name of the latest program the process runs is the one kept.
        std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
        // comm ends in a newline; an empty read from a process that has gone keeps the name seen
        // before.
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (!name.empty())
            seen.name = name;
        // The max keeps an earlier reading when a later read gives 0 because the process has
        // exited.
        seen.kb = std::max(seen.kb, HighWaterKb(pid));
        // The whole map is scanned for each visited pid, so one sample costs visited processes
        // times live processes.
        for (const auto& [child, parent] : parents) {
            if (parent == pid)
                todo.push_back(child);
        }
    }
}

long PeakMemory::RootKb() const
{
    const auto it = seen_.find(root_);
    // 0 before the first Sample.
    return it == seen_.end() ? 0 : it->second.kb;
}

long PeakMemory::LargestDescendantKb(std::string* name) const
{
    long best = 0;
    for (const auto& [pid, seen] : seen_) {
        // Strict > keeps the first of equal peaks in pid order; name is written only when some
        // descendant peak is above 0.
        if (pid != root_ && seen.kb > best) {
            best = seen.kb;
            if (name != nullptr)
                *name = seen.name;
        }
    }
    return best;
}

long PeakMemory::DescendantsKb(const std::string& prefix) const
{
    long sum = 0;
    for (const auto& [pid, seen] : seen_) {
        // Peaks of different processes need not happen at the same moment, so the sum can exceed
        // any real total at one time. An empty prefix matches every descendant.
        if (pid != root_ && seen.name.compare(0, prefix.size(), prefix) == 0)
            sum += seen.kb;
    }
    return sum;
}

}  // namespace Bench
