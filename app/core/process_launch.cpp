#include "app/core/process_launch.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/platform/platform.h"

namespace SetupApp {

std::string QuoteShellWord(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

std::string QuoteShellWords(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty())
            line += ' ';
        line += QuoteShellWord(word);
    }
    return line;
}

void ExecuteScript(const char* commandLine)
{
    if (!commandLine)
        throw AppError(AppError::Kind::InvalidArgument, "ExecuteScript: Invalid argument.");
    const int status = std::system(commandLine);
    if (status != 0)
        throw AppError(AppError::Kind::Generic,
                       std::string("Failed to execute script.\nScript = ") + commandLine +
                           "\nError = " + std::to_string(status));
}

void RunProcess(const char* path)
{
    if (!path)
        return;
    // Everything the children use is made before fork: after it, only
    // async-signal-safe calls (the app may have other threads).
    char* const argv[] = {const_cast<char*>(path), nullptr};
    char* const envp[] = {nullptr};

    // Fork twice so that the program is adopted by init: the app never waits
    // for it and leaves no zombie behind.
    const pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            execve(path, argv, envp);
            _exit(0);
        }
        _exit(0);
    }
    if (child > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace SetupApp
