#pragma once

#include <string>
#include <vector>

namespace SetupApp::Testing {

// A fresh directory under the system temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
// Writes `content` and makes the file executable.
void WriteScript(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// Waits until `path` exists (processes started in the background write it
// with a final rename). False if it never appears within a generous limit.
bool WaitForFile(const std::string& path);

// A bash script that records its own path and each argument, NUL-terminated,
// into `recordPath` (renamed into place once complete).
std::string RecorderScript(const std::string& recordPath);
// The NUL-terminated words of a record file.
std::vector<std::string> ReadRecord(const std::string& recordPath);

}  // namespace SetupApp::Testing
