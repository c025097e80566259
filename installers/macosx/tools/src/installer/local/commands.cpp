/*
 * Implements the steps the local installer commands are built from: creating a target directory,
 * downloading and unpacking through generated bash scripts, running shell commands, reserving
 * temporary file names and quoting the product installer's command line. The steps that take paths
 * turn them into absolute form before acting. A failing step logs one error and throws a
 * description that carries its position.
 */
#include "installer/local/commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/File.h>
#include <Poco/Path.h>

#include "common/exception.h"
#include "installer/common/bash_scripts.h"
#include "installer/common/constants.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::ScopedReportLog;

namespace {

// Call with QEV_HERE, so that the description names the step, not this helper.
[[noreturn]] void FailStep(Report& report, const std::string& message, const char* file, const char* func, int line)
{
    // The report line holds the plain message; only the thrown description adds file, function and
    // line.
    report.LogError(message);
    Exception::ThrowRuntimeError(Exception::FormatErrorDescription(message, file, func, line));
}

// The comparison is on exact text, which is why the caller passes the absolute form of the
// directory.
bool IsFileSystemRoot(const std::string& path)
{
    std::vector<std::string> roots;
    Poco::Path::listRoots(roots);
    return std::find(roots.begin(), roots.end(), path) != roots.end();
}

std::string YesNo(bool flag)
{
    return flag ? "yes" : "no";
}

}  // namespace

std::string AbsolutePathText(const std::string& path)
{
    return Poco::Path(path).absolute().toString();
}

bool FsEntryExists(const std::string& path)
{
    // lstat, so that a dangling symbolic link counts as an entry too.
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

std::string RemoteInstallerPath(const std::string& dir)
{
    return Poco::Path(dir).append(Poco::Path(Constants::REMOTE_INSTALLER_EXE_NAME)).toString();
}

void CreateTargetDir(const std::string& dir, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::CreateTargetDir");
    const std::string absDir = AbsolutePathText(dir);

    report.LogInfo("Check if target dir is not present (dir = '" + absDir + "').");
    // Any existing entry is refused, even an empty directory or a dangling link, so creation never
    // merges into something already there.
    if (FsEntryExists(absDir)) {
        FailStep(report, "The '" + absDir + "' target dir is already present.", QEV_HERE);
    }

    report.LogInfo("Check if target dir is not root (dir = '" + absDir + "').");
    if (IsFileSystemRoot(absDir)) {
        FailStep(report, "The '" + absDir + "' target dir is detected as root dir.", QEV_HERE);
    }

    report.LogInfo("Create target dir (dir = '" + absDir + "').");
    try {
        // Missing parents are created too: for /a/b/c with only /a present, b and then c are made.
        Poco::File(absDir).createDirectories();
    } catch (...) {
        const std::string message = "Failed to create target dir (dir = '" + absDir + ").";
        report.LogError(Exception::FormatErrorDescription(message, std::current_exception()));
        Exception::Rethrow(Exception::FormatErrorDescription(message, QEV_HERE));
    }
}

void LoadFile(const std::string& url, const std::string& path, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::LoadFile");
    report.LogInfo("Load file from '" + url + "' to '" + path + "'.");
    const std::string absPath = AbsolutePathText(path);
    // The script's exit status is the result; any non-zero status becomes the error number in the
    // message.
    const int result = RunBashScript(BashScriptFromUrlToFile(url, absPath, false));
    if (result != 0) {
        FailStep(report,
                 "Failed to load remote installer from '" + url + "' to '" + absPath +
                     "' (error = " + std::to_string(result) + ").",
                 QEV_HERE);
    }
}

void UnpackFile(const std::string& archive, const std::string& dir, bool createDirs, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::UnpackArchFile");
    const std::string absArchive = AbsolutePathText(archive);
    const std::string absDir = AbsolutePathText(dir);
    report.LogInfo("Unpack the '" + absArchive + "' file to '" + absDir + "' (create dirs = '" + YesNo(createDirs) +
                   "').");
    const int result = RunBashScript(BashScriptUnpackFile(absArchive, absDir, createDirs));
    if (result != 0) {
        FailStep(report,
                 "Failed to unpack the '" + absArchive + "' file to '" + absDir + "' dir (error = " +
                     std::to_string(result) + ").",
                 QEV_HERE);
    }
}

void LaunchCommand(const std::string& command, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::LaunchCommand");
    report.LogInfo("Launch command: " + command);
    // The shell would only see the text up to a NUL byte, which is not the command we were given.
    const int result = command.find('\0') == std::string::npos ? std::system(command.c_str()) : -1;
    // std::system returns the shell's wait status rather than the bare exit code, so a command
    // exiting with 1 usually reports 256. Any non-zero value fails either way.
    if (result != 0) {
        FailStep(report,
                 "Failed to launch command (error = " + std::to_string(result) + ").\nCommand: '" + command + "'",
                 QEV_HERE);
    }
}

std::string GetUniqueTmpFilePath(const std::string& base)
{
    using namespace std::chrono;
    // Numbers start one past the current Unix second: at second 1000 the first candidate is
    // base/1001.tmp, then 1002.tmp, and so on while names are taken.
    long long number = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + 1;
    for (;; ++number) {
        const std::string candidate = Poco::Path(base).append(Poco::Path(std::to_string(number) + ".tmp")).toString();
        // Creating the file exclusively is both the check and the reservation: whatever
        // appears under the name first, a symbolic link included, is never opened.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The descriptor is closed at once. The empty file stays behind as the reservation, and
        // the caller owns it from here.
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno == EINTR) {
            // An interrupted open did not test the name, so this undoes the loop's increment and
            // the same number is tried again.
            --number;
            continue;
        }
        // Any other error, such as a missing base directory, ends the search instead of trying
        // further numbers.
        Exception::ThrowRuntimeError(Exception::FormatErrorDescription(
            "Failed to create the '" + candidate + "' temporary file (error = '" + std::strerror(errno) + "').",
            QEV_HERE));
    }
}

std::string RemoteInstallerCommandLine(const std::string& exe, const InstallerWords& words)
{
    // For exe /x/remote_installer and the word pair agent_id and 42, this gives two quoted words,
    // the path and agent_id=42, joined by one space.
    std::string line = QuoteShellWord(exe);
    for (const auto& word : words) {
        line += " " + QuoteShellWord(word.first + "=" + word.second);
    }
    return line;
}

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
