// The keepers that install and update make from the new configuration template.
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/File.h>

#include "common/exception.h"
#include "installer/local/commands.h"
#include "shared/http_listener.h"
#include "tool/support/log_capture.h"
#include "tool/support/recording_report.h"
#include "tool/support/report_texts.h"
#include "tool/support/sample_product.h"
#include "tool/support/scratch_dir.h"

namespace {

using Platforms::MacOsX::Installer::Arguments;
using Platforms::MacOsX::Installer::Local::CreateStoredFsItemsKeeperInInstallContext;
using Platforms::MacOsX::Installer::Local::CreateStoredFsItemsKeeperInUpdateContext;
using Platforms::MacOsX::Installer::Local::FsItemsKeeper;
using QevTest::ListDir;
using QevTest::LogTextsOf;
using QevTest::ReadFile;
using QevTest::TextsOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// This is the version the built tool reports. It feeds $AGENT_VERSION$ in file names and the
// "productVersion" settings line.
const std::string VERSION = "1.0.2256.4430";

std::string Template(const std::vector<std::string>& entries)
{
    // The placeholders ($AGENT_ID$, $MONITOR_DIR$, and any in entries) are left for the code under
    // test to substitute. For example, Template({"a"}) contains "    <entry>a</entry>" inside
    // keeping_fs_entries.
    std::string xml = "<?xml version=\"1.0\"?>\n<config>\n  <client_info><agentId>$AGENT_ID$</agentId></client_info>\n"
                      "  <keeping_fs_entries>\n";
    for (const std::string& entry : entries) {
        xml += "    <entry>" + entry + "</entry>\n";
    }
    return xml + "  </keeping_fs_entries>\n</config>\n";
}

// The item paths the keeper stored, from its "Items to be stored:" line.
std::vector<std::string> StoredItems(const QevTest::RecordingReport& report)
{
    for (const std::string& text : TextsOf(report, "LogInfo")) {
        const std::string head = "Items to be stored:\n";
        // This is a prefix test. The lines after the heading are the stored paths, and a heading
        // with nothing after it yields the empty list the empty-keeper test expects.
        if (text.compare(0, head.size(), head) == 0) {
            return QevTest::SplitLines(text.substr(head.size()));
        }
    }
    // A missing list fails the test, but the function still returns empty so the caller's own
    // comparison runs and reports too.
    ADD_FAILURE() << "no list of items to store";
    return {};
}

// Runs with the temporary directory pointed at a private folder.
class StoredKeepers : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("TMPDIR");
        // The getenv result is copied because a later setenv may overwrite it. A null pointer
        // records that TMPDIR was unset, so TearDown can unset it instead of setting it to an
        // empty string.
        previousTmpDir_.reset(previous ? new std::string(previous) : nullptr);
        tmpDir_ = scratch_.MakeDir("tmp");
        ::setenv("TMPDIR", tmpDir_.c_str(), 1);
        // This is the default template. Tests that call Answer again for the same path before
        // creating a keeper get their own template instead.
        listener_.Answer("/config.mac.xml", 200, Template({"$MONITOR_DIR$/user.conf"}));
    }

    void TearDown() override
    {
        // Restores the variable so later tests see the original environment.
        if (previousTmpDir_) {
            ::setenv("TMPDIR", previousTmpDir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    Arguments InstallArguments(const std::string& agentId, const std::string& targetDir) const
    {
        // The first word takes the place of the program path, which the tool records as appPath.
        return Arguments({"setuptool", "agentId=" + agentId, "targetDir=" + targetDir,
                          "configTemplateUrl=" + listener_.Url("/config.mac.xml")});
    }

    std::unique_ptr<FsItemsKeeper> InInstallContext(const Arguments& arguments)
    {
        // Creation reports errors through failure_ rather than throwing, and still returns a
        // keeper, as the failure test shows.
        return CreateStoredFsItemsKeeperInInstallContext(arguments, report_, &failure_);
    }

    QevTest::ScratchDir scratch_;
    std::string tmpDir_;
    QevTest::HttpListener listener_;
    QevTest::RecordingReport report_;
    std::exception_ptr failure_;

private:
    std::unique_ptr<std::string> previousTmpDir_;
};

TEST_F(StoredKeepers, InstallContextStoresWhatTheSubstitutedTemplateNames)
{
    const std::string dir = scratch_.MakeDir("product");
    const std::string idFile = "id-A-1-" + VERSION;
    scratch_.WriteFile("product/qev/user.conf", "settings");
    scratch_.WriteFile("product/qev/config.xml", "config");
    scratch_.WriteFile("product/qev/" + idFile, "id");
    // user.conf is named twice. The last entry expands to "id-A-1-1.0.2256.4430", which is idFile.
    listener_.Answer("/config.mac.xml", 200,
                     Template({"$MONITOR_DIR$/user.conf", "$MONITOR_DIR$/config.xml", "$MONITOR_DIR$/user.conf",
                               "$MONITOR_DIR$/id-$AGENT_ID$-$AGENT_VERSION$"}));

    std::unique_ptr<FsItemsKeeper> keeper = InInstallContext(InstallArguments("A-1", dir));

    ASSERT_TRUE(keeper);
    EXPECT_FALSE(failure_);
    // Sorted, without the duplicate.
    EXPECT_EQ((std::vector<std::string>{dir + "/qev/config.xml", dir + "/qev/" + idFile, dir + "/qev/user.conf"}),
              StoredItems(report_));

    // The template was downloaded to a temporary file that is gone once the keeper is stored.
    const std::vector<std::string> logs = LogTextsOf(report_);
    const auto settings = std::find_if(logs.begin(), logs.end(), [](const std::string& text) {
        // 16 is the length of "productVersion =".
        return text.compare(0, 16, "productVersion =") == 0;
    });
    ASSERT_NE(logs.end(), settings) << QevTest::Dump(report_);
    const std::string head = "productVersion = '" + VERSION + "'\nagentId = 'A-1'\nabsRootPath = '" + dir +
                             "'\nabsMonitorDirPath = '" + dir + "/qev'\nabsConfigTemplatePath = '";
    ASSERT_EQ(head, settings->substr(0, head.size()));
    // The template path is whatever lies between head and the closing "'\n" (two characters).
    const std::string templatePath = settings->substr(head.size(), settings->size() - head.size() - 2);
    EXPECT_EQ(tmpDir_ + "/", templatePath.substr(0, tmpDir_.size() + 1));
    EXPECT_EQ("'\n", settings->substr(settings->size() - 2));
    // Everything from the StoreItems closing line onward shows the downloaded template being
    // removed, recursively, through the remove action before creation finishes.
    const std::vector<std::string> tail(std::find(logs.begin(), logs.end(), "- FsItemsKeeper::StoreItems"), logs.end());
    EXPECT_THAT(tail, ElementsAre("- FsItemsKeeper::StoreItems", "+ Local::Remove fs entry action",
                                  "Remove fs entry (path = '" + templatePath + "', recursive = 'yes').",
                                  "- Local::Remove fs entry action", "- CreateStoredFsItemsKeeperInInstallContext"));
    // Three entries, one per stored item; the later update test checks the same one-entry-per-item
    // count.
    EXPECT_EQ(3u, ListDir(tmpDir_).size());

    // The copies are real: the files come back after a reinstall has removed them.
    Poco::File(dir + "/qev").remove(true);
    keeper->RestoreItems();
    EXPECT_EQ("settings", ReadFile(dir + "/qev/user.conf"));
    EXPECT_EQ("id", ReadFile(dir + "/qev/" + idFile));
    // Destroying the keeper removes its copies, leaving tmpDir_ empty.
    keeper.reset();
    EXPECT_THAT(ListDir(tmpDir_), IsEmpty());
}

TEST_F(StoredKeepers, TemplateWithoutEntriesGivesAnEmptyKeeper)
{
    scratch_.WriteFile("product/qev/user.conf", "settings");
    // This template has no keeping_fs_entries element at all, and that is not treated as an error.
    listener_.Answer("/config.mac.xml", 200, "<config><client_info/></config>");

    const std::unique_ptr<FsItemsKeeper> keeper = InInstallContext(InstallArguments("A-1", scratch_.PathOf("product")));

    EXPECT_FALSE(failure_);
    EXPECT_THAT(StoredItems(report_), IsEmpty());
    EXPECT_THAT(TextsOf(report_, "LogError"), IsEmpty());
    // Nothing is stored, and the downloaded template has already been removed.
    EXPECT_THAT(ListDir(tmpDir_), IsEmpty());
}

TEST_F(StoredKeepers, AnyFailureGivesAnEmptyKeeperAndTheError)
{
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string dir = scratch_.MakeDir("product");
    scratch_.WriteFile("product/qev/user.conf", "settings");
    const std::string url = listener_.Url("/config.mac.xml");
    // The 404 message ends with tmpDir_ plus "/", so the download target was under TMPDIR. The
    // unclosed XML case only needs "XML" somewhere in the error. The last two cases drop a
    // required argument.
    const std::vector<Case> cases = {
        {"template not found", [&] { listener_.Answer("/config.mac.xml", 404); },
         {"agentId=A-1", "targetDir=" + dir, "configTemplateUrl=" + url},
         "Failed to load remote installer from '" + url + "' to '" + tmpDir_ + "/"},
        {"template not XML", [&] { listener_.Answer("/config.mac.xml", 200, "<config><keeping_fs_entries>"); },
         {"agentId=A-1", "targetDir=" + dir, "configTemplateUrl=" + url}, "XML"},
        {"no agentId", nullptr, {"targetDir=" + dir, "configTemplateUrl=" + url},
         "Missing argument (name = 'agentId')."},
        {"no configTemplateUrl", nullptr, {"agentId=A-1", "targetDir=" + dir},
         "Missing argument (name = 'configTemplateUrl')."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The report and failure_ are shared across iterations, so both start clean for each case.
        report_.calls.clear();
        failure_ = nullptr;
        if (c.arrange) {
            // Cases without arrange keep whatever answer the previous case left. They fail on a
            // missing argument, as their messages show.
            c.arrange();
        }
        std::vector<std::string> words = {"setuptool"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());

        const std::unique_ptr<FsItemsKeeper> keeper = InInstallContext(Arguments(words));

        ASSERT_TRUE(keeper);
        ASSERT_TRUE(failure_);
        const std::string error = Exception::FormatException(failure_);
        EXPECT_THAT(error, HasSubstr(c.message));
        const std::vector<std::string> errors = TextsOf(report_, "LogError");
        ASSERT_FALSE(errors.empty());
        // The last logged error is the same formatted exception that was stored in failure_.
        EXPECT_EQ(error, errors.back());
        EXPECT_THAT(LogTextsOf(report_), Contains("!-CreateStoredFsItemsKeeperInInstallContext"));
        EXPECT_THAT(ListDir(tmpDir_), IsEmpty());
        report_.calls.clear();
        keeper->RestoreItems();
        // The returned keeper is empty: restoring logs an empty list and leaves user.conf as it
        // was.
        EXPECT_THAT(TextsOf(report_, "LogInfo"), ElementsAre("Items to be restored:\n"));
        EXPECT_EQ("settings", ReadFile(dir + "/qev/user.conf"));
    }
}

// Values reach the template as XML text: they can neither break it nor add entries.
TEST_F(StoredKeepers, SubstitutedValuesCannotChangeTheTemplate)
{
    const std::string dir = scratch_.MakeDir("a&b <c>");
    // The agentId tries to close the entry element and open a new one for another path.
    const std::string agentId = "x</entry><entry>/etc/hostname</entry><entry>'\"&";
    listener_.Answer("/config.mac.xml", 200, Template({"$MONITOR_DIR$/user.conf", "$MONITOR_DIR$/$AGENT_ID$"}));

    const std::unique_ptr<FsItemsKeeper> keeper = InInstallContext(InstallArguments(agentId, dir));

    EXPECT_FALSE(failure_) << Exception::FormatException(failure_);
    // Exactly two items, the second named by the raw agentId. An extra /etc/hostname item or a
    // parse failure would break this.
    EXPECT_EQ((std::vector<std::string>{dir + "/qev/user.conf", dir + "/qev/" + agentId}), StoredItems(report_));
}

TEST_F(StoredKeepers, UpdateContextReadsTheTemplateBesideTheToolAndFindsTheRoot)
{
    const std::string root = scratch_.PathOf("product");
    QevTest::UnpackSampleProduct(root);
    // The old template at the product root names a different file than the one in update/. The
    // first case expects only user.conf, which shows the template beside the tool is the one read.
    scratch_.WriteFile("product/config.mac.xml", Template({"$MONITOR_DIR$/from-the-old-template"}));
    scratch_.WriteFile("product/qev/user.conf", "settings");
    scratch_.WriteFile("product/qev/from-the-old-template", "old");
    scratch_.WriteFile("product/update/config.mac.xml", Template({"$MONITOR_DIR$/user.conf"}));

    struct Case {
        std::string appPath;
        std::vector<std::string> stored;
        std::string message;
    };
    // A tool inside root/update finds the root. A tool path outside any product must fail with no
    // items stored.
    const std::vector<Case> cases = {
        {root + "/update/setuptool", {root + "/qev/user.conf"}, ""},
        {scratch_.PathOf("elsewhere/setuptool"), {}, "Product root dir is not found (updaterFilePath = '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appPath);
        report_.calls.clear();
        failure_ = nullptr;

        const std::unique_ptr<FsItemsKeeper> keeper = CreateStoredFsItemsKeeperInUpdateContext(
            Arguments({c.appPath, "agentId=A-1"}), report_, &failure_);

        ASSERT_TRUE(keeper);
        if (c.message.empty()) {
            EXPECT_FALSE(failure_);
            EXPECT_EQ(c.stored, StoredItems(report_));
            EXPECT_THAT(TextsOf(report_, "LogInfo"),
                        Contains("productVersion = '" + VERSION + "'\nagentId = 'A-1'\nabsRootPath = '" + root +
                                 "/'\nabsMonitorDirPath = '" + root + "/qev'\nabsConfigTemplatePath = '" + root +
                                 "/update/config.mac.xml'\n"));
        } else {
            ASSERT_TRUE(failure_);
            EXPECT_THAT(TextsOf(report_, "LogError"), Contains(HasSubstr(c.message)));
            EXPECT_THAT(TextsOf(report_, "LogInfo"), Not(Contains(HasSubstr("Items to be stored"))));
        }
        // One temporary entry per stored item, and none when creation failed.
        EXPECT_EQ(c.stored.size(), ListDir(tmpDir_).size());
    }
}

}  // namespace
