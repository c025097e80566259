#include "tool/support/scratch_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>

#include <Poco/File.h>
#include <Poco/Path.h>

namespace QevTest {

ScratchDir::ScratchDir()
{
    std::string pattern = Poco::Path::temp() + "qev-test-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

const std::string& ScratchDir::Path() const
{
    return path_;
}

std::string ScratchDir::PathOf(const std::string& relative) const
{
    return path_ + "/" + relative;
}

std::string ScratchDir::WriteFile(const std::string& relative, const std::string& content, mode_t mode) const
{
    const std::string path = PathOf(relative);
    Poco::File(Poco::Path(path).parent()).createDirectories();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
    }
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

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t ModeOf(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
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
