// install, upgrade and repair of the real setuptool against the sample site and product.
#include <functional>
#include <map>
#include <memory>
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
using ::testing::Not;
using QevTest::ListDir;
using QevTest::ReadFile;
using SampleTesting::ProcessResult;
using Runs = std::vector<std::vector<std::string>>;

// The exact lifecycle sequence a successful run reports to the site. It is compared with
// EXPECT_EQ, so order and repeats matter: "Successfully installed." at 100 must appear twice, and
// any extra or missing event fails the check.
const std::vector<std::string> INSTALL_EVENTS = {"started",
                                                 "progress 0 Installing...",
                                                 "progress 0 Preparing...",
                                                 "progress 10 Creating target directory...",
                                                 "progress 20 Loading product archive...",
                                                 "progress 70 Loading product config...",
                                                 "progress 80 Unpacking product archive...",
                                                 "progress 90 Configuring product...",
                                                 "progress 100 Successfully installed.",
                                                 "progress 100 Successfully installed.",
                                                 "progress 100 Successfully completed.",
                                                 "finished success"};

// The top-level entries of a finished install, in the order ListDir returns them. The check is
// exact equality, so any stray entry in the target directory fails it.
const std::vector<std::string> PRODUCT_FILES = {"com.tavrelin.qev.diagnostics_reporter.plist",
                                                "com.tavrelin.qev.mon_service.plist",
                                                "com.tavrelin.qev.mon_update_service.plist",
                                                "config.mac.xml",
                                                "qev",
                                                "remote_installer"};

// The user's own file that install, upgrade and repair must carry over. Its content and its mode
// are both checked.
const std::string USER_SETTINGS = "interval=60\nowner=me\n";
// Octal 0640 gives the owner read and write and the group read only, so a restore that drops the
// permissions is caught.
const mode_t USER_SETTINGS_MODE = 0640;

