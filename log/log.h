/*
 * Declares the logging interface: severity levels, the abstract Logger with a current depth and an
 * explicit-depth overload, the process-wide logger accessors, factories for stream, console and
 * file loggers, printf-style and string logging helpers, exception logging, and the ScopedLog
 * guard. Free helpers without a Logger argument write to whatever logger GetLogger returns at the
 * time of the call.
 */
#pragma once

#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "common/exception.h"

namespace Log {

// The numeric values are indexes into the prefix table in the stream logger, so they must stay
// contiguous from 0.
enum Level : unsigned int { LevelError = 0, LevelWarning = 1, LevelInfo = 2, LevelDebug = 3 };

class Logger : private Common::NonCopyable {
public:
    virtual ~Logger() = default;
    // One entry at the logger's current depth.
    virtual void Add(const char* message, Level level) = 0;
    // One entry with an extra text (may be null) at an explicit depth.
    virtual void Add(const char* message, Level level, const char* extra, unsigned int depth) = 0;
    // These change the depth used by the one-argument Add, and ScopedLog pairs them around its
    // lifetime.
    virtual void IncIndent() = 0;
    virtual void DecIndent() = 0;
};

Logger& GetLogger();
// Throws for a null logger, and takes ownership of the new one.
void SetLogger(std::unique_ptr<Logger> logger);

std::unique_ptr<Logger> CreateOutStreamLogger(std::ostream& stream);
std::unique_ptr<Logger> CreateOutStreamLogger(std::unique_ptr<std::ostream> stream);
std::unique_ptr<Logger> CreateCoutLogger();
std::unique_ptr<Logger> CreateFoutLogger(const std::string& path, bool truncate);

// The format attribute lets the compiler check the arguments against the format string, which is
// parameter 2, with the variadic arguments starting at 3.
void LogData(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string FormatLogData(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogString(Level level, const char* text);
void LogString(Level level, const std::string& text);

void LogException(Logger& logger, std::exception_ptr e, const std::string& text);
void LogException(std::exception_ptr e, const std::string& text);
void LogCurrentException(Logger& logger, const std::string& text);
void LogCurrentException(const std::string& text);

// "+ name" on entry, "- name" on exit, "!-name" when left by an exception.
class ScopedLog {
public:
    ScopedLog(Level level, const std::string& name, Logger* logger);
    ~ScopedLog();
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

private:
    Level level_;
    std::string name_;
    // May be null, which selects the global logger at each use.
    Logger* logger_;
};

}  // namespace Log
