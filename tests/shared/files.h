#pragma once

#include <string>

namespace QevTest {

// A fresh directory under the system temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole file; throws when it cannot be read.
std::string ReadFile(const std::string& path);
// Creates missing parent directories; throws when the file cannot be written.
void WriteFile(const std::string& path, const std::string& content, bool executable = false);
// WriteFile() of an executable.
void WriteScript(const std::string& path, const std::string& content);

// Waits until `path` exists (processes started in the background write it
// with a final rename). False if it never appears within a generous limit.
bool WaitForFile(const std::string& path);

}  // namespace QevTest
