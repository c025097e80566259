/*
 * Implements Logger over a std::ostream, which is either borrowed (such as std::cout) or owned and
 * deleted with the logger. Each entry is written as a level prefix, optional extra text, an indent
 * of four spaces per depth level, and the message, then flushed. The file variant creates the
 * parent directories, opens the file for truncation or appending, and throws if it cannot be
 * opened.
 */
#include <fstream>
#include <iostream>

#include <Poco/File.h>
#include <Poco/Path.h>

#include "log/log.h"

namespace Log {
namespace {

const char* GetPrefixForLevel(Level level)
{
    // Indexed by Log::Level, so the order must follow the enum: 0 is error, 3 is debug, and
    // anything else gets "? : ".
    static const char* const prefixes[] = {"e : ", "w : ", "i : ", "d : "};
    const unsigned int index = static_cast<unsigned int>(level);
    return index < sizeof(prefixes) / sizeof(prefixes[0]) ? prefixes[index] : "? : ";
}

const char* GetIndentForIndent(unsigned int depth)
{
    static const char fills[] =
        "                                                                "
        "                                                                ";
    const unsigned int maxWidth = sizeof(fills) - 1;
    // Compare the depth first so that a huge depth cannot overflow the width.
    const unsigned int width = depth >= maxWidth / 4 ? maxWidth : depth * 4;
    return fills + (maxWidth - width);
}

struct OutStreamDeleter {
    // False for borrowed streams, so the logger never deletes a stream it was only lent.
    bool owns;
    void operator()(std::ostream* stream) const
    {
        if (owns) {
            delete stream;
        }
    }
};

class OutStreamLogger : public Logger {
public:
    explicit OutStreamLogger(std::unique_ptr<std::ostream, OutStreamDeleter> stream) : stream_(std::move(stream))
    {
        if (!stream_) {
            Exception::ThrowRuntimeError(
                Exception::FormatErrorDescription("Null output stream.", __FILE__, "OutStreamLogger", __LINE__));
        }
    }

    // Uses the logger's own depth, which IncIndent and DecIndent change.
    void Add(const char* message, Level level) override { Add(message, level, nullptr, depth_); }

    void Add(const char* message, Level level, const char* extra, unsigned int depth) override
    {
        std::ostream& out = *stream_;
        out << GetPrefixForLevel(level);
        if (extra != nullptr) {
            out << extra;
        }
        // A null message is replaced by a fixed text instead of being streamed.
        out << GetIndentForIndent(depth) << (message != nullptr ? message : "Null log message.")
            << out.widen('\n');
        // Flushed after each entry, so the output is complete up to the last entry even if the
        // process ends abruptly.
        out.flush();
    }

    void IncIndent() override { ++depth_; }

    void DecIndent() override
    {
        // The depth never goes below zero, even when DecIndent is called more often than
        // IncIndent.
        if (depth_ > 0) {
            --depth_;
        }
    }

private:
    std::unique_ptr<std::ostream, OutStreamDeleter> stream_;
    unsigned int depth_ = 0;
};

std::unique_ptr<Logger> MakeLogger(std::ostream* stream, bool owns)
{
    // The holder is made before anything can fail, so an owned stream is deleted exactly once.
    std::unique_ptr<std::ostream, OutStreamDeleter> holder(stream, OutStreamDeleter{owns});
    return std::make_unique<OutStreamLogger>(std::move(holder));
}

}  // namespace

std::unique_ptr<Logger> CreateOutStreamLogger(std::ostream& stream)
{
    return MakeLogger(&stream, false);
}

std::unique_ptr<Logger> CreateOutStreamLogger(std::unique_ptr<std::ostream> stream)
{
    // Ownership passes to the holder in MakeLogger, which deletes the stream with the logger.
    return MakeLogger(stream.release(), true);
}

std::unique_ptr<Logger> CreateCoutLogger()
{
    return CreateOutStreamLogger(std::cout);
}

std::unique_ptr<Logger> CreateFoutLogger(const std::string& path, bool truncate)
{
    // The parent directories are created first, so a path into a new directory can still be
    // opened.
    Poco::File(Poco::Path(path).absolute().parent()).createDirectories();
    // For example, truncate false appends to an existing log instead of clearing it.
    const std::ios_base::openmode mode = std::ios_base::out | (truncate ? std::ios_base::trunc : std::ios_base::app);
    auto stream = std::make_unique<std::ofstream>(path, mode);
    if (!stream->is_open()) {
        Exception::ThrowRuntimeError(
            Exception::FormatErrorDescription("Failed to open '" + path + "' file.", __FILE__, "CreateFoutLogger", __LINE__));
    }
    return CreateOutStreamLogger(std::unique_ptr<std::ostream>(std::move(stream)));
}

}  // namespace Log
