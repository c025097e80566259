/*
 * Lays out files and directories under a TempDir owned by the ScratchDir, so everything goes away
 * with it. The stat checks use lstat, which looks at links themselves rather than their targets.
 */
#include "tool/support/scratch_dir.h"

#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

#include <Poco/File.h>
#include <Poco/Path.h>

namespace QevTest {

const std::string& ScratchDir::Path() const
{
    return dir_.Path();
}

std::string ScratchDir::PathOf(const std::string& relative) const
{
    return dir_ / relative;
}

std::string ScratchDir::WriteFile(const std::string& relative, const std::string& content, mode_t mode) const
{
    const std::string path = PathOf(relative);
    // Missing parents are created, so a path like "product/qev/user.conf" works on an empty
    // scratch tree.
    Poco::File(Poco::Path(path).parent()).createDirectories();
    QevTest::WriteFile(path, content);
    // chmod sets the exact mode regardless of the umask, and also applies when the file already
    // existed with other permissions.
    if (::chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot chmod " + path);
    }
    return path;
}

std::string ScratchDir::MakeDir(const std::string& relative) const
{
    const std::string path = PathOf(relative);
    Poco::File(path).createDirectories();
    return path;
}

mode_t ModeOf(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    // 07777 keeps the permission bits plus the setuid, setgid and sticky bits and drops the
    // file-type bits, so a regular 0640 file gives 0640.
    return status.st_mode & 07777;
}

bool IsSymlink(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool EntryExists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> names;
    Poco::File(path).list(names);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace QevTest
