/*
 * Tests the local installer reports. The report from CreateLocalLogsReport turns every call into
 * one process-log entry. LoggingReport passes only the log calls on to the report it wraps.
 * ScopedReportLog brackets a scope with an opening and a closing entry. LogArguments writes the
 * parsed arguments either to a report or to the process log. LogCapture collects the process-log
 * text and RecordingReport stores each call as a string, so every test compares exact text.
 */
#include <gtest/gtest.h>

#include "installer/common/report_factories.h"
#include "tool/support/log_capture.h"
#include "tool/support/recording_report.h"

namespace {

using Platforms::Installer::Reports::LoggingReport;
using Platforms::Installer::Reports::Report;
using Platforms::Installer::Reports::ScopedReportLog;
using Platforms::MacOsX::Installer::Arguments;
namespace Installer = Platforms::MacOsX::Installer;

// The expected text shows that each entry starts with a level letter and " : ". Percent signs, %s
// and %d come through literally, so messages are not treated as formats. A CRLF inside a message
// stays within a single entry.
TEST(LocalLogsReport, EveryCallIsOneProcessLogEntry)
{
    QevTest::LogCapture capture;
    const std::unique_ptr<Report> report = Installer::CreateLocalLogsReport();
    report->Started();
    report->Progress(40, "Unpacking");
    report->Progress(0, "");
    report->Progress(100, "100% done %s");
    report->Log(Report::Info, "info %d");
    report->Log(Report::Warning, "warn");
    report->Log(Report::Error, "err");
    // Level 3 is neither Info, Warning nor Error, and the expected output prints it with the "e"
    // prefix.
    report->Log(static_cast<Report::LogLevel>(3), "unknown level");
    report->LogInfo("i");
    report->LogWarning("w");
    report->LogError("e\r\nsecond");
    report->Failed("");
    report->Failed("because 50%");
    report->Cancelled();
    report->Completed();
    EXPECT_EQ("i : Report::Started\n"
              "i : Report::Progress: [40%] Unpacking\n"
              "i : Report::Progress: [0%] \n"
              "i : Report::Progress: [100%] 100% done %s\n"
              "i : info %d\n"
              "w : warn\n"
              "e : err\n"
              "e : unknown level\n"
              "i : i\n"
              "w : w\n"
              "e : e\r\nsecond\n"
              "e : Report::Failed: \n"
              "e : Report::Failed: because 50%\n"
              "i : Report::Cancelled\n"
              "i : Report::Completed\n",
              capture.Text());
}

// The lifecycle calls Started, Progress, Completed, Failed and Cancelled leave no trace on the
// inner report. The four log calls arrive in their original order with their text unchanged.
TEST(LoggingReport, PassesLogCallsAsTheyAreAndDropsTheRest)
{
    QevTest::RecordingReport inner;
    const std::unique_ptr<Report> report = Installer::CreateLoggingReport(inner);
    report->Started();
    report->Progress(10, "x");
    report->Completed();
    report->Failed("why");
    report->Cancelled();
    report->LogWarning("w");
    report->LogInfo("i");
    report->LogError("e");
    report->Log(Report::Error, "l");
    EXPECT_EQ((std::vector<std::string>{"LogWarning(w)", "LogInfo(i)", "LogError(e)", "Log(Error, l)"}), inner.calls);
}

// Started is dropped by both layers, while LogInfo passes through both forwarding layers and
// reaches the recording report exactly once.
TEST(LoggingReport, NestsOnAnotherLoggingReport)
{
    QevTest::RecordingReport inner;
    LoggingReport middle(inner);
    LoggingReport outer(middle);
    outer.Started();
    outer.LogInfo("deep");
    EXPECT_EQ(std::vector<std::string>{"LogInfo(deep)"}, inner.calls);
}

struct ItemFailure {};

TEST(ScopedReportLog, BracketsAScopeAndMarksAnExceptionalExit)
{
    QevTest::RecordingReport report;
    {
        // Entering the scope logs "+ Item" at the given level, and leaving it normally logs "-
        // Item" at the same level.
        ScopedReportLog scope(report, Report::Info, "Item");
        report.LogInfo("inside");
    }
    try {
        // When the scope ends because of an exception, the closing entry is "!-Item" with no
        // space, still logged at the scope's Warning level.
        ScopedReportLog scope(report, Report::Warning, "Item");
        throw ItemFailure();
    } catch (const ItemFailure&) {
    }
    EXPECT_EQ((std::vector<std::string>{"Log(Info, + Item)", "LogInfo(inside)", "Log(Info, - Item)",
                                        "Log(Warning, + Item)", "Log(Warning, !-Item)"}),
              report.calls);
}

// The pairs come out in key order, with the program path listed under the key appPath. All of them
// go into one LogInfo call between the two bracket entries, and a newline inside a value is kept.
TEST(LogArguments, OnAReportThreeCallsWithOneLinePerArgument)
{
    QevTest::RecordingReport report;
    Installer::LogArguments(Arguments({"prog", "pid=42", "command=install", "note=it's\nmulti"}), "Local installer args",
                            report);
    EXPECT_EQ((std::vector<std::string>{
                  "Log(Info, + Local installer args)",
                  "LogInfo('appPath' = 'prog'\n'command' = 'install'\n'note' = 'it's\nmulti'\n'pid' = '42'\n)",
                  "Log(Info, - Local installer args)"}),
              report.calls);
}

// The block is written even when there are no arguments. To a report it is an empty LogInfo. To
// the process log it is an entry holding only the four-space indent that the open scope adds.
TEST(LogArguments, EmptySetGivesAnEmptyBlock)
{
    QevTest::RecordingReport report;
    Installer::LogArguments(Arguments(std::vector<std::string>{}), "T", report);
    EXPECT_EQ((std::vector<std::string>{"Log(Info, + T)", "LogInfo()", "Log(Info, - T)"}), report.calls);

    QevTest::LogCapture capture;
    Installer::LogArguments(Arguments(std::vector<std::string>{}), "T");
    EXPECT_EQ("i : + T\ni :     \ni : - T\n", capture.Text());
}

TEST(LogArguments, ToTheProcessLogAsOneEntryCutAtTheFormattedLimit)
{
    QevTest::LogCapture capture;
    // The "%s" inside a value is printed literally. The pairs' own final newline plus the entry's
    // line feed leave an empty line before "- Local installer args".
    Installer::LogArguments(Arguments({"prog", "command=install", "pct=100%s"}), "Local installer args");
    EXPECT_EQ("i : + Local installer args\n"
              "i :     'appPath' = 'prog'\n'command' = 'install'\n'pct' = '100%s'\n\n"
              "i : - Local installer args\n",
              capture.Text());

    capture.Clear();
    // A 5000-character value pushes the single entry past the formatted limit of 1022 characters.
    // The expected four lines are "+ T", two lines of the cut entry and "- T".
    Installer::LogArguments(Arguments({"p", "big=" + std::string(5000, 'x')}), "T");
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("i :     'appPath' = 'p'", lines[1]);
    // Worked: 1022 minus 16 for "'appPath' = 'p'\n" minus 9 for "'big' = '" leaves 997 x's. The
    // closing quote is cut off, and the prefix and indent are not counted within the limit.
    EXPECT_EQ("'big' = '" + std::string(1022 - 16 - 9, 'x'), lines[2]);
}

}  // namespace
