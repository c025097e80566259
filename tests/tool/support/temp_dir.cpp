/*
 * Creates a uniquely named directory on construction and removes it recursively on destruction.
 * Errors in the destructor are swallowed because it must not throw. Also holds whole-file read and
 * write helpers that work in binary mode.
 */
#include "tool/support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

namespace QevTest {

TempDir::TempDir() : path_(Poco::TemporaryFile::tempName())
{
    Poco::File(path_).createDirectories();
}

TempDir::~TempDir()
{
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content, bool executable)
{
    {
        // The stream is closed at the end of this block, before the executable bit is set.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (executable) {
        Poco::File(path).setExecutable(true);
    }
}

}  // namespace QevTest
