/*
 * Tests the no-throw remove action from CreateNoThrowRemoveFsEntryAction against real entries in a
 * scratch directory. Each test checks two things: what happens on disk, and the exact report calls
 * the action records. A test builds the action for a path and a recursive flag, runs it, and then
 * compares the recorded Log, LogInfo and LogError texts. The fixture gives each test a fresh
 * ScratchDir and an empty RecordingReport.
 */
#include <string>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/local/remove_action.h"
#include "tool/support/recording_report.h"
#include "tool/support/report_texts.h"
#include "tool/support/scratch_dir.h"

namespace {

using Platforms::MacOsX::Installer::Local::CreateNoThrowRemoveFsEntryAction;
using QevTest::EntryExists;
using QevTest::RecordingReport;
using QevTest::Dump;
using QevTest::LogTextsOf;
using QevTest::TextsOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class RemoveActionTest : public ::testing::Test {
protected:
    QevTest::ScratchDir scratch;
    RecordingReport report;
};

TEST_F(RemoveActionTest, RemovesADirectoryWithItsContent)
{
    const std::string dir = scratch.MakeDir("product");
    scratch.WriteFile("product/qev/config.xml", "x");

    const auto action = CreateNoThrowRemoveFsEntryAction(dir, true, report);
    // Clearing here leaves only the calls made by running the action, so the expected list does
    // not depend on what creating the action recorded.
    report.calls.clear();
    action();

    EXPECT_FALSE(EntryExists(dir));
    const std::vector<std::string> expected{
        "Log(Info, + Local::Remove fs entry action)",
        "LogInfo(Remove fs entry (path = '" + dir + "', recursive = 'yes').)",
        "Log(Info, - Local::Remove fs entry action)",
    };
    EXPECT_EQ(expected, report.calls) << Dump(report);
}

TEST_F(RemoveActionTest, SecondRunLogsTheFailureAndReturns)
{
    const std::string file = scratch.WriteFile("archive.tar.gz", "x");
    // The fourth argument names the action in its opening "+" and closing "-" or "!-" log lines,
    // as texts[0] and texts[2] show below.
    const auto action = CreateNoThrowRemoveFsEntryAction(file, true, report, "fsItemsKeeper::Remove fs entry action");

    action();
    EXPECT_FALSE(EntryExists(file));
    // The first run removed the file, so the second run must fail on a missing entry.
    report.calls.clear();
    // The failure must be reported, not thrown.
    EXPECT_NO_THROW(action());

    const auto texts = LogTextsOf(report);
    // The four texts are the "+" opener, the info line, the "!-" closer and then the error. The
    // error is logged after the closing line, so it is calls[3].
    ASSERT_EQ(4u, texts.size()) << Dump(report);
    EXPECT_EQ("+ fsItemsKeeper::Remove fs entry action", texts[0]);
    EXPECT_EQ("!-fsItemsKeeper::Remove fs entry action", texts[2]);
    EXPECT_THAT(report.calls[3], StartsWith("LogError("));
    EXPECT_THAT(texts[3], StartsWith("Failed to remove fs entry. (path = '" + file +
                                     "', recursive = 'yes').\r\n------------------------\r\n"));
    EXPECT_THAT(texts[3], HasSubstr(file));  // the cause names the file too
}

TEST_F(RemoveActionTest, NonRecursiveKeepsAFullDirectory)
{
    const std::string dir = scratch.MakeDir("full");
    const std::string inner = scratch.WriteFile("full/file", "x");

    // With recursive = false a non-empty directory cannot be removed: the inner file survives, and
    // the failure goes to LogError instead of escaping as an exception.
    CreateNoThrowRemoveFsEntryAction(dir, false, report)();

    EXPECT_TRUE(EntryExists(inner));
    EXPECT_THAT(TextsOf(report, "LogInfo"), ElementsAre("Remove fs entry (path = '" + dir + "', recursive = 'no')."));
    EXPECT_THAT(TextsOf(report, "LogError"),
                ElementsAre(StartsWith("Failed to remove fs entry. (path = '" + dir + "', recursive = 'no').")));
}

TEST_F(RemoveActionTest, RemovesALinkNotWhatItPointsTo)
{
    const std::string target = scratch.MakeDir("elsewhere");
    const std::string precious = scratch.WriteFile("elsewhere/precious", "keep me");
    const std::string link = scratch.PathOf("link");
    // The link points at a directory holding a file. With recursive = true, only the link itself
    // may go, and the target's content must stay readable.
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));

    CreateNoThrowRemoveFsEntryAction(link, true, report)();

    EXPECT_FALSE(EntryExists(link));
    EXPECT_EQ("keep me", QevTest::ReadFile(precious));
}

}  // namespace
