// The update command: a copy of the real setuptool placed with an update package inside a
// product that the tool itself installed from the sample site.
#include <map>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/File.h>

#include "process_runner.h"
#include "sample_site_process.h"
#include "shared/files.h"
#include "tool/support/child_process.h"
#include "tool/support/install_sandbox.h"
#include "tool/support/sample_product.h"
#include "tool/support/scratch_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using QevTest::ListDir;
using QevTest::ReadFile;
using SampleTesting::ProcessResult;
using Runs = std::vector<std::vector<std::string>>;

// The full lifecycle of a successful update as LifecycleEvents renders it, with log events left
// out.
const std::vector<std::string> UPDATE_EVENTS = {"started",
                                                "progress 0 Updating...",
                                                "progress 5 Copying archive to temp...",
                                                "progress 10 Copying config to temp...",
                                                "progress 20 Removing previous build...",
                                                "progress 30 Creating target directory...",
                                                "progress 35 Copying archive to target directory...",
                                                "progress 40 Copying config to target directory...",
                                                "progress 50 Unpacking archive to target directory...",
                                                "progress 75 Configuring product...",
                                                "progress 100 Successfully updated.",
                                                "progress 100 Successfully completed.",
                                                "finished success"};

const std::string INSTALLED_AGENT_ID = "A-installed";
// Written after the install, so the tests can see whether a file the product keeps survives with
// both its content and its mode.
const std::string USER_SETTINGS = "interval=60\nowner=me\n";
const mode_t USER_SETTINGS_MODE = 0640;
// The content of an extra file that only the new package's archive holds. Its presence marks the
// new build.
const std::string NEW_BUILD = "build 2\n";

class UpdateCommand : public QevTest::SampleSiteTest {
protected:
    // A product installed by the tool itself, with the user's own settings in it.
    void SetUp() override
    {
        QevTest::SampleSiteTest::SetUp();
        root_ = sandbox_.PathOf("product");
        // The install's own events are cleared by the reset below, so each test sees only the
        // events of its update.
        const ProcessResult install =
            sandbox_.Run(QevTest::SetupToolPath(),
                         {"command=install", "pid=P-0", "agentId=" + INSTALLED_AGENT_ID, "targetDir=" + root_,
                          "configTemplateUrl=" + Site().Url("/product/config.mac.xml"),
                          "installerUrl=" + Site().Url("/product/archive.mac.tar.gz"), "reportUrl="});
        ASSERT_EQ(0, install.exitCode) << install.out << install.err;
        // Written with an exact mode, which ExpectUserSettingsAt later compares.
        sandbox_.Scratch().WriteFile("product/qev/user.conf", USER_SETTINGS, USER_SETTINGS_MODE);
        Site().Control("/control/reset");
    }

    // The tool, the new build's archive and its template in <root>/<subdir>; returns the tool's path.
    std::string PlacePackage(const std::string& subdir)
    {
        // An empty subdir places the package at the product root itself. Otherwise it goes into a
        // subdirectory created inside the product.
        const std::string dir = subdir.empty() ? root_ : sandbox_.Scratch().MakeDir("product/" + subdir);
        // The sample archive plus qev/build.txt, so the new build can be told from the installed
        // one.
        QevTest::PackProductArchive(dir + "/archive.mac.tar.gz", "qev/build.txt", NEW_BUILD);
        Poco::File(SampleTesting::SampleProductDir() + "/config.mac.xml").copyTo(dir + "/config.mac.xml");
        // A copy of the real tool sits beside the package. The tests expect its own path to show
        // up as appPath.
        Poco::File(QevTest::SetupToolPath()).copyTo(dir + "/setuptool");
        return dir + "/setuptool";
    }

    ProcessResult Update(const std::string& tool, const std::vector<std::string>& extra = {},
                         const std::map<std::string, std::string>& env = {})
    {
        // No targetDir is passed. The cases below expect the product around the tool to be
        // replaced, and the installed agentId to be used when none is given.
        std::vector<std::string> args = {"command=update", "pid=P-1", "reportUrl=" + Site().Url("/report")};
        args.insert(args.end(), extra.begin(), extra.end());
        return sandbox_.Run(tool, args, env);
    }

    void ExpectUserSettingsAt(const std::string& path) const
    {
        ASSERT_TRUE(QevTest::EntryExists(path)) << path;
        EXPECT_EQ(USER_SETTINGS, ReadFile(path));
        EXPECT_EQ(USER_SETTINGS_MODE, QevTest::ModeOf(path));
    }

