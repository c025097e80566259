// The steps the commands are built from, run in this process against the sample site
// and product.
#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/Net/ServerSocket.h>

#include "common/exception.h"
#include "installer/local/commands.h"
#include "shared/files.h"
#include "tool/support/recording_report.h"
#include "tool/support/report_texts.h"
#include "tool/support/sample_product.h"
#include "tool/support/scratch_dir.h"

namespace {

namespace Local = Platforms::MacOsX::Installer::Local;
using Platforms::Installer::Reports::Report;
using QevTest::Dump;
using QevTest::RecordingReport;
using QevTest::TextsOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The source path named in the file field of every description these steps throw.
const std::string SOURCE = "installers/macosx/tools/src/installer/local/commands.cpp";

// The start of the positioned description that `step` throws for `message`.
std::string DescriptionHead(const std::string& step, const std::string& message)
{
    // Each field begins with \r\n and a padded label. The line value is left out, so callers match
    // with StartsWith.
    return "\r\ndescr : " + message + "\r\nfile  : " + SOURCE + "\r\nfunc  : " + step + "\r\nline  : ";
}

// The text of what `run` throws; a failure of the test when it throws nothing.
std::string ErrorOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    // ADD_FAILURE records the failure but lets the test go on, and the empty text then also fails
    // the caller's own checks.
    ADD_FAILURE() << "nothing thrown";
    return std::string();
}

// A port of 127.0.0.1 on which nothing listens.
unsigned short ClosedPort()
{
    // Port 0 makes the system pick a free port. Closing the socket before returning leaves that
    // port with no listener.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const unsigned short port = socket.address().port();
    socket.close();
    return port;
}

