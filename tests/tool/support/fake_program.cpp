/*
 * FakeProgram writes an executable bash script into dir. Each time the script is run, it appends
 * its arguments to name.calls, prints fixed output and exits with a fixed code; Calls reads those
 * records back as one list per call. ScopedPathPrefix puts a directory in front of PATH for its
 * lifetime, so a fake placed there is found before a real program of the same name.
 */
#include "tool/support/fake_program.h"

#include <cstdlib>

#include "installer/common/bash_scripts.h"
#include "shared/files.h"
#include "shared/records.h"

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
    return ReadCountedRecords(recordPath_);
}

ScopedPathPrefix::ScopedPathPrefix(const std::string& dir)
{
    const char* path = std::getenv("PATH");
    // When PATH is unset, a fixed fallback is used, and the destructor later sets PATH to that
    // fallback rather than unsetting it.
    previous_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (dir + ":" + previous_).c_str(), 1);
}

ScopedPathPrefix::~ScopedPathPrefix()
{
    // Puts back the value saved in the constructor.
    setenv("PATH", previous_.c_str(), 1);
}

}  // namespace QevTest
