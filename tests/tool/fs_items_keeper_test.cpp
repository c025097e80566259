/*
 * Tests FsItemsKeeper, which copies listed files to numbered ".tmp" files in $TMPDIR and later
 * copies them back over the items. The fixture points TMPDIR at a scratch folder and fixes the
 * umask, so copy names and modes are predictable, and it reads copy paths from the "Copy:" log
 * lines. The call order is AddItemPath, then StoreItems, then RestoreItems. Protect and Commit
 * decide whether the keeper's destruction removes the copies or leaves them with warnings that say
 * where they are.
 */
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/File.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/local/fs_items_keeper.h"
#include "tool/support/recording_report.h"
#include "tool/support/report_texts.h"
#include "tool/support/scratch_dir.h"

namespace {

using Platforms::MacOsX::Installer::Local::FsItemsKeeper;
using QevTest::EntryExists;
using QevTest::ListDir;
using QevTest::ModeOf;
using QevTest::ReadFile;
using QevTest::RecordingReport;
using QevTest::Dump;
using QevTest::LogTextsOf;
using QevTest::TextsOf;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Expected value of the "file" label in the keeper's warnings.
const char* const SOURCE = "installers/macosx/tools/src/installer/local/fs_items_keeper";

void RemoveTree(const std::string& path)
{
    // remove(true) deletes the path and, for a directory, everything under it.
    Poco::File(path).remove(true);
}

// Points the temporary directory at a private folder for the test's lifetime.
class FsItemsKeeperTest : public ::testing::Test {
protected:
    // Saves whether TMPDIR was set and its value, so TearDown can put it back or unset it.
    void SetUp() override
    {
        const char* previous = std::getenv("TMPDIR");
        hadTmpDir = previous != nullptr;
        previousTmpDir = previous ? previous : "";
        // The trailing '/' lets tmpDir + name form a path inside the folder, as later tests build
        // copy names that way.
        tmpDir = scratch.MakeDir("tmp") + "/";
        SetTmpDir(tmpDir);
        ::umask(022);
    }