long long NowSeconds()
{
    using namespace std::chrono;
    // Whole seconds since the epoch, the scale that GetUniqueTmpFilePath names are compared
    // against.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Runs the rest of the test in another working directory.
class ScopedWorkingDir {
public:
    // The current directory is saved before chdir so the destructor can go back. If chdir fails
    // the constructor throws, and since construction never finished, no destructor runs.
    explicit ScopedWorkingDir(const std::string& dir) : previous_(Poco::Path::current())
    {
        if (::chdir(dir.c_str()) != 0) {
            throw std::runtime_error("cannot enter " + dir);
        }
    }
    // Destructors are noexcept by default, so a failed chdir back is dropped rather than thrown.
    ~ScopedWorkingDir() { (void)::chdir(previous_.c_str()); }
    // Copying is deleted so that no two objects restore the same directory.
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::string previous_;
};

// Every call fails, as a report whose transport or log has broken might.
class ThrowingReport : public Report {
public:
    // Every Report call throws the same runtime_error, so any step using this report must catch it
    // to stay non-throwing.
    void Started() override { Throw(); }
    void Completed() override { Throw(); }
    void Failed(const std::string&) override { Throw(); }
    void Cancelled() override { Throw(); }
    void Progress(unsigned int, const std::string&) override { Throw(); }
    void Log(LogLevel, const std::string&) override { Throw(); }
    void LogInfo(const std::string&) override { Throw(); }
    void LogWarning(const std::string&) override { Throw(); }
    void LogError(const std::string&) override { Throw(); }

private:
    [[noreturn]] static void Throw() { throw std::runtime_error("report is broken"); }
};

// Each test gets a ScratchDir for its files and a RecordingReport that keeps every report call as
// text in calls. The archive at ArchiveUrl is expected to equal SampleArchive byte for byte.
class CommandSteps : public QevTest::SampleSiteTest {
protected:
    static std::string ArchiveUrl() { return Site().Url("/product/archive.mac.tar.gz"); }
    static std::string SampleArchive() { return SampleTesting::SampleProductDir() + "/archive.mac.tar.gz"; }

    QevTest::ScratchDir scratch_;
    RecordingReport report_;
};

TEST_F(CommandSteps, FailuresLogTheirMessageAndThrowItsDescription)
{
    // step is the func field of the description. scope is the label of the Log(Info, ...) records
    // written on entry and exit. message is the text both logged and thrown.
    struct Case {
        std::string name;
        std::function<void(Report&)> run;
        std::string step;
        std::string scope;
        std::string message;
    };
    const std::string existingDir = scratch_.MakeDir("existing");
    const std::string existingFile = scratch_.WriteFile("file", "data");
    const std::string corrupt = scratch_.WriteFile("corrupt.tar.gz", "this is not a gzip archive");
    const std::string unpackDir = scratch_.MakeDir("unpacked");
    const std::string loaded = scratch_.PathOf("loaded");
    const std::string missingUrl = Site().Url("/product/missing.tar.gz");
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/product/archive.mac.tar.gz";
    // None of its parent directories exist and LoadFile does not create them, so curl exits with
    // 23 and the error is 23 * 256 = 5888. Likewise 37888 = 148 * 256 for the 404, 1792 = 7 * 256
    // for no listener, and 512 = 2 * 256 from tar.
    const std::string noDirPath = scratch_.PathOf("no/such/dir/file");
    // The shell's wait status: the exit code times 256.
    const std::vector<Case> cases = {
        {"download answered 404", [&](Report& r) { Local::LoadFile(missingUrl, loaded, r); }, "LoadFile",
         "Local::LoadFile",
         "Failed to load remote installer from '" + missingUrl + "' to '" + loaded + "' (error = 37888)."},
        {"nothing listening", [&](Report& r) { Local::LoadFile(closedUrl, loaded, r); }, "LoadFile",
         "Local::LoadFile",
         "Failed to load remote installer from '" + closedUrl + "' to '" + loaded + "' (error = 1792)."},
        {"destination directory missing", [&](Report& r) { Local::LoadFile(ArchiveUrl(), noDirPath, r); },
         "LoadFile", "Local::LoadFile",
         "Failed to load remote installer from '" + ArchiveUrl() + "' to '" + noDirPath + "' (error = 5888)."},
        {"corrupt archive", [&](Report& r) { Local::UnpackFile(corrupt, unpackDir, false, r); }, "UnpackFile",
         "Local::UnpackArchFile",
         "Failed to unpack the '" + corrupt + "' file to '" + unpackDir + "' dir (error = 512)."},
        {"command exits with 1", [&](Report& r) { Local::LaunchCommand("exit 1", r); }, "LaunchCommand",
         "Local::LaunchCommand", "Failed to launch command (error = 256).\nCommand: 'exit 1'"},
        {"target directory exists", [&](Report& r) { Local::CreateTargetDir(existingDir, r); }, "CreateTargetDir",
         "Local::CreateTargetDir", "The '" + existingDir + "' target dir is already present."},
        {"target is a plain file", [&](Report& r) { Local::CreateTargetDir(existingFile, r); }, "CreateTargetDir",
         "Local::CreateTargetDir", "The '" + existingFile + "' target dir is already present."},
        // The root exists, so the presence check stops it first.
        {"root directory", [&](Report& r) { Local::CreateTargetDir("/", r); }, "CreateTargetDir",
         "Local::CreateTargetDir", "The '/' target dir is already present."},
    };
    // Each case records into its own RecordingReport, so one case's calls cannot leak into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReport report;
        const std::string error = ErrorOf([&] { c.run(report); });
        EXPECT_THAT(error, StartsWith(DescriptionHead(c.step, c.message)));
        // The message is logged exactly once through LogError and is also the descr field of the
        // thrown text.
        EXPECT_THAT(TextsOf(report, "LogError"), ElementsAre(c.message)) << Dump(report);
        ASSERT_FALSE(report.calls.empty());
        // The first and last calls are the scope's entry and exit records. A failing exit is
        // marked !-, where a normal one is -.
        EXPECT_EQ("Log(Info, + " + c.scope + ")", report.calls.front());
        EXPECT_EQ("Log(Info, !-" + c.scope + ")", report.calls.back());
    }
    // Failed steps leave existing entries untouched: the file keeps its data and both directories
    // stay empty.
    EXPECT_EQ("data", QevTest::ReadFile(existingFile));
    EXPECT_TRUE(QevTest::ListDir(existingDir).empty());
    EXPECT_TRUE(QevTest::ListDir(unpackDir).empty());
}

