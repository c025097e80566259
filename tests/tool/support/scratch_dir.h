#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace QevTest {

// A private directory in the system temporary directory, removed with all its
// content when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Absolute, without a trailing "/".
    const std::string& Path() const;
    std::string PathOf(const std::string& relative) const;
    // Creates missing parent directories; returns the absolute path.
    std::string WriteFile(const std::string& relative, const std::string& content, mode_t mode = 0644) const;
    std::string MakeDir(const std::string& relative) const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
// The mode bits (permissions and set-id bits) of the entry itself, links not followed.
mode_t ModeOf(const std::string& path);
bool IsSymlink(const std::string& path);
bool EntryExists(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);

}  // namespace QevTest
