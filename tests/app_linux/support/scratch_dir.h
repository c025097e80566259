#pragma once

#include <string>

namespace AppLinuxTest {

// A new folder under the system temporary folder, removed with its contents
// when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + relative, with its parent folders made.
    std::string Make(const std::string& relative) const;
    // Writes a file (folders made as needed); returns its path.
    std::string Write(const std::string& relative, const std::string& text, bool executable = false) const;

private:
    std::string path_;
};

}  // namespace AppLinuxTest