    void TearDown() override
    {
        if (hadTmpDir) {
            ::setenv("TMPDIR", previousTmpDir.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    static void SetTmpDir(const std::string& dir) { ::setenv("TMPDIR", dir.c_str(), 1); }

    // Lists the temp folder: the keeper's copies plus any files a test placed there.
    std::vector<std::string> Copies() const { return ListDir(tmpDir); }

    // The copy paths named in the "Copy: '<item>' -> '<copy>'" lines, in order.
    std::vector<std::string> CopyPathsFromLog() const
    {
        std::vector<std::string> copies;
        for (const auto& text : TextsOf(report, "LogInfo")) {
            const auto arrow = text.find("' -> '");
            // rfind with position 0 is a starts-with test. For "Copy: 'a' -> 'b'" the arrow is at
            // 8, so the copy starts at 14 with length 16 - 8 - 7 = 1, which gives "b".
            if (text.rfind("Copy: '", 0) == 0 && arrow != std::string::npos) {
                copies.push_back(text.substr(arrow + 6, text.size() - arrow - 7));
            }
        }
        return copies;
    }

    QevTest::ScratchDir scratch;
    RecordingReport report;
    std::string tmpDir;
    bool hadTmpDir = false;
    std::string previousTmpDir;
};

// With no items, both phases still open and close their log scope and print a header that ends
// with only a newline.
TEST_F(FsItemsKeeperTest, EmptyKeeperLogsEmptyLists)
{
    FsItemsKeeper keeper(report);
    keeper.StoreItems();
    keeper.RestoreItems();
    const std::vector<std::string> expected{
        "Log(Info, + FsItemsKeeper::StoreItems)",   "LogInfo(Items to be stored:\n)",
        "Log(Info, - FsItemsKeeper::StoreItems)",   "Log(Info, + FsItemsKeeper::RestoreItems)",
        "LogInfo(Items to be restored:\n)",        "Log(Info, - FsItemsKeeper::RestoreItems)",
    };
    EXPECT_EQ(expected, report.calls) << Dump(report);
}

TEST_F(FsItemsKeeperTest, StoresAndRestoresAcrossAReinstall)
{
    // Items cover files with distinct modes, a missing path, a directory, and config added twice.
    const std::string config = scratch.WriteFile("product/qev/config.xml", "<agent id='1'/>", 0640);
    const std::string state = scratch.WriteFile("product/qev/data/state.db", std::string("\0\1\2state", 8), 0600);
    const std::string vanished = scratch.PathOf("product/qev/never-there");
    const std::string directory = scratch.MakeDir("product/qev/logs");

    FsItemsKeeper keeper(report);
    for (const auto& path : {state, config, vanished, directory, config}) {
        keeper.AddItemPath(path);
    }
    // The header below lists config once and puts everything in path order, so duplicates merge
    // and the list is sorted before storing.
    keeper.StoreItems();

    // Items go in path order; the failing ones are warnings and the rest go on.
    EXPECT_THAT(TextsOf(report, "LogInfo"),
                Contains("Items to be stored:\n" + config + "\n" + state + "\n" + directory + "\n" + vanished + "\n"));
    // Each failing item gives one warning in the sorted order: the directory is "not a file", and
    // the missing path "does not exist".
    EXPECT_THAT(TextsOf(report, "LogWarning"),
                ElementsAre(AllOf(HasSubstr("descr : The '" + directory + "' is not a file.\r\n"),
                                  HasSubstr("file  : " + std::string(SOURCE) + "\r\n"),
                                  HasSubstr("func  : CopyFileToTempFile\r\n"), HasSubstr("line  : 28\r\n")),
                            AllOf(HasSubstr("descr : The '" + vanished + "' file does not exist.\r\n"),
                                  HasSubstr("line  : 27\r\n"))));
    const auto copies = CopyPathsFromLog();
    ASSERT_THAT(copies, SizeIs(2)) << Dump(report);
    // Copies are named with a decimal number plus ".tmp". The second number is larger, so the
    // numbers rise in storing order.
    EXPECT_THAT(Copies(), ElementsAre(MatchesRegex("[0-9]+\\.tmp"), MatchesRegex("[0-9]+\\.tmp")));
    EXPECT_LT(std::stoll(Copies()[0]), std::stoll(Copies()[1]));
    // copies[0] holds config because config comes first in path order.
    EXPECT_EQ("<agent id='1'/>", ReadFile(copies[0]));
    EXPECT_EQ(0640u, ModeOf(copies[0]));
    EXPECT_EQ(0600u, ModeOf(copies[1]));

    // The reinstall: the old product goes, the new one brings its own config.
    scratch.WriteFile("product/qev/config.xml", "<agent id='new'/>", 0666);
    // Removing the data folder means the restore must recreate the missing parent folder for
    // state.
    RemoveTree(scratch.PathOf("product/qev/data"));
    report.calls.clear();

    keeper.RestoreItems();

    EXPECT_EQ("<agent id='1'/>", ReadFile(config));
    EXPECT_EQ(0640u, ModeOf(config));
    EXPECT_EQ(std::string("\0\1\2state", 8), ReadFile(state));
    EXPECT_EQ(0600u, ModeOf(state));
    // A successful restore removes every copy.
    EXPECT_THAT(Copies(), IsEmpty());
    EXPECT_THAT(TextsOf(report, "LogWarning"), IsEmpty()) << Dump(report);
    // Newest first, that is in descending path order.
    EXPECT_THAT(TextsOf(report, "LogInfo"),
                ElementsAre("Items to be restored:\n" + copies[0] + " -> " + config + "\n" + copies[1] + " -> " +
                                state + "\n",
                            copies[1] + " -> " + state,
                            "Remove fs entry (path = '" + copies[1] + "', recursive = 'yes').",
                            copies[0] + " -> " + config,
                            "Remove fs entry (path = '" + copies[0] + "', recursive = 'yes')."));
    EXPECT_THAT(LogTextsOf(report), Contains("+ fsItemsKeeper::Remove fs entry action"));

    report.calls.clear();
    // The second run lists nothing, so restored items are no longer held by the keeper.
    keeper.RestoreItems();  // nothing left to do
    EXPECT_THAT(TextsOf(report, "LogInfo"), ElementsAre("Items to be restored:\n"));
}

// Destroying the keeper without a restore deletes the copies and leaves the current item as it is.
TEST_F(FsItemsKeeperTest, DestructionRemovesCopiesAndRestoresNothing)
{
    const std::string item = scratch.WriteFile("product/settings", "mine");
    {
        FsItemsKeeper keeper(report);
        keeper.AddItemPath(item);
        keeper.StoreItems();
        ASSERT_THAT(Copies(), SizeIs(1));
        scratch.WriteFile("product/settings", "new product");
    }
    EXPECT_THAT(Copies(), IsEmpty());
    EXPECT_EQ("new product", ReadFile(item));
    EXPECT_THAT(TextsOf(report, "LogWarning"), IsEmpty());
}

TEST_F(FsItemsKeeperTest, CopiesKeepPermissionsButNeverSetId)
{
    struct Case {
        mode_t source;
        mode_t copy;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0400, 0400}, {04755, 0755}, {02750, 0750}};
    for (const auto& c : cases) {
        const std::string item = scratch.WriteFile("item", "content", c.source);
        report.calls.clear();
        FsItemsKeeper keeper(report);
        keeper.AddItemPath(item);
        keeper.StoreItems();
        const auto copies = CopyPathsFromLog();
        ASSERT_THAT(copies, SizeIs(1)) << Dump(report);
        EXPECT_EQ(c.copy, ModeOf(copies[0])) << std::oct << c.source;
        EXPECT_EQ("content", ReadFile(copies[0]));
    }
}

TEST_F(FsItemsKeeperTest, RestoreReplacesWithoutFollowingALink)
{
    const std::string item = scratch.WriteFile("product/secret.conf", "token", 0600);
    const std::string victim = scratch.WriteFile("victim", "untouched", 0644);
    FsItemsKeeper keeper(report);
    keeper.AddItemPath(item);
    keeper.StoreItems();

    // The item is swapped for a link to victim. The restore must replace the link with a regular
    // file instead of writing through it.
    ASSERT_EQ(0, ::unlink(item.c_str()));
    ASSERT_EQ(0, ::symlink(victim.c_str(), item.c_str()));
    keeper.RestoreItems();

    EXPECT_EQ("untouched", ReadFile(victim));
    EXPECT_EQ(0644u, ModeOf(victim));
    EXPECT_FALSE(QevTest::IsSymlink(item));
    EXPECT_EQ("token", ReadFile(item));
    EXPECT_EQ(0600u, ModeOf(item));
    // Only the item remains in its folder, so the restore leaves no temporary file beside it.
    EXPECT_THAT(ListDir(scratch.PathOf("product")), ElementsAre("secret.conf"));
}

TEST_F(FsItemsKeeperTest, NeverWritesThroughALinkAtTheCopyName)
{
    const std::string item = scratch.WriteFile("item", "user data", 0600);
    const std::string victim = scratch.WriteFile("victim", "untouched");
    const std::string absent = scratch.PathOf("absent-target");

    // Links at every name the keeper could pick in the next few seconds, dangling or not.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Eleven names, from now to now+10, alternate between a link to victim and a dangling link to
    // absent. Storing must choose a name not taken by any of them.
    for (long long n = now; n <= now + 10; ++n) {
        const std::string name = tmpDir + std::to_string(n) + ".tmp";
        const std::string& target = (n % 2) ? victim : absent;
        ASSERT_EQ(0, ::symlink(target.c_str(), name.c_str()));
    }

    FsItemsKeeper keeper(report);
    keeper.AddItemPath(item);
    keeper.StoreItems();

    EXPECT_EQ("untouched", ReadFile(victim));
    // Writing through the dangling link would create absent, so it must still not exist.
    EXPECT_FALSE(EntryExists(absent));
    const auto copies = CopyPathsFromLog();
    ASSERT_THAT(copies, SizeIs(1)) << Dump(report);
    EXPECT_FALSE(QevTest::IsSymlink(copies[0]));
    EXPECT_EQ("user data", ReadFile(copies[0]));
}

TEST_F(FsItemsKeeperTest, ManyItemsInOneSecondStepOverForeignNames)
{
    // Foreign files at some of the names the next copies would take.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::vector<std::string> foreign;
    // Foreign files sit at now+2, now+4 and now+5. Six copies made in quick succession must step
    // over these names and leave the files untouched.
    for (long long n : {now + 2, now + 4, now + 5}) {
        foreign.push_back(scratch.WriteFile("tmp/" + std::to_string(n) + ".tmp", "foreign"));
    }
    FsItemsKeeper keeper(report);
    for (int i = 0; i < 6; ++i) {
        keeper.AddItemPath(scratch.WriteFile("items/item" + std::to_string(i), "data " + std::to_string(i)));
    }
    keeper.StoreItems();

    const auto copies = CopyPathsFromLog();
    ASSERT_THAT(copies, SizeIs(6)) << Dump(report);
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ("data " + std::to_string(i), ReadFile(copies[i]));
        EXPECT_THAT(foreign, Not(Contains(copies[i])));
        if (i > 0) {
            // A string comparison suffices, because these numbers all have the same digit count.
            EXPECT_LT(copies[i - 1], copies[i]);
        }
    }
    for (const auto& path : foreign) {
        EXPECT_EQ("foreign", ReadFile(path));
    }
}

TEST_F(FsItemsKeeperTest, MissingTempDirWarnsForEveryItem)
{
    const std::string a = scratch.WriteFile("a", "a");
    const std::string b = scratch.WriteFile("b", "b");
    const std::string notDir = scratch.WriteFile("plain-file", "");
    struct Case {
        std::string tmp;
        std::string message;
        int line;
    } cases[] = {
        {scratch.PathOf("no-such-dir/"), "The '" + scratch.PathOf("no-such-dir/") + "' dir does not exist.", 33},
        {notDir + "/", "The '" + notDir + "/' is not a directory.", 34},
    };
    for (const auto& c : cases) {
        SetTmpDir(c.tmp);
        report.calls.clear();
        {
            FsItemsKeeper keeper(report);
            keeper.AddItemPath(a);
            keeper.AddItemPath(b);
            keeper.StoreItems();
            keeper.RestoreItems();
            EXPECT_THAT(TextsOf(report, "LogInfo"), Contains("Items to be restored:\n"));
        }
        const auto warnings = TextsOf(report, "LogWarning");
        ASSERT_THAT(warnings, SizeIs(2)) << Dump(report);
        for (const auto& warning : warnings) {
            EXPECT_THAT(warning, HasSubstr("descr : " + c.message + "\r\n"));
            EXPECT_THAT(warning, HasSubstr("line  : " + std::to_string(c.line) + "\r\n"));
        }
    }
}

TEST_F(FsItemsKeeperTest, FailedRestoreWarnsRemovesItsCopyAndGoesOn)
{
    const std::string blocked = scratch.WriteFile("product/blocked/item", "1");
    const std::string fine = scratch.WriteFile("product/fine/item", "2");
    FsItemsKeeper keeper(report);
    keeper.AddItemPath(blocked);
    keeper.AddItemPath(fine);
    keeper.StoreItems();

    // A file now stands where blocked's parent folder should be. That item's restore fails with
    // one warning and a scope closed with "!-Item", yet its copy is still removed and the fine
    // item is restored.
    RemoveTree(scratch.PathOf("product"));
    scratch.WriteFile("product/blocked", "a file where the parent directory should be");
    report.calls.clear();
    keeper.RestoreItems();

    EXPECT_EQ("2", ReadFile(fine));
    EXPECT_THAT(TextsOf(report, "LogWarning"), SizeIs(1)) << Dump(report);
    EXPECT_THAT(LogTextsOf(report), Contains("!-Item"));
    EXPECT_THAT(Copies(), IsEmpty());
}

TEST_F(FsItemsKeeperTest, FailedRemovalOfACopyIsAnErrorLine)
{
    const std::string item = scratch.WriteFile("item", "x");
    std::string copy;
    {
        FsItemsKeeper keeper(report);
        keeper.AddItemPath(item);
        keeper.StoreItems();
        copy = CopyPathsFromLog().at(0);
        // The copy is deleted before the keeper is destroyed, so the removal at destruction fails
        // and is logged as an error line, with the action scope closed by "!-".
        ASSERT_EQ(0, ::unlink(copy.c_str()));
        report.calls.clear();
    }
    EXPECT_THAT(TextsOf(report, "LogError"),
                ElementsAre(StartsWith("Failed to remove fs entry. (path = '" + copy + "', recursive = 'yes').")));
    EXPECT_THAT(LogTextsOf(report), Contains("!-fsItemsKeeper::Remove fs entry action"));
}

// Protect/Commit: once the old product is gone, the copies are all that is left.
class ProtectedKeeperTest : public FsItemsKeeperTest {
protected:
    // Stores two items, then deletes the product folder, so each test starts with the copies as
    // the only data.
    void SetUp() override
    {
        FsItemsKeeperTest::SetUp();
        first = scratch.WriteFile("product/a.conf", "A", 0600);
        second = scratch.WriteFile("product/b.conf", "B", 0640);
        keeper = std::make_unique<FsItemsKeeper>(report);
        keeper->AddItemPath(first);
        keeper->AddItemPath(second);
        keeper->StoreItems();
        copies = CopyPathsFromLog();
        ASSERT_THAT(copies, SizeIs(2));
        RemoveTree(scratch.PathOf("product"));
    }