    // The installed product as it was before the update.
    void ExpectOldProduct() const
    {
        EXPECT_TRUE(QevTest::EntryExists(root_ + "/remote_installer"));
        EXPECT_FALSE(QevTest::EntryExists(root_ + "/qev/build.txt"));
        EXPECT_THAT(ReadFile(root_ + "/qev/config.xml"), HasSubstr("<agentId>" + INSTALLED_AGENT_ID + "</agentId>"));
        ExpectUserSettingsAt(root_ + "/qev/user.conf");
    }

    // The runs of the product installer since the first install.
    Runs UpdateInstallerRuns() const
    {
        Runs runs = sandbox_.InstallerRuns();
        // The first recorded run is SetUp's install. Dropping it leaves only the runs caused by
        // updates, which requires that install to have recorded a run.
        runs.erase(runs.begin());
        return runs;
    }

    QevTest::InstallSandbox sandbox_;
    std::string root_;
};

TEST_F(UpdateCommand, ReplacesTheProductByThePackageBesideTheTool)
{
    struct Case {
        std::string subdir;
        // Empty means that no agentId argument is passed. agentId is the value the update is then
        // expected to use.
        std::vector<std::string> agentIdArg;
        std::string agentId;
    };
    const std::vector<Case> cases = {
        {"", {}, INSTALLED_AGENT_ID},
        {"update", {}, INSTALLED_AGENT_ID},
        {"", {"agentId=A-given"}, "A-given"},
        {"update", {"agentId=A-given"}, "A-given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("package in '" + c.subdir + "', agent id " + c.agentId);
        // The first case uses the SetUp that gtest already ran. Later cases install afresh,
        // because the previous case removed the root at its end.
        if (&c != &cases.front()) {
            SetUp();
        }
        // The record file keeps every case's runs, so only the runs after this point are compared.
        const std::size_t runsBefore = sandbox_.InstallerRuns().size();
        const std::string tool = PlacePackage(c.subdir);

        const ProcessResult result = Update(tool, c.agentIdArg);

        ASSERT_EQ(0, result.exitCode) << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr("'agentId' = '" + c.agentId + "'\n'appPath' = '" + tool + "'\n"));
        const Json::Value events = Site().Events();
        EXPECT_EQ(UPDATE_EVENTS, QevTest::LifecycleEvents(events));
        // Every event carries action "update" and one and the same agentId.
        EXPECT_THAT(QevTest::DistinctParams(events, "action"), ElementsAre("update"));
        EXPECT_THAT(QevTest::DistinctParams(events, "agentId"), ElementsAre(c.agentId));

        EXPECT_EQ(NEW_BUILD, ReadFile(root_ + "/qev/build.txt"));
        ExpectUserSettingsAt(root_ + "/qev/user.conf");
        EXPECT_THAT(ReadFile(root_ + "/qev/config.xml"), HasSubstr("<agentId>" + c.agentId + "</agentId>"));
        // Neither the tool copy, the archive nor the update subdirectory is left at the root.
        EXPECT_EQ((std::vector<std::string>{"com.tavrelin.qev.diagnostics_reporter.plist",
                                            "com.tavrelin.qev.mon_service.plist",
                                            "com.tavrelin.qev.mon_update_service.plist", "config.mac.xml", "qev",
                                            "remote_installer"}),
                  ListDir(root_));
        const Runs runs = sandbox_.InstallerRuns();
        // The update runs the old product's installer with uninstall, then the new one with
        // install, using the template copied into the root.
        EXPECT_EQ((Runs{{root_ + "/remote_installer", "command=uninstall", "pid=P-1", "agentId=" + c.agentId,
                         "reportUrl=" + Site().Url("/report")},
                        {root_ + "/remote_installer", "command=install", "pid=P-1", "agentId=" + c.agentId,
                         "configTemplatePath=" + root_ + "/config.mac.xml", "reportUrl=" + Site().Url("/report")}}),
                  Runs(runs.begin() + static_cast<long>(runsBefore), runs.end()));
        // The tool's temporary copies are all gone after success.
        EXPECT_THAT(sandbox_.TmpEntries(), IsEmpty());
        // Removing the root makes the next case's SetUp install into an empty place.
        Poco::File(root_).remove(true);
    }
}