// True when `needles` appear in `haystack` in this order, others in between allowed.
bool InOrder(const std::vector<std::string>& haystack, const std::vector<std::string>& needles)
{
    // Each search starts one past the previous match, so every needle must come strictly after the
    // one before it and a repeated needle needs a second occurrence. For example, haystack {a, b,
    // a} with needles {a, a} matches at 0 and then at 2 and returns true, while needles {b, a, b}
    // return false. Empty needles return true.
    auto at = haystack.begin();
    for (const std::string& needle : needles) {
        at = std::find(at, haystack.end(), needle);
        if (at == haystack.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

// The site process and the served directory are static and shared by every test in the suite,
// while each test gets a fresh sandbox_.
class InstallCommand : public ::testing::Test {
protected:
    // The site serves the sample product plus broken variants of its files.
    static void SetUpTestSuite()
    {
        // Besides the real archive and config, two deliberately broken files are served: text that
        // is not gzip, and XML that is never closed. The failure table points the tool at them
        // through Replace.
        served_ = new QevTest::TempDir();
        const std::string product = SampleTesting::SampleProductDir();
        Poco::File(product + "/archive.mac.tar.gz").copyTo(served_->Path());
        Poco::File(product + "/config.mac.xml").copyTo(served_->Path());
        QevTest::WriteFile(*served_ / "corrupt.tar.gz", "this is no gzip data");
        QevTest::WriteFile(*served_ / "broken.xml", "<config><keeping_fs_entries>");
        // The site is started once per suite and serves served_ as its product directory.
        site_ = new SampleTesting::SampleSiteProcess({"--product-dir", served_->Path()});
    }
    static void TearDownTestSuite()
    {
        // The site is deleted before served_, so the directory it serves is removed only after the
        // site process is gone.
        delete site_;
        site_ = nullptr;
        delete served_;
        served_ = nullptr;
    }
    // Because the site is shared, it is reset before each test, so that Events() and any
    // /control/fail fault set later belong to this test alone.
    void SetUp() override { site_->Control("/control/reset"); }

    static std::string ProductUrl(const std::string& file) { return site_->Url("/product/" + file); }
    static std::string ReportUrl() { return site_->Url("/report"); }

    // Each argument is a name=value word. Replace finds arguments by their "name=" prefix. Both
    // URLs point at the shared site, so /control/fail faults on those paths reach the tool.
    std::vector<std::string> Args(const std::string& dir, const std::string& command = "install") const
    {
        return {"command=" + command,
                "pid=P-1",
                "agentId=A-1",
                "targetDir=" + dir,
                "configTemplateUrl=" + ProductUrl("config.mac.xml"),
                "installerUrl=" + ProductUrl("archive.mac.tar.gz"),
                "reportUrl=" + ReportUrl()};
    }

    // env adds variables for the child, such as QEV_SAMPLE_INSTALLER_FAIL, which the failure cases
    // use to make the sample installer fail.
    ProcessResult Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
    {
        return sandbox_.Run(QevTest::SetupToolPath(), args, env);
    }

    // An installed product as the installer leaves it, with the user's own settings in it.
    std::string PlaceInstalledProduct(const std::string& name)
    {
        // qev/config.xml is written with agentId A-0, which differs from the A-1 that Args passes.
        // qev/user.conf is written through Scratch so that it gets USER_SETTINGS_MODE. These are
        // the two files ExpectCopiesKeptFor expects as kept copies.
        const std::string dir = sandbox_.PathOf(name);
        QevTest::UnpackSampleProduct(dir);
        QevTest::WriteFile(dir + "/qev/config.xml", "<config><client_info><agentId>A-0</agentId></client_info></config>");
        sandbox_.Scratch().WriteFile(name + "/qev/user.conf", USER_SETTINGS, USER_SETTINGS_MODE);
        return dir;
    }

    static void ExpectUserSettingsAt(const std::string& path)
    {
        // An ASSERT inside this void helper returns only from the helper. The calling test goes on
        // and still reports the failure.
        ASSERT_TRUE(QevTest::EntryExists(path)) << path;
        EXPECT_EQ(USER_SETTINGS, ReadFile(path)) << path;
        EXPECT_EQ(USER_SETTINGS_MODE, QevTest::ModeOf(path)) << path;
    }

    // The product was removed and the run failed: both kept files survive as copies in the
    // private temporary directory, each named by a warning, and nothing else is left there.
    void ExpectCopiesKeptFor(const std::string& dir, const Json::Value& events)
    {
        // KeptCopies maps each original path to the path of its copy, taken from the run's events.
        // The size is streamed with the warning count to help diagnose a mismatch.
        const std::map<std::string, std::string> copies = QevTest::KeptCopies(events);
        ASSERT_EQ(2u, copies.size()) << QevTest::LogTexts(events, "warning").size();
        ASSERT_EQ(1u, copies.count(dir + "/qev/user.conf"));
        ASSERT_EQ(1u, copies.count(dir + "/qev/config.xml"));
        ExpectUserSettingsAt(copies.at(dir + "/qev/user.conf"));
        std::vector<std::string> names;
        for (const auto& copy : copies) {
            // Each copy must sit directly inside TmpDir. For example, with TmpDir "/t" and a copy
            // at "/t/abc", the prefix "/t/" matches and "abc" becomes the name.
            EXPECT_EQ(sandbox_.TmpDir() + "/", copy.second.substr(0, sandbox_.TmpDir().size() + 1));
            names.push_back(copy.second.substr(sandbox_.TmpDir().size() + 1));
        }
        // The sorted names must equal TmpEntries() exactly. A copy placed outside TmpDir, or any
        // extra entry left in it, fails the check.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, sandbox_.TmpEntries());
    }

    std::vector<std::string> InstallerCommands() const
    {
        std::vector<std::string> commands;
        for (const auto& run : sandbox_.InstallerRuns()) {
            // Element 1 is the first argument after the installer path, such as "command=install".
            // A run without arguments records an empty string so that positions still line up.
            commands.push_back(run.size() > 1 ? run[1] : "");
        }
        return commands;
    }

    // site_ and served_ live for the whole suite and are set up and torn down by the static suite
    // hooks.
    static SampleTesting::SampleSiteProcess* site_;
    static QevTest::TempDir* served_;
    QevTest::InstallSandbox sandbox_;
};

SampleTesting::SampleSiteProcess* InstallCommand::site_ = nullptr;
QevTest::TempDir* InstallCommand::served_ = nullptr;

TEST_F(InstallCommand, FreshInstallReportsEveryStageAndLeavesTheProduct)
{
    // The directory does not exist yet, so the run has nothing to uninstall and must create it.
    const std::string dir = sandbox_.PathOf("product");

    const ProcessResult result = Run(Args(dir));

    ASSERT_EQ(0, result.exitCode) << result.out << result.err;
    const Json::Value events = site_->Events();
    EXPECT_EQ(INSTALL_EVENTS, QevTest::LifecycleEvents(events));
    EXPECT_THAT(QevTest::DistinctParams(events, "action"), ElementsAre("install"));
    EXPECT_THAT(QevTest::DistinctParams(events, "pid"), ElementsAre("P-1"));
    EXPECT_THAT(QevTest::DistinctParams(events, "agentId"), ElementsAre("A-1"));
    // The info log must show the keeper being created before the uninstall-if-installed step, the
    // target directory not being found, then the pure install creating the directory and restoring
    // kept items, in that order. Other lines may come in between.
    EXPECT_TRUE(InOrder(QevTest::LogTexts(events, "info"),
                        {"+ Local::Install", "+ CreateStoredFsItemsKeeperInInstallContext",
                         "- CreateStoredFsItemsKeeperInInstallContext", "+ Local::Uninstall if installed",
                         "Uninstall if installed.", "The '" + dir + "' target dir is not found.",
                         "Uninstall if installed: ok", "- Local::Uninstall if installed", "+ Local::PureInstall",
                         "Create target dir: '" + dir + "'", "Create target dir: ok", "+ FsItemsKeeper::RestoreItems",
                         "- Local::PureInstall", "Successfully installed.", "- Local::Install",
                         "Successfully completed."}))
        << result.out;
    EXPECT_THAT(QevTest::LogTexts(events, "error"), IsEmpty());

    EXPECT_EQ(PRODUCT_FILES, ListDir(dir));
    // The template is stored verbatim in the target, while qev/config.xml must carry the agentId
    // A-1 taken from the arguments.
    EXPECT_EQ(ReadFile(*served_ / "config.mac.xml"), ReadFile(dir + "/config.mac.xml"));
    EXPECT_THAT(ReadFile(dir + "/qev/config.xml"), HasSubstr("<agentId>A-1</agentId>"));
    // The sample installer runs exactly once, and it receives the local template path in place of
    // the template URL.
    EXPECT_EQ((Runs{{dir + "/remote_installer", "command=install", "pid=P-1", "agentId=A-1",
                     "configTemplatePath=" + dir + "/config.mac.xml", "reportUrl=" + ReportUrl()}}),
              sandbox_.InstallerRuns());
    EXPECT_THAT(sandbox_.TmpEntries(), IsEmpty());
}

TEST_F(InstallCommand, ReinstallKeepsTheNamedFilesWithContentAndPermissions)
{
    const std::string dir = sandbox_.PathOf("product");
    // The first install creates the product. The user file and a file the template does not name
    // are added afterwards.
    ASSERT_EQ(0, Run(Args(dir)).exitCode);
    sandbox_.Scratch().WriteFile("product/qev/user.conf", USER_SETTINGS, USER_SETTINGS_MODE);
    QevTest::WriteFile(dir + "/left-over.txt", "not named by the template");
    // The reset drops the first install's events, so the checks below see only the reinstall.
    site_->Control("/control/reset");

    const ProcessResult result = Run(Args(dir));

    ASSERT_EQ(0, result.exitCode) << result.out << result.err;
    const Json::Value events = site_->Events();
    EXPECT_EQ(INSTALL_EVENTS, QevTest::LifecycleEvents(events));
    ExpectUserSettingsAt(dir + "/qev/user.conf");
    // The list must still equal PRODUCT_FILES exactly, so left-over.txt must be gone while
    // user.conf survived.
    EXPECT_EQ(PRODUCT_FILES, ListDir(dir));
    // There are three runs: the first install, then the reinstall uninstalling the old product and
    // installing the new one.
    EXPECT_THAT(InstallerCommands(), ElementsAre("command=install", "command=uninstall", "command=install"));
    // On success the kept files are restored in place, so no event names a kept copy.
    EXPECT_THAT(QevTest::KeptCopies(events), IsEmpty());
    EXPECT_THAT(sandbox_.TmpEntries(), IsEmpty());
}

TEST_F(InstallCommand, UpgradeAndRepairRunTheInstallUnderTheirOwnName)
{
    // Each command gets its own directory named after it. The sandbox is shared across both
    // iterations, so its installer runs accumulate.
    for (const std::string command : {"upgrade", "repair"}) {
        SCOPED_TRACE(command);
        site_->Control("/control/reset");
        const std::string dir = PlaceInstalledProduct(command);

        const ProcessResult result = Run(Args(dir, command));

        ASSERT_EQ(0, result.exitCode) << result.out << result.err;
        const Json::Value events = site_->Events();
        EXPECT_EQ(INSTALL_EVENTS, QevTest::LifecycleEvents(events));
        EXPECT_THAT(QevTest::DistinctParams(events, "action"), ElementsAre(command));
        EXPECT_THAT(QevTest::LogTexts(events, "info"), testing::Contains("Command = " + command));
        ExpectUserSettingsAt(dir + "/qev/user.conf");
        EXPECT_EQ(PRODUCT_FILES, ListDir(dir));
        EXPECT_THAT(sandbox_.TmpEntries(), IsEmpty());
    }
    // The placed products were never installed through the sandbox, so each command adds only its
    // uninstall and its install.
    EXPECT_THAT(InstallerCommands(), ElementsAre("command=uninstall", "command=install", "command=uninstall",
                                                 "command=install"));
}

// Where the run fails decides what the machine keeps.
enum class Left {
    OldProduct,  // failed before the old product was touched
    Nothing,     // the old product was removed and the new directory removed again
    SameDir,     // a directory that was there before, untouched
};

// One row per failure. fault is appended to "/control/fail?" when it is not empty, changeArgs may
// be null, and reason must be a substring of the reported failure reason.
struct FailureCase {
    std::string name;
    std::string fault;  // a /control/fail query, or empty
    std::function<void(std::vector<std::string>&)> changeArgs;
    std::map<std::string, std::string> env;
    bool installed;  // an installed product with the user's settings is there before
    std::string reason;
    Left left;
};

// Every argument starting with name followed by "=" is replaced with word, and then every empty
// argument is erased. So Replace("installerUrl", "") drops that argument entirely rather than
// passing it with no value.
std::function<void(std::vector<std::string>&)> Replace(const std::string& name, const std::string& word)
{
    return [name, word](std::vector<std::string>& args) {
        for (std::string& arg : args) {
            if (arg.compare(0, name.size() + 1, name + "=") == 0) {
                arg = word;
            }
        }
        args.erase(std::remove(args.begin(), args.end(), ""), args.end());
    };
}

TEST_F(InstallCommand, EveryFailureLeavesTheExpectedStateAndLosesNoKeptFile)
{
    const std::string archivePath = "/product/archive.mac.tar.gz";
    const std::string templatePath = "/product/config.mac.xml";
    // If the template fails while a product is installed, the product stays, since the run reports
    // that the items to keep are unknown. A failing uninstall also leaves it. Failures after
    // removal leave no directory, and the kept files exist only as copies.
    const std::vector<FailureCase> cases = {
        {"template not found, product installed", "path=" + templatePath + "&mode=status&status=404", nullptr, {},
         true, "The items to keep are unknown, so the installed product is not removed.", Left::OldProduct},
        {"template not XML, product installed", "", Replace("configTemplateUrl", "configTemplateUrl=" + ProductUrl("broken.xml")),
         {}, true, "The items to keep are unknown, so the installed product is not removed.", Left::OldProduct},
        {"template not found, nothing installed", "path=" + templatePath + "&mode=status&status=404", nullptr, {},
         false, "/config.mac.xml' (error = 37888).", Left::Nothing},
        {"template dropped, nothing installed", "path=" + templatePath + "&mode=drop", nullptr, {}, false,
         "/config.mac.xml' (error = ", Left::Nothing},
        {"archive not found", "path=" + archivePath + "&mode=status&status=404", nullptr, {}, true,
         "/archive.mac.tar.gz' (error = 37888).", Left::Nothing},
        {"archive dropped", "path=" + archivePath + "&mode=drop", nullptr, {}, true, "/archive.mac.tar.gz' (error = ",
         Left::Nothing},
        {"corrupt archive", "", Replace("installerUrl", "installerUrl=" + ProductUrl("corrupt.tar.gz")), {}, true,
         "Failed to unpack the '", Left::Nothing},
        {"failing product installer", "", nullptr, {{"QEV_SAMPLE_INSTALLER_FAIL", "install"}}, true,
         "Failed to launch command (error = 256).", Left::Nothing},
        {"no installerUrl", "", Replace("installerUrl", ""), {}, true, "Missing argument (name = 'installerUrl').",
         Left::Nothing},
        {"failing uninstall", "", nullptr, {{"QEV_SAMPLE_INSTALLER_FAIL", "uninstall"}}, true,
         "Failed to launch command (error = 256).", Left::OldProduct},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        site_->Control("/control/reset");
        if (!c.fault.empty()) {
            site_->Control("/control/fail?" + c.fault);
        }
        // The index comes from the position of c in the vector, so the third case uses
        // "product-2". Each case therefore has its own directory, untouched by earlier cases.
        const std::string name = "product-" + std::to_string(&c - cases.data());
        const std::string dir = c.installed ? PlaceInstalledProduct(name) : sandbox_.PathOf(name);
        // A snapshot of qev is taken so that an OldProduct outcome can be checked for being
        // completely unchanged.
        const std::vector<std::string> before = c.installed ? ListDir(dir + "/qev") : std::vector<std::string>();
        std::vector<std::string> args = Args(dir);
        if (c.changeArgs) {
            c.changeArgs(args);
        }

        const ProcessResult result = Run(args, c.env);

        // Every case in the table expects exit code 255 and "finished failed" as the last
        // lifecycle event.
        EXPECT_EQ(255, result.exitCode) << result.out;
        const Json::Value events = site_->Events();
        EXPECT_THAT(QevTest::FailReason(events), HasSubstr(c.reason));
        EXPECT_EQ("finished failed", QevTest::LifecycleEvents(events).back());
        if (c.left == Left::OldProduct) {
            EXPECT_TRUE(QevTest::EntryExists(dir + "/remote_installer"));
            EXPECT_EQ(before, ListDir(dir + "/qev"));
            ExpectUserSettingsAt(dir + "/qev/user.conf");
            EXPECT_THAT(QevTest::KeptCopies(events), IsEmpty());
            EXPECT_THAT(sandbox_.TmpEntries(), IsEmpty());
        } else {
            // The directory must be gone. The streamed size only helps diagnose a directory that
            // was left behind.
            EXPECT_FALSE(QevTest::EntryExists(dir)) << ListDir(dir).size();
            // Only a case that had an installed product had files to keep. Without one, the
            // temporary directory must stay empty.
            if (c.installed) {
                ExpectCopiesKeptFor(dir, events);
            } else {
                EXPECT_THAT(sandbox_.TmpEntries(), IsEmpty());
            }
        }
        // The copies are removed after each case because ExpectCopiesKeptFor demands that TmpDir
        // hold only the current case's two copies.
        for (const std::string& entry : sandbox_.TmpEntries()) {
            Poco::File(sandbox_.TmpDir() + "/" + entry).remove();
        }
    }
}

TEST_F(InstallCommand, TargetWithoutInstallerIsLeftAsItWas)
{
    // The keeper finds the named file there and copies it, then lets the copy go.
    sandbox_.Scratch().WriteFile("foreign/qev/user.conf", USER_SETTINGS, USER_SETTINGS_MODE);
    // The directory exists but has no remote_installer, so there is nothing to uninstall, and the
    // run may not create the directory either.
    sandbox_.Scratch().WriteFile("foreign/notes.txt", "mine");
    const std::string dir = sandbox_.PathOf("foreign");

    const ProcessResult result = Run(Args(dir));

    EXPECT_EQ(255, result.exitCode);
    const Json::Value events = site_->Events();
    EXPECT_THAT(QevTest::FailReason(events), HasSubstr("The '" + dir + "' target dir is already present."));
    EXPECT_THAT(QevTest::LogTexts(events, "info"), testing::Contains("There is nothing to do."));
    // Both entries keep their content, and qev/user.conf keeps its mode.
    EXPECT_EQ((std::vector<std::string>{"notes.txt", "qev"}), ListDir(dir));
    ExpectUserSettingsAt(dir + "/qev/user.conf");
    EXPECT_EQ("mine", ReadFile(dir + "/notes.txt"));
    // The keeper did copy the named file, as the log shows, yet no event names a kept copy and
    // TmpDir is empty afterwards.
    EXPECT_THAT(QevTest::LogTexts(events, "info"), testing::Contains(HasSubstr("Copy: '" + dir + "/qev/user.conf' -> '")));
    EXPECT_THAT(QevTest::KeptCopies(events), IsEmpty());
    EXPECT_THAT(sandbox_.TmpEntries(), IsEmpty());
    // The sample installer is never run, neither to uninstall nor to install.
    EXPECT_THAT(sandbox_.InstallerRuns(), IsEmpty());
}

// The run that follows a slow archive download into the new directory.
class InstallCommandDuringDownload : public InstallCommand {
protected:
    // The base reset must come first, because a later reset would clear the fault. Sending the
    // archive in 128-byte chunks, 150 ms apart, stretches the download so the test can act while
    // it is in progress.
    void SetUp() override
    {
        InstallCommand::SetUp();
        site_->Control("/control/fail?path=/product/archive.mac.tar.gz&mode=slow&chunk=128&delay_ms=150");
    }

    std::unique_ptr<QevTest::BackgroundProcess> Start(const std::string& dir)
    {
        // The argument vector is the tool's path followed by the same arguments Run would pass.
        // The process is started with the sandbox environment, PathOf("") and a run.out path.
        std::vector<std::string> argv = {QevTest::SetupToolPath()};
        const std::vector<std::string> args = Args(dir);
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<QevTest::BackgroundProcess>(argv, sandbox_.Env(), sandbox_.PathOf(""),
                                                             sandbox_.PathOf("run.out"));
    }

    // Once the archive has begun to arrive: curl creates the file with the first bytes
    // (and may hold them in its buffer until the end).
    bool WaitForArchiveDownload(const std::string& dir)
    {
        // Both conditions must hold: the site has seen the archive stage begin, and the archive
        // file already exists in the new target directory.
        return QevTest::WaitUntil([&] {
            const std::vector<std::string> events = QevTest::LifecycleEvents(site_->Events());
            return std::find(events.begin(), events.end(), "progress 20 Loading product archive...") != events.end() &&
                   QevTest::EntryExists(dir + "/archive.mac.tar.gz");
        });
    }
};

TEST_F(InstallCommandDuringDownload, TemplateLostAfterTheOldProductWasRemovedKeepsTheCopies)
{
    const std::string dir = PlaceInstalledProduct("product");
    // At this point the old product has been removed and the archive download into the new
    // directory has started.
    const auto run = Start(dir);
    ASSERT_TRUE(WaitForArchiveDownload(dir));
    // The keeper has read the template already; the install stage's own download fails.
    site_->Control("/control/fail?path=/product/config.mac.xml&mode=status&status=404");

    // After the template is made to fail, the background run must end with 255.
    EXPECT_EQ(255, run->Wait());

    const Json::Value events = site_->Events();
    // The failure comes from the install stage downloading the template into the target, not from
    // the keeper's earlier read.
    EXPECT_THAT(QevTest::FailReason(events),
                HasSubstr("to '" + dir + "/config.mac.xml' (error = 37888)."));
    EXPECT_FALSE(QevTest::EntryExists(dir));
    // Although the run failed, both kept files survive as copies and are named by warnings.
    ExpectCopiesKeptFor(dir, events);
}

TEST_F(InstallCommandDuringDownload, KilledRunStrandsTheMachineUntilTheDirectoryIsRemoved)
{
    const std::string dir = PlaceInstalledProduct("product");
    // The full size of the served archive, used below to show the download was cut short.
    const Poco::File::FileSize archiveSize = Poco::File(*served_ / "archive.mac.tar.gz").getSize();
    {
        // The block scope ends the BackgroundProcess object before the state it left behind is
        // examined.
        const auto run = Start(dir);
        ASSERT_TRUE(WaitForArchiveDownload(dir));
        run->KillGroup();
        // The test expects Wait to report 128 + 9 for the killed run.
        EXPECT_EQ(128 + 9, run->Wait());
    }

    // Left behind: the new directory with the partial archive and nothing else, the old
    // product gone, and the kept files only as copies that nobody names.
    const Json::Value killedEvents = site_->Events();
    // The progress event before the kill is the last one the site ever received.
    EXPECT_EQ("progress 20 Loading product archive...", QevTest::LifecycleEvents(killedEvents).back());
    EXPECT_EQ((std::vector<std::string>{"archive.mac.tar.gz"}), ListDir(dir));
    EXPECT_LT(Poco::File(dir + "/archive.mac.tar.gz").getSize(), archiveSize);
    // No event names the copies, yet two files remain in TmpDir, and one of them holds the user's
    // settings.
    EXPECT_THAT(QevTest::KeptCopies(killedEvents), IsEmpty());
    const std::vector<std::string> orphans = sandbox_.TmpEntries();
    ASSERT_EQ(2u, orphans.size());
    std::vector<std::string> contents;
    for (const std::string& orphan : orphans) {
        contents.push_back(ReadFile(sandbox_.TmpDir() + "/" + orphan));
    }
    EXPECT_THAT(contents, testing::Contains(USER_SETTINGS));

    // The next install finds a directory without an installer: nothing to uninstall, and
    // the directory may not be created. It fails and changes nothing.
    site_->Control("/control/reset");
    // The retry finds a directory without an installer, fails with "already present", and leaves
    // both the partial archive and the orphaned copies as they were.
    const ProcessResult retry = Run(Args(dir));
    EXPECT_EQ(255, retry.exitCode);
    const Json::Value retryEvents = site_->Events();
    EXPECT_THAT(QevTest::FailReason(retryEvents), HasSubstr("The '" + dir + "' target dir is already present."));
    EXPECT_EQ((std::vector<std::string>{"archive.mac.tar.gz"}), ListDir(dir));
    EXPECT_EQ(orphans, sandbox_.TmpEntries());

    // Only once someone removes the directory does an install succeed, with fresh user
    // settings: the user's own are still only in the orphaned copies.
    Poco::File(dir).remove(true);
    // Once the directory is removed by hand, a fresh install succeeds.
    site_->Control("/control/reset");
    const ProcessResult fresh = Run(Args(dir));
    EXPECT_EQ(0, fresh.exitCode) << fresh.out;
    // The new user.conf is empty, because nothing restores the user's settings from the orphaned
    // copies, which are still left in TmpDir.
    EXPECT_EQ("", ReadFile(dir + "/qev/user.conf"));
    EXPECT_EQ(orphans, sandbox_.TmpEntries());
}

}  // namespace
