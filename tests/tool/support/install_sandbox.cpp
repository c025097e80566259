/*
 * Gives each setuptool test run a private scratch tree and TMPDIR, runs the tool there with an
 * environment that points the sample installer at a record file in the scratch tree, and reads
 * those records back. BackgroundProcess forks a child into a process group of its own, with its
 * output going to a file, so that a test can kill the whole group at once and then reap the child.
 * Its destructor does both if Wait was never called. The free functions pick apart the report
 * events recorded by the sample site, and PackProductArchive uses tar to build a variant of the
 * sample archive.
 */
#include "tool/support/install_sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include <Poco/File.h>

#include "shared/records.h"
#include "tool/support/sample_product.h"

namespace QevTest {

InstallSandbox::InstallSandbox() = default;

std::vector<std::string> InstallSandbox::TmpEntries() const
{
    return ListDir(tmp_.Path());
}

std::map<std::string, std::string> InstallSandbox::Env(const std::map<std::string, std::string>& extra) const
{
    std::map<std::string, std::string> env = extra;
    // emplace leaves a key that `extra` already holds alone, so a caller can override TMPDIR or
    // the record file path.
    env.emplace("TMPDIR", tmp_.Path());
    env.emplace("QEV_SAMPLE_INSTALLER_LOG", scratch_.PathOf("installer.log"));
    return env;
}

std::vector<std::vector<std::string>> InstallSandbox::InstallerRuns() const
{
    return RecordedInstallerRuns(scratch_.PathOf("installer.log"));
}

SampleTesting::ProcessResult InstallSandbox::Run(const std::string& tool, const std::vector<std::string>& args,
                                                 const std::map<std::string, std::string>& env) const
{
    // The tool path goes first, as argv[0], ahead of the given arguments.
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return SampleTesting::RunProcess(argv, Env(env), scratch_.Path());
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env, const std::string& workDir,
                                     const std::string& outputPath)
{
    // All argument and environment arrays are built before the fork, because the child may only
    // make async-signal-safe calls and so must not allocate.
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = SampleTesting::MergedEnvironment(env);
    std::vector<char*> argPointers = SampleTesting::CStrings(args);
    std::vector<char*> envPointers = SampleTesting::CStrings(envStrings);
    // O_CLOEXEC keeps this descriptor out of other children. The dup2 copies onto descriptors 1
    // and 2 in the child do not carry the flag, so the started program still writes to the file.
    const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) {
        throw std::runtime_error("cannot open " + outputPath);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        const int devNull = ::open("/dev/null", O_RDONLY);
        // setpgid(0, 0) makes the child the leader of a new group whose id is its pid, and
        // standard input comes from /dev/null. The child exits with 126 when any setup step fails
        // and with 127 when execve returns, so the two cases can be told apart.
        if (::setpgid(0, 0) != 0 || devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(output, 1) < 0 ||
            ::dup2(output, 2) < 0 || ::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(argPointers[0], argPointers.data(), envPointers.data());
        ::_exit(127);
    }
    ::close(output);
    // The output descriptor is closed before this check, so it does not leak when the constructor
    // throws.
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // Also from this side, so that the group exists before anyone signals it.
    ::setpgid(pid_, pid_);
}

BackgroundProcess::~BackgroundProcess()
{
    // The group is killed first so that Wait cannot block on a child that is still running.
    if (!reaped_) {
        KillGroup();
        Wait();
    }
}

// A negative pid addresses every process in the group, including any children the program has
// started.
void BackgroundProcess::KillGroup()
{
    ::kill(-pid_, SIGKILL);
}

int BackgroundProcess::Wait()
{
    int status = 0;
    // The call is retried when a signal interrupts it; any other error throws and leaves reaped_
    // false.
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    reaped_ = true;
    // For example, a child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WaitUntil(const std::function<bool()>& condition)
{
    // 1200 rounds of 50 ms make about 60 s. The final check after the loop still counts a
    // condition that became true during the last sleep.
    for (int i = 0; i < 1200; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

std::vector<std::string> LifecycleEvents(const Json::Value& events)
{
    std::vector<std::string> result;
    for (const Json::Value& event : events) {
        const Json::Value& params = event["params"];
        const std::string kind = params["event"].asString();
        if (kind == "progress") {
            // For example, params {"event":"progress","percents":40,"text":"Unpacking"} give
            // "progress 40 Unpacking". Log events are dropped, and any other kind, such as
            // "started", is kept as its bare name.
            result.push_back("progress " + params["percents"].asString() + " " + params["text"].asString());
        } else if (kind == "finished") {
            result.push_back("finished " + params["result"].asString());
        } else if (kind != "log") {
            result.push_back(kind);
        }
    }
    return result;
}

std::vector<std::string> LogTexts(const Json::Value& events, const std::string& level)
{
    std::vector<std::string> texts;
    for (const Json::Value& event : events) {
        const Json::Value& params = event["params"];
        if (params["event"].asString() == "log" && params["level"].asString() == level) {
            texts.push_back(params["text"].asString());
        }
    }
    return texts;
}

std::map<std::string, std::string> KeptCopies(const Json::Value& events)
{
    // Compiled once. regex_match must cover the whole text. When two warnings name the same item,
    // the later copy path wins.
    static const std::regex kept("The '(.*)' item is kept in the '(.*)' file\\.");
    std::map<std::string, std::string> copies;
    for (const std::string& text : LogTexts(events, "warning")) {
        std::smatch match;
        if (std::regex_match(text, match, kept)) {
            copies[match[1]] = match[2];
        }
    }
    return copies;
}

std::vector<std::string> DistinctParams(const Json::Value& events, const std::string& name)
{
    // The set removes duplicates and sorts the values. An event without the parameter adds the
    // value that asString gives for a missing member.
    std::set<std::string> values;
    for (const Json::Value& event : events) {
        values.insert(event["params"][name].asString());
    }
    return std::vector<std::string>(values.begin(), values.end());
}

void PackProductArchive(const std::string& archivePath, const std::string& extraFile, const std::string& content)
{
    // The tree is removed on return, after tar has finished reading it.
    TempDir tree;
    UnpackSampleProduct(tree.Path());
    WriteFile(tree / extraFile, content);
    const SampleTesting::ProcessResult tar =
        SampleTesting::RunProcess({"/usr/bin/env", "tar", "-czf", archivePath, "-C", tree.Path(), "."});
    if (tar.exitCode != 0) {
        throw std::runtime_error("cannot pack " + archivePath + ": " + tar.err);
    }
}

}  // namespace QevTest