    // Expected warnings when copies are kept, in item order, each naming the item and its copy.
    std::vector<std::string> KeptWarnings() const
    {
        return {"The '" + first + "' item is kept in the '" + copies[0] + "' file.",
                "The '" + second + "' item is kept in the '" + copies[1] + "' file."};
    }

    std::string first;
    std::string second;
    std::vector<std::string> copies;
    std::unique_ptr<FsItemsKeeper> keeper;
};

// After Protect, destruction keeps the copies and warns once per item about where it is, with no
// info lines.
TEST_F(ProtectedKeeperTest, FailureBeforeRestoreLeavesCopiesAndSaysWhere)
{
    keeper->Protect();
    report.calls.clear();
    keeper.reset();

    EXPECT_EQ("A", ReadFile(copies[0]));
    EXPECT_EQ("B", ReadFile(copies[1]));
    EXPECT_EQ(TextsOf(report, "LogWarning"), KeptWarnings()) << Dump(report);
    EXPECT_THAT(TextsOf(report, "LogInfo"), IsEmpty());
}

// After Protect, a restore copies the items back but keeps the copies and logs no removal.
// Destruction then still leaves them and warns.
TEST_F(ProtectedKeeperTest, FailureAfterRestoreStillLeavesCopies)
{
    keeper->Protect();
    keeper->RestoreItems();
    EXPECT_EQ("A", ReadFile(first));
    EXPECT_EQ(0640u, ModeOf(second));
    EXPECT_THAT(Copies(), SizeIs(2));
    EXPECT_THAT(LogTextsOf(report), Not(Contains("+ fsItemsKeeper::Remove fs entry action")));

    report.calls.clear();
    keeper.reset();
    EXPECT_THAT(Copies(), SizeIs(2));
    EXPECT_EQ(TextsOf(report, "LogWarning"), KeptWarnings()) << Dump(report);
}

// Commit after a restore lets the destruction remove the copies without warnings.
TEST_F(ProtectedKeeperTest, CommitLetsTheCopiesGo)
{
    keeper->Protect();
    keeper->RestoreItems();
    keeper->Commit();
    EXPECT_THAT(Copies(), SizeIs(2));  // removal waits for the keeper's end
    report.calls.clear();
    keeper.reset();

    EXPECT_THAT(Copies(), IsEmpty());
    EXPECT_THAT(TextsOf(report, "LogWarning"), IsEmpty());
    EXPECT_EQ("B", ReadFile(second));
}

// Commit before the restore makes RestoreItems remove the copies, as in the unprotected case.
TEST_F(ProtectedKeeperTest, CommittedBeforeRestoreBehavesAsUsual)
{
    keeper->Protect();
    keeper->Commit();
    keeper->RestoreItems();
    EXPECT_THAT(Copies(), IsEmpty());
    EXPECT_EQ("A", ReadFile(first));
}

}  // namespace