TEST_F(UpdateCommand, FailureBeforeTheRemovalLeavesTheProductAndNoTemporaryFile)
{
    struct Case {
        std::string name;
        std::function<void(const std::string& packageDir)> breakPackage;
        std::map<std::string, std::string> env;
        std::string reason;
    };
    // The first three cases break the package itself. The last one makes the sample installer fail
    // its uninstall through the environment.
    const std::vector<Case> cases = {
        {"package without archive", [](const std::string& dir) { Poco::File(dir + "/archive.mac.tar.gz").remove(); },
         {}, "/update/archive.mac.tar.gz"},
        {"package without template", [](const std::string& dir) { Poco::File(dir + "/config.mac.xml").remove(); },
         {}, "/update/config.mac.xml"},
        {"template that is not XML",
         [](const std::string& dir) { QevTest::WriteFile(dir + "/config.mac.xml", "<config><keeping_fs_entries>"); },
         {}, "The items to keep are unknown, so the installed product is not removed."},
        {"failing uninstall", [](const std::string&) {}, {{"QEV_SAMPLE_INSTALLER_FAIL", "uninstall"}},
         "Failed to launch command (error = 256)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is not re-run here: each case fails before the removal, so the installed product
        // stays and is reused, and only the site is reset.
        Site().Control("/control/reset");
        const std::string tool = PlacePackage("update");
        c.breakPackage(root_ + "/update");

        const ProcessResult result = Update(tool, {}, c.env);

        EXPECT_EQ(255, result.exitCode) << result.out;
        EXPECT_THAT(QevTest::FailReason(Site().Events()), HasSubstr(c.reason));
        // The old build, its config with the installed agentId and the user's settings are all
        // intact.
        ExpectOldProduct();
        EXPECT_THAT(sandbox_.TmpEntries(), IsEmpty());
    }
    // Only the failing uninstall got as far as the product's installer.
    EXPECT_EQ(1u, UpdateInstallerRuns().size());
}

TEST_F(UpdateCommand, FailureAfterTheRemovalKeepsTheCopiesOfTheKeptFiles)
{
    struct Case {
        std::string name;
        bool corruptArchive;
        std::map<std::string, std::string> env;
        std::string reason;
    };
    // Both cases fail after the old product is gone: one when unpacking the archive, the other
    // when the new product's installer runs.
    const std::vector<Case> cases = {
        {"archive that cannot be unpacked", true, {}, "Failed to unpack the '" },
        {"failing product installer", false, {{"QEV_SAMPLE_INSTALLER_FAIL", "install"}},
         "Failed to launch command (error = 256)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            // The previous case left no product, so it is installed again.
            SetUp();
        }
        const std::string tool = PlacePackage("update");
        if (c.corruptArchive) {
            // Overwrites the packed archive after packing, so only the unpack step fails.
            QevTest::WriteFile(root_ + "/update/archive.mac.tar.gz", "this is no gzip data");
        }

        const ProcessResult result = Update(tool, {}, c.env);

        EXPECT_EQ(255, result.exitCode) << result.out;
        const Json::Value events = Site().Events();
        EXPECT_THAT(QevTest::FailReason(events), HasSubstr(c.reason));
        // The whole product root is gone, update subdirectory included.
        EXPECT_FALSE(QevTest::EntryExists(root_));
        // One warning per kept file names its copy; the package copies are gone.
        const std::map<std::string, std::string> copies = QevTest::KeptCopies(events);
        // Exactly two items are kept: the user's settings and the product config.
        ASSERT_EQ(2u, copies.size());
        ASSERT_EQ(1u, copies.count(root_ + "/qev/user.conf"));
        ASSERT_EQ(1u, copies.count(root_ + "/qev/config.xml"));
        // The copy keeps both the content and the mode of the user's file.
        ExpectUserSettingsAt(copies.at(root_ + "/qev/user.conf"));
        EXPECT_THAT(ReadFile(copies.at(root_ + "/qev/config.xml")),
                    HasSubstr("<agentId>" + INSTALLED_AGENT_ID + "</agentId>"));
        std::vector<std::string> copyPaths;
        // TMPDIR must hold exactly the two copies. Each one is removed so that the next case
        // starts with an empty TMPDIR.
        for (const std::string& entry : sandbox_.TmpEntries()) {
            copyPaths.push_back(sandbox_.TmpDir() + "/" + entry);
            Poco::File(copyPaths.back()).remove();
        }
        EXPECT_THAT(copyPaths, testing::UnorderedElementsAre(copies.at(root_ + "/qev/user.conf"),
                                                            copies.at(root_ + "/qev/config.xml")));
    }
}

}  // namespace
