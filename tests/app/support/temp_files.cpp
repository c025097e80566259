/*
 * File helpers for the tests: a temporary directory removed with all its contents on destruction,
 * and writers for files and executable scripts that create parent directories first. It also
 * provides a poll that waits for a file, and a bash recorder script whose argument list can be
 * read back word by word.
 */
#include "app/support/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace SetupApp::Testing {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created directory's
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "qev-app-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Errors during removal are ignored, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& name) const
{
    return path_ + "/" + name;
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteScript(const std::string& path, const std::string& content)
{
    WriteFile(path, content);
    chmod(path.c_str(), 0755);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitForFile(const std::string& path)
{
    // Polls every 20 ms up to 3000 times, about a minute at most.
    for (int i = 0; i < 3000; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string RecorderScript(const std::string& recordPath)
{
    // Independent of the quoting under test: the record lives in a plain temp path.
    if (recordPath.find('\'') != std::string::npos)
        throw std::invalid_argument("record path must not hold a single quote");
    const std::string record = "'" + recordPath + "'";
    // Each argument, $0 first, is written followed by a NUL byte, so words with spaces, quotes or
    // newlines survive. The record is written under a .part name and then renamed, so a reader
    // waiting for the file only sees it complete.
    return "#!/bin/bash\n"
           "printf '%s\\0' \"$0\" \"$@\" > " + record + ".part\n"
           "mv " + record + ".part " + record + "\n";
}

std::vector<std::string> ReadRecord(const std::string& recordPath)
{
    const std::string text = ReadFile(recordPath);
    std::vector<std::string> words;
    std::size_t start = 0;
    // Splits on NUL and drops any text after the last NUL. For the text a NUL NUL, the result is a
    // and an empty word.
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(text.substr(start, end - start));
    return words;
}

}  // namespace SetupApp::Testing
