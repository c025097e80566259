#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "shared/files.h"

namespace QevTest {

// A TempDir in which tests lay out trees of files with given permissions.
class ScratchDir {
public:
    // Absolute, without a trailing "/".
    const std::string& Path() const;
    std::string PathOf(const std::string& relative) const;
    // Creates missing parent directories; returns the absolute path.
    std::string WriteFile(const std::string& relative, const std::string& content, mode_t mode = 0644) const;
    std::string MakeDir(const std::string& relative) const;

private:
    TempDir dir_;
};

// The mode bits (permissions and set-id bits) of the entry itself, links not followed.
mode_t ModeOf(const std::string& path);
bool IsSymlink(const std::string& path);
bool EntryExists(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);

}  // namespace QevTest
