#include "tool/support/fake_program.h"

#include <cstdlib>

#include <Poco/File.h>

#include "installer/common/bash_scripts.h"
#include "tool/support/temp_dir.h"

namespace QevTest {

using Platforms::MacOsX::Installer::QuoteShellWord;

FakeProgram::FakeProgram(const std::string& dir, const std::string& name, const std::string& output, int exitCode)
    : recordPath_(dir + "/" + name + ".calls")
{
    // Each call: its argument count, then every argument, each ended by a NUL byte.
    const std::string script = "#!/bin/bash\n"
                               "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> " +
                               QuoteShellWord(recordPath_) + "\nprintf '%s' " + QuoteShellWord(output) + "\nexit " +
                               std::to_string(exitCode) + "\n";
    WriteFile(dir + "/" + name, script, true);
}

std::vector<std::vector<std::string>> FakeProgram::Calls() const
{
    std::vector<std::vector<std::string>> calls;
    if (!Poco::File(recordPath_).exists()) {
        return calls;
    }
    const std::string record = ReadFile(recordPath_);
    std::vector<std::string> items;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = record.find('\0', start)) != std::string::npos; start = end + 1) {
        items.push_back(record.substr(start, end - start));
    }
    for (std::size_t i = 0; i < items.size();) {
        const std::size_t count = std::stoul(items[i++]);
        calls.emplace_back(items.begin() + i, items.begin() + i + count);
        i += count;
    }
    return calls;
}

ScopedPathPrefix::ScopedPathPrefix(const std::string& dir)
{
    const char* path = std::getenv("PATH");
    previous_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (dir + ":" + previous_).c_str(), 1);
}

ScopedPathPrefix::~ScopedPathPrefix()
{
    setenv("PATH", previous_.c_str(), 1);
}

}  // namespace QevTest
