/*
 * Runs a program directly with execve and collects its exit status and output. Before the fork the
 * parent builds everything the child needs, the merged environment and the null-terminated pointer
 * arrays, so the child only redirects descriptors, changes directory and execs. Output goes to two
 * temporary files rather than pipes, which the parent reads once the child has been reaped.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <Poco/Path.h>

extern char** environ;

namespace SampleTesting {
namespace {

// A file that lives as long as the object; the child writes its output there.
class CaptureFile {
 public:
  // mkstemp replaces the X characters in path_ in place and opens the new file; the child inherits
  // the descriptor through dup2 while Read reopens the file by name from its start.
  CaptureFile() {
    path_ = Poco::Path::temp() + "sample_testing_XXXXXX";
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) throw std::runtime_error("mkstemp failed for " + path_);
  }
  // Unlinking removes the temporary file even when the test fails.
  ~CaptureFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Copies would close and unlink the same file twice.
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  int Fd() const { return fd_; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string item = *entry;
    // Parent entries whose name, the text before the first '=', is in env are dropped; for
    // PATH=/bin and HOME=/h with env {HOME: "/t"} the result is PATH=/bin, HOME=/t.
    if (env.count(item.substr(0, item.find('='))) == 0) merged.push_back(item);
  }
  for (const auto& [name, value] : env) merged.push_back(name + "=" + value);
  return merged;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The pointers point into the strings' own buffers, so strings must outlive the result and not
  // change; the trailing nullptr ends the array as execve requires.
  for (auto& item : strings) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const std::string& workDir) {
  if (argv.empty()) throw std::invalid_argument("RunProcess needs a program");
  CaptureFile out;
  CaptureFile err;
  // args is a copy because CStrings needs mutable buffers.
  std::vector<std::string> args = argv;
  std::vector<std::string> envStrings = MergedEnvironment(env);
  std::vector<char*> argPointers = CStrings(args);
  std::vector<char*> envPointers = CStrings(envStrings);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    const int devNull = ::open("/dev/null", O_RDONLY);
    // Standard input reads /dev/null so the child cannot wait for input; a failed redirect or
    // chdir exits with 126.
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out.Fd(), 1) < 0 ||
        ::dup2(err.Fd(), 2) < 0 || (!workDir.empty() && ::chdir(workDir.c_str()) != 0)) {
      ::_exit(126);
    }
    ::execve(argPointers[0], argPointers.data(), envPointers.data());
    ::_exit(127);
  }

  int status = 0;
  // waitpid is retried while it is interrupted by a signal.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  ProcessResult result;
  // A child killed by SIGKILL (9) reports 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = out.Read();
  result.err = err.Read();
  return result;
}

}  // namespace SampleTesting
