/*
 * Test file helpers: self-removing temporary directories, whole-file reads and writes that throw
 * on failure, and a polling wait for a file to appear. TempDir gets a unique private directory
 * from mkdtemp and removes it recursively when destroyed, ignoring errors.
 */
#include "shared/files.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace QevTest {

TempDir::TempDir()
{
    // mkdtemp picks a name nobody holds yet and creates it private to us.
    std::string pattern = (std::filesystem::temp_directory_path() / "qev-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in the buffer in place, so pattern holds the created
    // path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // A leftover temporary directory must not fail the test run.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content, bool executable)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    {
        // trunc replaces any earlier content; the inner scope closes the stream before chmod runs.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        // Checked after writing, so both a failed open and a failed write throw.
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
    if (executable && chmod(path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make executable: " + path);
}

void WriteScript(const std::string& path, const std::string& content)
{
    WriteFile(path, content, true);
}

bool WaitForFile(const std::string& path)
{
    // 3000 polls, 20 ms apart, give up after about 60 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace QevTest