TEST_F(CommandSteps, DownloadIntoAReservedFileThenUnpack)
{
    // GetUniqueTmpFilePath creates the file it names, and the download then fills that reserved
    // file. The test expects mode 0600 on it afterwards.
    const std::string archive = Local::GetUniqueTmpFilePath(scratch_.Path());
    Local::LoadFile(ArchiveUrl(), archive, report_);
    EXPECT_EQ(QevTest::ReadFile(SampleArchive()), QevTest::ReadFile(archive));
    EXPECT_EQ(0600u, QevTest::ModeOf(archive));

    const std::string dir = scratch_.MakeDir("product");
    // dir already exists, so createDirs is false. The archive holds an executable
    // remote_installer.
    Local::UnpackFile(archive, dir, false, report_);
    EXPECT_TRUE(Poco::File(dir + "/remote_installer").canExecute());

    EXPECT_EQ((std::vector<std::string>{"Load file from '" + ArchiveUrl() + "' to '" + archive + "'.",
                                        "Unpack the '" + archive + "' file to '" + dir + "' (create dirs = 'no')."}),
              TextsOf(report_, "LogInfo"));
    EXPECT_TRUE(TextsOf(report_, "LogError").empty()) << Dump(report_);
}

TEST_F(CommandSteps, LaunchCommandRunsTheLineThroughTheShell)
{
    const std::string marker = scratch_.PathOf("ran");
    // A line with && needs a shell, so the marker passing test -f shows the whole line went
    // through one.
    const std::string line = "touch '" + marker + "' && test -f '" + marker + "'";
    Local::LaunchCommand(line, report_);
    EXPECT_TRUE(Poco::File(marker).exists());
    // A successful command writes one LogInfo between the plain entry and exit records.
    EXPECT_EQ((std::vector<std::string>{"Log(Info, + Local::LaunchCommand)", "LogInfo(Launch command: " + line + ")",
                                        "Log(Info, - Local::LaunchCommand)"}),
              report_.calls);
}

TEST_F(CommandSteps, RelativeTargetDirIsCreatedWithItsParents)
{
    // The relative path is resolved against the working directory: the log texts show the absolute
    // path before each check.
    ScopedWorkingDir inScratch(scratch_.Path());
    Local::CreateTargetDir("a/b/product", report_);

    const std::string dir = scratch_.PathOf("a/b/product");
    EXPECT_TRUE(Poco::File(dir).isDirectory());
    // The checks come in order: presence, then root, then creation.
    EXPECT_EQ((std::vector<std::string>{"Check if target dir is not present (dir = '" + dir + "').",
                                        "Check if target dir is not root (dir = '" + dir + "').",
                                        "Create target dir (dir = '" + dir + "')."}),
              TextsOf(report_, "LogInfo"));
}

TEST_F(CommandSteps, TargetDirThatCannotBeCreatedNestsTheCause)
{
    // A plain file where a directory is needed makes the creation itself fail after both checks
    // pass.
    scratch_.WriteFile("file", "data");
    const std::string dir = scratch_.PathOf("file/product");
    // The message as peers know it, closing quote missing included.
    const std::string message = "Failed to create target dir (dir = '" + dir + ").";

    const std::string error = ErrorOf([&] { Local::CreateTargetDir(dir, report_); });

    EXPECT_THAT(error, StartsWith(DescriptionHead("CreateTargetDir", message)));
    // The Poco exception's text follows a dashed separator in both the thrown description and the
    // logged message.
    EXPECT_THAT(error, HasSubstr("\r\n------------------------\r\nPoco::Exception:"));
    const std::vector<std::string> errors = TextsOf(report_, "LogError");
    ASSERT_EQ(1u, errors.size()) << Dump(report_);
    EXPECT_THAT(errors[0], StartsWith(message + "\r\n------------------------\r\nPoco::Exception:"));
    EXPECT_EQ("Log(Info, !-Local::CreateTargetDir)", report_.calls.back());
}

