/*
 * Tests the Log library: the stream logger's entry layout and indentation, and the free functions
 * that write to the current logger. It also covers formatted logging and its length limit,
 * exception entries, ScopedLog brackets, the logger registry and the file logger. Most tests
 * install LogCapture and compare the current logger's text. Tests that need their own logger build
 * one over an ostringstream with CreateOutStreamLogger and pass it explicitly. Thrown errors are
 * compared by their description text, with the trailing position field cut off by
 * WithoutTrailingPosition.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <Poco/TemporaryFile.h>

#include "log/log.h"
#include "tool/support/log_capture.h"

namespace {

// Reads the whole file as text through stream iterators. A file that cannot be opened yields an
// empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Cuts at the first "line  : " field, whose number depends on the position in the source. If the
// field is absent, find returns npos and the whole description is kept.
std::string WithoutTrailingPosition(const std::string& description)
{
    return description.substr(0, description.find("line  : "));
}

// The last argument of Add adds extra indent levels of four spaces each: 1 gives four spaces and 2
// gives eight, placed after the optional extra text. An out-of-range level prints "?", and a null
// message is written as "Null log message.".
TEST(OutStreamLogger, PrefixExtraIndentMessageAndLineFeed)
{
    std::ostringstream out;
    const auto logger = Log::CreateOutStreamLogger(out);
    logger->Add("x", Log::LevelInfo);
    logger->Add("e", Log::LevelError, nullptr, 1);
    logger->Add("w", Log::LevelWarning, "[extra]", 2);
    logger->Add("d", Log::LevelDebug);
    logger->Add("odd", static_cast<Log::Level>(7));
    logger->Add(nullptr, Log::LevelInfo);
    EXPECT_EQ("i : x\n"
              "e :     e\n"
              "w : [extra]        w\n"
              "d : d\n"
              "? : odd\n"
              "i : Null log message.\n",
              out.str());
}

// Each level is four spaces, and the output is capped at 128 spaces. Worked: after 33 increments,
// "b" gets only 128 spaces. After 31 decrements the depth is 2, which gives 8 spaces for "d". So
// the depth itself keeps counting past the cap.
TEST(OutStreamLogger, IndentFollowsDepthAndStopsAt128Spaces)
{
    std::ostringstream out;
    const auto logger = Log::CreateOutStreamLogger(out);
    logger->DecIndent();  // at 0 stays 0
    logger->Add("a", Log::LevelInfo);
    for (int i = 0; i < 33; ++i) {
        logger->IncIndent();
    }
    logger->Add("b", Log::LevelInfo);
    // Four billion extra levels still yield exactly 128 spaces.
    logger->Add("c", Log::LevelInfo, nullptr, 4000000000u);
    for (int i = 0; i < 31; ++i) {
        logger->DecIndent();
    }
    logger->Add("d", Log::LevelInfo);
    EXPECT_EQ("i : a\ni : " + std::string(128, ' ') + "b\ni : " + std::string(128, ' ') + "c\ni : " + std::string(8, ' ') + "d\n",
              out.str());
}

// Only the first line of the message gets the prefix and indent. The CRLF is written unchanged,
// and a single line feed ends the entry.
TEST(OutStreamLogger, MultiLineMessageIsOneEntry)
{
    std::ostringstream out;
    const auto logger = Log::CreateOutStreamLogger(out);
    logger->IncIndent();
    logger->Add("first\r\nsecond", Log::LevelError);
    EXPECT_EQ("e :     first\r\nsecond\n", out.str());
}

// The thrown description is made of "descr", "file" and "func" fields, each followed by CRLF.
TEST(OutStreamLogger, NullStreamIsRefused)
{
    try {
        Log::CreateOutStreamLogger(std::unique_ptr<std::ostream>());
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("\r\ndescr : Null output stream.\r\nfile  : log/impl/loggers/ostream_logger.cpp\r\nfunc  : OutStreamLogger\r\n",
                  WithoutTrailingPosition(e.what()));
    }
}

// LogString writes its text as given. LogData treats its first argument as a printf-style format,
// so "%d%%" with 100 gives "100%". FormatLogData returns the same formatted text without logging
// it.
TEST(LogFunctions, FormattedAndPlainEntries)
{
    QevTest::LogCapture capture;
    Log::LogString(Log::LevelInfo, "100%");
    Log::LogString(Log::LevelWarning, std::string("50% %s %d"));
    Log::LogData(Log::LevelInfo, "%d%%", 100);
    Log::LogString(Log::LevelInfo, static_cast<const char*>(nullptr));
    EXPECT_EQ("i : 100%\nw : 50% %s %d\ni : 100%\ni : Null log message.\n", capture.Text());
    EXPECT_EQ("7-x", Log::FormatLogData("%d-%s", 7, "x"));
}

// Formatted text is cut to 1022 characters, both when it is logged and when FormatLogData returns
// it.
TEST(LogFunctions, FormattedOutputIsCutAt1022Characters)
{
    const std::string longText(2000, 'q');
    QevTest::LogCapture capture;
    Log::LogData(Log::LevelInfo, "%s", longText.c_str());
    EXPECT_EQ("i : " + std::string(1022, 'q') + "\n", capture.Text());
    EXPECT_EQ(std::string(1022, 'q'), Log::FormatLogData("%s", longText.c_str()));
}

// Each exception becomes one error entry made of an optional heading line, "std::exception:" and
// the what() text, each ending in CRLF. An empty heading drops its line entirely.
// LogCurrentException uses the exception currently being handled.
TEST(LogFunctions, ExceptionEntriesWithAndWithoutHeading)
{
    QevTest::LogCapture capture;
    const auto error = std::make_exception_ptr(std::runtime_error("boom"));
    Log::LogException(error, "");
    Log::LogException(error, "Failed");
    try {
        throw std::runtime_error("current");
    } catch (...) {
        Log::LogCurrentException("Caught");
    }
    EXPECT_EQ("e : std::exception:\r\nboom\r\n\n"
              "e : Failed\r\nstd::exception:\r\nboom\r\n\n"
              "e : Caught\r\nstd::exception:\r\ncurrent\r\n\n",
              capture.Text());
}

// A null exception_ptr still produces an entry, which describes the problem as "Exception is
// null.". A find result of 0 confirms that this entry begins the output.
TEST(LogFunctions, ExceptionEntryOnAGivenLoggerAndForANullPointer)
{
    std::ostringstream out;
    const auto logger = Log::CreateOutStreamLogger(out);
    Log::LogException(*logger, std::exception_ptr(), "Heading");
    EXPECT_EQ(0u, out.str().find("e : Heading\r\nstd::exception:\r\n\r\ndescr : Exception is null.\r\n")) << out.str();
}

struct ScopeFailure {};

// Each ScopedLog raises the indent for everything logged inside it, including the bracket entries
// of a nested scope. The inner scope closes with "!-Inner" when left by the exception, and "after"
// is back at depth zero.
TEST(ScopedLog, OpensDeeperAndClosesNormallyOrByException)
{
    QevTest::LogCapture capture;
    {
        Log::ScopedLog outer(Log::LevelInfo, "Outer", nullptr);
        try {
            Log::ScopedLog inner(Log::LevelDebug, "Inner", nullptr);
            Log::LogString(Log::LevelInfo, "inside");
            throw ScopeFailure();
        } catch (const ScopeFailure&) {
        }
    }
    Log::LogString(Log::LevelInfo, "after");
    EXPECT_EQ("i : + Outer\n"
              "d :     + Inner\n"
              "i :         inside\n"
              "d :     !-Inner\n"
              "i : - Outer\n"
              "i : after\n",
              capture.Text());
}

// Passing a logger sends both bracket entries and the indent to that logger only, so the
// process-wide capture stays empty.
TEST(ScopedLog, UsesTheGivenLoggerOnly)
{
    QevTest::LogCapture capture;
    std::ostringstream out;
    const auto logger = Log::CreateOutStreamLogger(out);
    {
        Log::ScopedLog scope(Log::LevelWarning, "Own", logger.get());
        logger->Add("x", Log::LevelInfo);
    }
    EXPECT_EQ("w : + Own\ni :     x\nw : - Own\n", out.str());
    EXPECT_EQ("", capture.Text());
}

// SetLogger throws on null and leaves the current logger in place, and that logger keeps receiving
// entries.
TEST(Registry, NullLoggerIsRefusedAndTheCurrentOneStays)
{
    QevTest::LogCapture capture;
    Log::Logger* before = &Log::GetLogger();
    EXPECT_THROW(Log::SetLogger(nullptr), std::runtime_error);
    EXPECT_EQ(before, &Log::GetLogger());
    Log::LogString(Log::LevelInfo, "still here");
    EXPECT_EQ("i : still here\n", capture.Text());
}

// Poco::TemporaryFile only names a unique path and removes it when the fixture is destroyed.
// Nothing exists there until a test creates it.
class FoutLoggerTest : public ::testing::Test {
protected:
    Poco::TemporaryFile dir_;
};

// The second argument chooses whether to truncate (true) or append (false), and the missing a/b
// directories are created. Each logger is a temporary, destroyed at the end of its statement
// before ReadFile runs.
TEST_F(FoutLoggerTest, CreatesMissingDirectoriesThenTruncatesOrAppends)
{
    const std::string path = dir_.path() + "/a/b/setup.log";
    Log::CreateFoutLogger(path, true)->Add("one", Log::LevelInfo);
    EXPECT_EQ("i : one\n", ReadFile(path));
    Log::CreateFoutLogger(path, false)->Add("two", Log::LevelInfo);
    EXPECT_EQ("i : one\ni : two\n", ReadFile(path));
    Log::CreateFoutLogger(path, true)->Add("three", Log::LevelInfo);
    EXPECT_EQ("i : three\n", ReadFile(path));
}

TEST_F(FoutLoggerTest, UnopenableFileNamesThePathAsGiven)
{
    // The path is made a directory so that opening it as the log file has to fail.
    Poco::File(dir_.path()).createDirectories();
    try {
        Log::CreateFoutLogger(dir_.path(), true);  // a directory cannot be opened for writing
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        // The message quotes the path exactly as it was passed in.
        EXPECT_EQ("\r\ndescr : Failed to open '" + dir_.path() +
                      "' file.\r\nfile  : log/impl/loggers/ostream_logger.cpp\r\nfunc  : CreateFoutLogger\r\n",
                  WithoutTrailingPosition(e.what()));
    }
}

}  // namespace
