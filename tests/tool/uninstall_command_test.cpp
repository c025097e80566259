// The uninstall command of the real setuptool, against the sample site and product.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/File.h>

#include "process_runner.h"
#include "shared/files.h"
#include "shared/records.h"
#include "tool/support/child_process.h"
#include "tool/support/sample_product.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Runs = std::vector<std::vector<std::string>>;

// Progress when targetDir does not exist: the tool stops after the first look, without the 40
// step.
const std::vector<std::string> NOTHING_FOUND_PROGRESS = {
    "0 Uninstalling...", "20 Looking for installed product...", "100 Successfully uninstalled.",
    "100 Successfully completed."};
// Progress when targetDir exists but holds no installer: there is one more look-up step at 40,
// then success.
const std::vector<std::string> NO_INSTALLER_PROGRESS = {
    "0 Uninstalling...", "20 Looking for installed product...", "40 Looking for installed product...",
    "100 Successfully uninstalled.", "100 Successfully completed."};

class UninstallCommand : public QevTest::SampleSiteTest {
protected:
    SampleTesting::ProcessResult Uninstall(const std::string& targetDir,
                                           std::map<std::string, std::string> env = {})
    {
        // The record file lives in this fixture's TempDir, so each test sees only its own
        // installer runs. The key is assigned, so it overrides any value passed in `env`.
        env["QEV_SAMPLE_INSTALLER_LOG"] = InstallerLog();
        // The tool runs with the fixture's TempDir as its working directory.
        return SampleTesting::RunProcess({QevTest::SetupToolPath(), "command=uninstall", "pid=P-1", "agentId=A-1",
                                          "targetDir=" + targetDir, "reportUrl=" + ReportUrl()},
                                         env, temp_.Path());
    }

    std::string ReportUrl() const { return Site().Url("/report"); }
    std::string InstallerLog() const { return temp_ / "installer.log"; }
    Runs InstallerRuns() const { return QevTest::RecordedInstallerRuns(InstallerLog()); }

    QevTest::TempDir temp_;
};

TEST_F(UninstallCommand, InstalledProductIsUninstalledByItsInstallerAndRemoved)
{
    const std::string dir = temp_ / "product";
    QevTest::UnpackSampleProduct(dir);

    const SampleTesting::ProcessResult result = Uninstall(dir);

    ASSERT_EQ(0, result.exitCode) << result.out << result.err;
    EXPECT_FALSE(Poco::File(dir).exists());
    // The installer gets the tool's arguments in the same order, but without targetDir.
    const std::vector<std::string> line = {dir + "/remote_installer", "command=uninstall", "pid=P-1",
                                           "agentId=A-1", "reportUrl=" + ReportUrl()};
    EXPECT_EQ(Runs{line}, InstallerRuns());
    EXPECT_THAT(result.out, HasSubstr("Launch command: '" + dir + "/remote_installer' 'command=uninstall' "
                                      "'pid=P-1' 'agentId=A-1' 'reportUrl=" + ReportUrl() + "'\n"));
    const Json::Value events = Site().Events();
    EXPECT_EQ((std::vector<std::string>{"0 Uninstalling...", "20 Looking for installed product...",
                                        "40 Looking for installed product...", "60 Removing installed product...",
                                        "90 Removing product directory...", "100 Successfully uninstalled.",
                                        "100 Successfully completed."}),
              QevTest::ProgressEvents(events));
    // The last recorded event must be the final successful "finished".
    EXPECT_EQ("finished", events[events.size() - 1]["params"]["event"].asString());
    EXPECT_EQ("success", events[events.size() - 1]["params"]["result"].asString());
}

TEST_F(UninstallCommand, NothingToRemoveIsASuccess)
{
    struct Case {
        std::string name;
        std::string targetDir;
        std::vector<std::string> progress;
    };
    // Holds a file but no installer, and the file must survive the command.
    const std::string emptyDir = temp_ / "empty";
    Poco::File(emptyDir).createDirectories();
    QevTest::WriteFile(emptyDir + "/keep.me", "data");
    const std::string plainFile = temp_ / "plain";
    QevTest::WriteFile(plainFile, "data");
    const std::vector<Case> cases = {
        {"missing directory", temp_ / "missing", NOTHING_FOUND_PROGRESS},
        {"directory without installer", emptyDir, NO_INSTALLER_PROGRESS},
        {"plain file", plainFile, NO_INSTALLER_PROGRESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The site is reset for each case, so each progress comparison sees only that case's
        // events.
        Site().Control("/control/reset");
        const SampleTesting::ProcessResult result = Uninstall(c.targetDir);
        EXPECT_EQ(0, result.exitCode) << result.out << result.err;
        EXPECT_EQ(c.progress, QevTest::ProgressEvents(Site().Events()));
        EXPECT_THAT(result.out, HasSubstr("There is nothing to do.\n"));
        EXPECT_THAT(result.out, Not(HasSubstr("Launch command")));
    }
    // Checked once after all cases, because the record file is shared by them.
    EXPECT_TRUE(InstallerRuns().empty());
    EXPECT_EQ("data", QevTest::ReadFile(emptyDir + "/keep.me"));
    EXPECT_EQ("data", QevTest::ReadFile(plainFile));
}

TEST_F(UninstallCommand, FailingInstallerFailsTheCommandAndLeavesTheDirectory)
{
    const std::string dir = temp_ / "product";
    QevTest::UnpackSampleProduct(dir);

    const SampleTesting::ProcessResult result = Uninstall(dir, {{"QEV_SAMPLE_INSTALLER_FAIL", "uninstall"}});

    // A failed command exits with 255.
    EXPECT_EQ(255, result.exitCode);
    // The directory is left in place, installer and product folder both.
    EXPECT_TRUE(Poco::File(dir + "/remote_installer").exists());
    EXPECT_TRUE(Poco::File(dir + "/qev").isDirectory());
    EXPECT_EQ(1u, InstallerRuns().size());
    const std::string command = "'" + dir + "/remote_installer' 'command=uninstall' 'pid=P-1' 'agentId=A-1' "
                                "'reportUrl=" + ReportUrl() + "'";
    // The same description must appear in the report's failReason and on standard error.
    const std::string description = "descr : Failed to launch command (error = 256).\nCommand: '" + command +
                                    "'\r\nfile  : installers/macosx/tools/src/installer/local/commands.cpp"
                                    "\r\nfunc  : LaunchCommand\r\n";
    const Json::Value events = Site().Events();
    EXPECT_THAT(QevTest::FailReason(events), HasSubstr(description));
    EXPECT_THAT(result.err, HasSubstr(description));
    // Progress stops at 60: the removal steps never start.
    EXPECT_EQ((std::vector<std::string>{"0 Uninstalling...", "20 Looking for installed product...",
                                        "40 Looking for installed product...", "60 Removing installed product..."}),
              QevTest::ProgressEvents(events));
    // Both scopes close in their unwinding form.
    const std::string unwound = "i :     !-Local::Uninstall\n";
    const std::string::size_type first = result.out.find(unwound);
    ASSERT_NE(std::string::npos, first) << result.out;
    // Searching again past the first match requires the unwound line to appear at least twice.
    EXPECT_NE(std::string::npos, result.out.find(unwound, first + unwound.size())) << result.out;
}

}  // namespace