TEST_F(CommandSteps, UniqueTmpFilePathSkipsEveryEntryAndFollowsNoLink)
{
    // Names are seconds since the epoch plus .tmp. Four entries fill t + 1 to t + 4: a file, a
    // dangling symlink, a symlink to victim and a directory.
    const long long t = NowSeconds();
    const auto name = [&](long long n) { return scratch_.PathOf(std::to_string(n) + ".tmp"); };
    const std::string victim = scratch_.WriteFile("victim", "precious");
    const std::string absentTarget = scratch_.PathOf("absent");
    scratch_.WriteFile(std::to_string(t + 1) + ".tmp", "taken");
    // A dangling link: creating a file through it would make absentTarget appear.
    ASSERT_EQ(0, ::symlink(absentTarget.c_str(), name(t + 2).c_str()));
    // Writing through this link would change victim's text.
    ASSERT_EQ(0, ::symlink(victim.c_str(), name(t + 3).c_str()));
    scratch_.MakeDir(std::to_string(t + 4) + ".tmp");

    // With a trailing slash given, the result must still start with exactly one slash after the
    // directory, as the prefix check shows.
    const std::string path = Local::GetUniqueTmpFilePath(scratch_.Path() + "/");

    // t + 5, unless the clock has moved past it meanwhile: the search starts at now + 1.
    const long long latest = std::max(t + 5, NowSeconds() + 1);
    const std::string prefix = scratch_.Path() + "/";
    ASSERT_EQ(0u, path.find(prefix)) << path;
    // stoll stops at .tmp and leaves only the number.
    const long long number = std::stoll(path.substr(prefix.size()));
    EXPECT_EQ(name(number), path);
    EXPECT_LE(t + 5, number);
    EXPECT_GE(latest, number);
    // The reserved entry is an empty regular file, not a link.
    EXPECT_EQ("", QevTest::ReadFile(path));
    EXPECT_FALSE(QevTest::IsSymlink(path));
    EXPECT_EQ("taken", QevTest::ReadFile(name(t + 1)));
    EXPECT_TRUE(QevTest::IsSymlink(name(t + 2)));
    // The dangling link was not followed, since its target still does not exist.
    EXPECT_FALSE(QevTest::EntryExists(absentTarget));
    EXPECT_TRUE(QevTest::IsSymlink(name(t + 3)));
    EXPECT_EQ("precious", QevTest::ReadFile(victim));

    // The reservation holds: the next call never hands out the same name.
    EXPECT_NE(path, Local::GetUniqueTmpFilePath(scratch_.Path()));
}

TEST_F(CommandSteps, UniqueTmpFilePathInAMissingDirectoryThrows)
{
    // base names a directory that does not exist. The call throws and creates nothing there.
    const std::string base = scratch_.PathOf("missing");
    EXPECT_THROW(Local::GetUniqueTmpFilePath(base), std::runtime_error);
    EXPECT_FALSE(QevTest::EntryExists(base));
}

TEST_F(CommandSteps, RemoveActionNeverThrowsEvenThroughABrokenReport)
{
    const std::string file = scratch_.WriteFile("archive.tar.gz", "x");
    ThrowingReport broken;
    // Every report call from the action throws. The action must still not throw, on the first call
    // and on a second call, whether or not the entry is still there.
    const auto action = Local::CreateNoThrowRemoveFsEntryAction(file, true, broken);
    EXPECT_NO_THROW(action());
    EXPECT_NO_THROW(action());

    // With a working report the entry goes, under the commands' own label.
    Local::CreateNoThrowRemoveFsEntryAction(file, true, report_)();
    EXPECT_FALSE(QevTest::EntryExists(file));
    // The true argument asks for recursive removal, which is logged as recursive = 'yes'.
    EXPECT_EQ((std::vector<std::string>{"Log(Info, + Local::Remove fs entry action)",
                                        "LogInfo(Remove fs entry (path = '" + file + "', recursive = 'yes').)",
                                        "Log(Info, - Local::Remove fs entry action)"}),
              report_.calls);
}

}  // namespace
