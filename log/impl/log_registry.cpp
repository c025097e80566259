/*
 * Holds the process-wide logger and offers printf-style and string helpers that write to it. The
 * holder is a function-local static that starts as a console logger and can be replaced by
 * SetLogger. Exceptions are logged as one error entry with an optional lead text. ScopedLog writes
 * an opening line, indents the logger while alive, and writes a closing line when it is destroyed.
 */
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "log/log.h"

namespace Log {
namespace {

std::unique_ptr<Logger>& GetLoggerHolder()
{
    // Initialized on first use, so logging works before any SetLogger call.
    static std::unique_ptr<Logger> logger = CreateCoutLogger();
    return logger;
}

// At most 1022 characters; longer output is cut.
std::vector<char> FormatToBuffer(const char* format, va_list args)
{
    std::vector<char> buffer(1024, '\0');
    // The last byte is never written by vsnprintf and stays '\0', so the buffer is always
    // terminated.
    vsnprintf(buffer.data(), buffer.size() - 1, format, args);
    return buffer;
}

}  // namespace

Logger& GetLogger()
{
    return *GetLoggerHolder();
}

void SetLogger(std::unique_ptr<Logger> logger)
{
    // A null logger is rejected before the swap, so the holder never becomes empty.
    if (!logger) {
        Exception::ThrowRuntimeError(Exception::FormatErrorDescription("Null logger.", __FILE__, "SetLogger", __LINE__));
    }
    // The previous logger is destroyed here, so a reference taken earlier from GetLogger must not
    // be used afterwards.
    GetLoggerHolder() = std::move(logger);
}

void LogData(Level level, const char* format, ...)
{
    va_list args;
    // The va_list is consumed by one vsnprintf call and closed before the logger runs.
    va_start(args, format);
    const std::vector<char> buffer = FormatToBuffer(format, args);
    va_end(args);
    GetLogger().Add(buffer.data(), level);
}

std::string FormatLogData(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::vector<char> buffer = FormatToBuffer(format, args);
    va_end(args);
    // The string is built up to the first '\0', so only the formatted text is returned, not the
    // padding.
    return buffer.data();
}

void LogString(Level level, const char* text)
{
    GetLogger().Add(text, level);
}

void LogString(Level level, const std::string& text)
{
    GetLogger().Add(text.c_str(), level);
}

void LogException(Logger& logger, std::exception_ptr e, const std::string& text)
{
    const std::string description = Exception::FormatException(e);
    // With empty text the entry is the description alone; otherwise it is the text, CRLF, then the
    // description.
    const std::string entry = text.empty() ? description : text + "\r\n" + description;
    logger.Add(entry.c_str(), LevelError);
}

void LogException(std::exception_ptr e, const std::string& text)
{
    LogException(GetLogger(), e, text);
}

void LogCurrentException(Logger& logger, const std::string& text)
{
    LogException(logger, std::current_exception(), text);
}

void LogCurrentException(const std::string& text)
{
    LogException(GetLogger(), std::current_exception(), text);
}

ScopedLog::ScopedLog(Level level, const std::string& name, Logger* logger)
    : level_(level), name_(name), logger_(logger)
{
    // A null logger means the global one, looked up again in the destructor, so a SetLogger in
    // between changes where the closing line goes.
    Logger& target = logger_ != nullptr ? *logger_ : GetLogger();
    target.Add(("+ " + name_).c_str(), level_);
    // The opening line is written before the indent grows, and the destructor shrinks the indent
    // before the closing line, so both lines align at the outer depth.
    target.IncIndent();
}

ScopedLog::~ScopedLog()
{
    try {
        Logger& target = logger_ != nullptr ? *logger_ : GetLogger();
        target.DecIndent();
        // Read in the destructor, so "!-" marks a scope left while an exception was in flight.
        const char* prefix = std::uncaught_exceptions() > 0 ? "!-" : "- ";
        target.Add((prefix + name_).c_str(), level_);
    } catch (...) {
        // A closing line is not worth ending the process for.
    }
}

}  // namespace Log
