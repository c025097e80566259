#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"

namespace QevTest {

// Points the process log at a string for the lifetime of the object, then back at standard output.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const { return stream_.str(); }
    // The entries split at line feeds; a trailing empty piece is dropped.
    std::vector<std::string> Lines() const;
    void Clear();

private:
    std::ostringstream stream_;
};

std::vector<std::string> SplitLines(const std::string& text);

}  // namespace QevTest
