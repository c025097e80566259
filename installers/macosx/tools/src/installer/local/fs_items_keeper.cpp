#include "installer/local/fs_items_keeper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/Error.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include "installer/local/remove_action.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::Report;
using Platforms::Installer::Reports::ScopedReportLog;

namespace {

// Error positions are part of the texts peers see; they stay fixed whatever this file looks like.
const char* const SOURCE = "installers/macosx/tools/src/installer/local/fs_items_keeper";
const char* const REMOVE_SCOPE = "fsItemsKeeper::Remove fs entry action";

// Only the permission bits travel: a root-owned copy must never become set-id.
const mode_t PERMISSION_BITS = 0777;

[[noreturn]] void ThrowCheckError(const std::string& message, int line)
{
    Exception::ThrowRuntimeError(Exception::FormatErrorDescription(message, SOURCE, "CopyFileToTempFile", line));
}

// A Poco file exception for the last failed system call, naming the operation.
[[noreturn]] void ThrowLastFileError(const std::string& operation, const std::string& path)
{
    const int error = errno;
    const std::string text = operation + " '" + path + "'";
    const std::string reason = Poco::Error::getMessage(error);
    switch (error) {
    case EEXIST:
        throw Poco::FileExistsException(text, reason, error);
    case ENOENT:
    case ENOTDIR:
        throw Poco::FileNotFoundException(text, reason, error);
    case EACCES:
    case EPERM:
        throw Poco::FileAccessDeniedException(text, reason, error);
    case EROFS:
        throw Poco::FileReadOnlyException(text, reason, error);
    default:
        throw Poco::FileException(text, reason, error);
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;

    int Get() const { return fd_; }

    void Close(const std::string& path)
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            ThrowLastFileError("Close", path);
        }
    }

private:
    int fd_;
};

// Opens a regular file for reading; `flags` adds e.g. O_NOFOLLOW. O_NONBLOCK keeps a
// FIFO swapped in after the checks from blocking the tool.
FileDescriptor OpenRegularFile(const std::string& path, int flags, struct stat& status)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
    if (file.Get() < 0) {
        ThrowLastFileError("Open", path);
    }
    if (::fstat(file.Get(), &status) != 0) {
        ThrowLastFileError("Stat", path);
    }
    if (!S_ISREG(status.st_mode)) {
        throw Poco::FileException("Open", "'" + path + "' is not a regular file");
    }
    return file;
}

// Fills the new, empty, private `target` from `source`, then gives it `mode`. On
// failure the caller removes the target: it is ours alone.
void CopyContent(int source, const std::string& sourcePath, FileDescriptor& target, const std::string& targetPath,
                 mode_t mode)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowLastFileError("Read", sourcePath);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(target.Get(), buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowLastFileError("Write", targetPath);
            }
            done += put;
        }
    }
    // Permissions only now: until the content is complete nobody else may read it.
    if (::fchmod(target.Get(), mode & PERMISSION_BITS) != 0) {
        ThrowLastFileError("Change mode of", targetPath);
    }
    if (::fsync(target.Get()) != 0) {
        ThrowLastFileError("Sync", targetPath);
    }
    target.Close(targetPath);
}

