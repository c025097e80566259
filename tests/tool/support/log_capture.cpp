/*
 * Points the process logger at an in-memory stream for the object's lifetime. On destruction it
 * installs a standard-output logger, not whatever logger was set before. SplitLines turns the
 * captured text into lines.
 */
#include "tool/support/log_capture.h"

namespace QevTest {

LogCapture::LogCapture()
{
    Log::SetLogger(Log::CreateOutStreamLogger(stream_));
}

LogCapture::~LogCapture()
{
    Log::SetLogger(Log::CreateCoutLogger());
}

std::vector<std::string> LogCapture::Lines() const
{
    return SplitLines(Text());
}

void LogCapture::Clear()
{
    stream_.str(std::string());
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // A trailing line feed ends the loop with start == size. So "a\nb\n" gives {"a", "b"},
    // "a\n\nb" keeps its empty middle line, and empty text gives no lines at all.
    while (start < text.size()) {
        const std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace QevTest
