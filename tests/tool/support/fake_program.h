#pragma once

#include <string>
#include <vector>

namespace QevTest {

// A stand-in executable in `dir` that records the arguments of every call,
// writes `output` to standard output and exits with `exitCode`.
class FakeProgram {
public:
    FakeProgram(const std::string& dir, const std::string& name, const std::string& output = "", int exitCode = 0);

    // One entry per call, each the list of its arguments (argv[0] left out).
    std::vector<std::vector<std::string>> Calls() const;

private:
    std::string recordPath_;
};

// Puts a directory in front of PATH for the lifetime of the object.
class ScopedPathPrefix {
public:
    explicit ScopedPathPrefix(const std::string& dir);
    ~ScopedPathPrefix();
    ScopedPathPrefix(const ScopedPathPrefix&) = delete;
    ScopedPathPrefix& operator=(const ScopedPathPrefix&) = delete;

private:
    std::string previous_;
};

}  // namespace QevTest