// Copies into a file this call creates itself. Anything already at `targetPath`, a
// symbolic link included, makes the copy fail instead of being written through.
void CopyToNewFile(const std::string& sourcePath, const std::string& targetPath)
{
    struct stat status;
    FileDescriptor source = OpenRegularFile(sourcePath, 0, status);
    FileDescriptor target(
        ::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (target.Get() < 0) {
        ThrowLastFileError("Create", targetPath);
    }
    try {
        CopyContent(source.Get(), sourcePath, target, targetPath, status.st_mode);
    } catch (...) {
        ::unlink(targetPath.c_str());
        throw;
    }
}

// Puts the kept copy at `itemPath`, replacing a file that is there (never writing
// through a symbolic link there), with the copy's permissions.
void CopyBack(const std::string& copyPath, const std::string& itemPath)
{
    struct stat status;
    FileDescriptor source = OpenRegularFile(copyPath, O_NOFOLLOW, status);
    std::string staging = itemPath + ".XXXXXX";
    FileDescriptor target(::mkostemp(&staging[0], O_CLOEXEC));
    if (target.Get() < 0) {
        ThrowLastFileError("Create", staging);
    }
    try {
        CopyContent(source.Get(), copyPath, target, staging, status.st_mode);
        if (::rename(staging.c_str(), itemPath.c_str()) != 0) {
            ThrowLastFileError("Rename '" + staging + "' to", itemPath);
        }
    } catch (...) {
        ::unlink(staging.c_str());
        throw;
    }
}

bool EntryExists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// `nextFree` carries the number after the last copy made by this store: the numbers
// from the current second up to it hold our own copies, so the search for a free name
// starts there and a store of n files looks at n names, not n * n / 2.
std::string CopyFileToTempFile(const std::string& path, const std::string& tempDir, Report& report,
                               long long& nextFree)
{
    const Poco::File item(path);
    if (!item.exists()) {
        ThrowCheckError("The '" + path + "' file does not exist.", 27);
    }
    if (!item.isFile()) {
        ThrowCheckError("The '" + path + "' is not a file.", 28);
    }
    const Poco::File dir(tempDir);
    if (!dir.exists()) {
        ThrowCheckError("The '" + tempDir + "' dir does not exist.", 33);
    }
    if (!dir.isDirectory()) {
        ThrowCheckError("The '" + tempDir + "' is not a directory.", 34);
    }

    const Poco::Path base = Poco::Path(tempDir).makeDirectory();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    long long number = std::max<long long>(std::chrono::duration_cast<std::chrono::seconds>(now).count() + 1, nextFree);
    std::string copyPath = Poco::Path(base, std::to_string(number) + ".tmp").toString();
    while (EntryExists(copyPath)) {
        copyPath = Poco::Path(base, std::to_string(++number) + ".tmp").toString();
    }

    nextFree = number + 1;
    report.LogInfo("Copy: '" + path + "' -> '" + copyPath + "'");
    CopyToNewFile(path, copyPath);
    report.LogInfo("Copy: ok");
    return copyPath;
}

void LogWarningOfCurrentException(Report& report)
{
    report.LogWarning(Exception::FormatException(std::current_exception()));
}

}  // namespace

FsItemsKeeper::FsItemsKeeper(Report& report) : report_(report)
{
}

FsItemsKeeper::~FsItemsKeeper()
{
    if (!KeepsCopies()) {
        return;  // removalActions_ removes every copy left, newest first
    }
    removalActions_.DisableAll();
    for (const auto* items : {&restoredItems_, &storedItems_}) {
        for (const auto& item : *items) {
            try {
                report_.LogWarning("The '" + item.first + "' item is kept in the '" + item.second + "' file.");
            } catch (...) {
                // Destruction must not fail; the copy stays whatever the log says.
            }
        }
    }
}

void FsItemsKeeper::AddItemPath(const std::string& path)
{
    itemPaths_.insert(path);
}

void FsItemsKeeper::StoreItems()
{
    ScopedReportLog scope(report_, Report::Info, "FsItemsKeeper::StoreItems");

    std::string text = "Items to be stored:\n";
    for (const auto& path : itemPaths_) {
        text += path + "\n";
    }
    report_.LogInfo(text);

    const std::string tempDir = Poco::Path::temp();
    long long nextFree = 0;
    for (const auto& path : itemPaths_) {
        try {
            ScopedReportLog itemScope(report_, Report::Info, "Item");
            report_.LogInfo("Path: " + path);
            const std::string copyPath = CopyFileToTempFile(path, tempDir, report_, nextFree);
            removalActions_.Push(Rollback(CreateNoThrowRemoveFsEntryAction(copyPath, true, report_, REMOVE_SCOPE), true));
            try {
                storedItems_.emplace_back(path, copyPath);
            } catch (...) {
                removalActions_.Pop();  // keeps one removal per stored item
                throw;
            }
        } catch (...) {
            LogWarningOfCurrentException(report_);
        }
    }
}

void FsItemsKeeper::RestoreItems()
{
    ScopedReportLog scope(report_, Report::Info, "FsItemsKeeper::RestoreItems");

    std::string text = "Items to be restored:\n";
    for (const auto& item : storedItems_) {
        text += item.second + " -> " + item.first + "\n";
    }
    report_.LogInfo(text);

    // Restored copies kept for later go below those still stored, in the order of storing.
    const auto keptBase = restoredItems_.size();
    while (!storedItems_.empty()) {
        const StoredItem item = storedItems_.back();
        storedItems_.pop_back();
        try {
            ScopedReportLog itemScope(report_, Report::Info, "Item");
            report_.LogInfo(item.second + " -> " + item.first);
            Poco::File(Poco::Path(item.first).absolute().parent()).createDirectories();
            CopyBack(item.second, item.first);
        } catch (...) {
            LogWarningOfCurrentException(report_);
        }
        if (KeepsCopies()) {
            restoredItems_.insert(restoredItems_.begin() + keptBase, item);
        } else {
            removalActions_.Pop();
        }
    }
}

void FsItemsKeeper::Protect()
{
    protected_ = true;
}

void FsItemsKeeper::Commit()
{
    committed_ = true;
}

bool FsItemsKeeper::KeepsCopies() const
{
    return protected_ && !committed_;
}

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
