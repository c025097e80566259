/*
 * Checks the bash scripts the installer builds and RunBashScript, which runs them. The ScriptText
 * tests compare exact script text and show how each value is single-quoted, with any embedded
 * quote written as '\''. The ScriptsWithStandIns tests put FakeProgram executables first on PATH,
 * pass hostile values, and check that each value reaches the program as exactly one argument and
 * that no embedded command runs. The real-curl and real-tar tests check the exit code each outcome
 * ends in. RunBashScript returns a wait status, and ExitCode turns it into the 0–255 exit code.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <Poco/File.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include "installer/common/bash_scripts.h"
#include "shared/files.h"
#include "tool/support/fake_program.h"
#include "shared/http_listener.h"

namespace {

using namespace Platforms::MacOsX::Installer;
using Calls = std::vector<std::vector<std::string>>;

// A value that would run `touch` if any shell took it as code.
std::string Nasty(const std::string& marker)
{
    // Each shell feature here would split, expand or run something if left unquoted: spaces, &, ;,
    // $HOME, backticks, $(...), quotes, a newline, # and globs. Every embedded touch targets
    // marker, so the marker file existing after a run shows that some value was taken as code.
    return "a b&c;d$HOME`touch " + marker + "`'q'\"dq\"$(touch " + marker + ")\nnext line; touch " + marker + " #*?";
}

int ExitCode(int systemStatus)
{
    // A process that did not exit normally, for example one killed by a signal, gives -1, so tests
    // can tell it apart from every real exit code from 0 to 255.
    return WIFEXITED(systemStatus) ? WEXITSTATUS(systemStatus) : -1;
}

// The fixed ending of every download script. If curl exits with 22 and the HTTP code is neither 0
// nor 200, the script exits with the HTTP code. Any other curl failure exits with curl's code. A
// non-200 HTTP code after curl succeeds exits with that code, and HTTP code 0 exits with -1. Bash
// keeps only the low 8 bits, so 404 is seen as 148 and -1 as 255.
const std::string DOWNLOAD_TAIL =
    "CURL_CODE=$?\n"
    "echo Curl result: $CURL_CODE\n"
    "echo Http result: $HTTP_CODE\n"
    "if [ $CURL_CODE -ne 0 ]\n"
    "then\n"
    "  if [ $CURL_CODE -eq 22 ]\n"
    "  then\n"
    "    if [[ $HTTP_CODE -ne 0 && $HTTP_CODE -ne 200 ]]\n"
    "    then\n"
    "      exit $HTTP_CODE;\n"
    "    fi\n"
    "  fi\n"
    "  exit $CURL_CODE;\n"
    "fi\n"
    "if [[ $HTTP_CODE -ne 0 && $HTTP_CODE -ne 200 ]]\n"
    "then\n"
    "  exit $HTTP_CODE;\n"
    "fi\n"
    "if [ $HTTP_CODE -eq 0 ]\n"
    "then\n"
    "  exit -1;\n"
    "fi\n"
    "exit 0;\n";

TEST(ScriptText, DownloadWithAndWithoutCreateDirs)
{
    // The URL's single quote becomes '\'' inside the quoted assignment. Without createDirs there
    // is no --create-dirs, and the -- ends curl's options before the URL.
    EXPECT_EQ("#!/bin/bash\n"
              "FILE_URL='http://h/a'\\''b'\n"
              "FILE_PATH='/t/x y'\n"
              "HTTP_CODE=$(curl --fail --silent --write-out %{http_code} --output \"$FILE_PATH\" -- \"$FILE_URL\")\n" +
                  DOWNLOAD_TAIL,
              BashScriptFromUrlToFile("http://h/a'b", "/t/x y", false));
    // An empty URL still yields the empty quoted word ''. The path made of two single quotes
    // becomes an empty quote, an escaped quote, an empty quote, an escaped quote and an empty
    // quote. createDirs adds --create-dirs before --output.
    EXPECT_EQ("#!/bin/bash\n"
              "FILE_URL=''\n"
              "FILE_PATH=''\\'''\\'''\n"
              "HTTP_CODE=$(curl --fail --silent --write-out %{http_code} --create-dirs --output \"$FILE_PATH\" -- \"$FILE_URL\")\n" +
                  DOWNLOAD_TAIL,
              BashScriptFromUrlToFile("", "''", true));
}

TEST(ScriptText, UnpackHasFourOrFiveLines)
{
    // Without createDirs there is no mkdir line, so the script has four lines.
    EXPECT_EQ("#!/bin/bash\n"
              "ARCH_FILE='/a/b.tar.gz'\n"
              "TARGET_DIR='/t/it'\\''s'\n"
              "tar -xz -C \"$TARGET_DIR\" -f \"$ARCH_FILE\"\n",
              BashScriptUnpackFile("/a/b.tar.gz", "/t/it's", false));
    // Single quotes keep $x and `y` literal, and createDirs adds mkdir -p before tar.
    EXPECT_EQ("#!/bin/bash\n"
              "ARCH_FILE='$x'\n"
              "TARGET_DIR='`y`'\n"
              "mkdir -p \"$TARGET_DIR\"\n"
              "tar -xz -C \"$TARGET_DIR\" -f \"$ARCH_FILE\"\n",
              BashScriptUnpackFile("$x", "`y`", true));
}

TEST(ScriptText, LaunchdAndGet)
{
    EXPECT_EQ("#!/bin/bash\nlaunchctl load -w '/L/a b.plist'\n", BashScriptLoadService("/L/a b.plist"));
    EXPECT_EQ("#!/bin/bash\nlaunchctl unload -w 'it'\\''s'\n", BashScriptUnloadService("it's"));
    // The & stays inside the quotes, so the shell passes one word and starts no background job.
    EXPECT_EQ("#!/bin/bash\ncurl -- 'http://h/r?a=1&b=2'\n", BashScriptSendGetRequest("http://h/r?a=1&b=2"));
    EXPECT_EQ("#!/bin/bash\ncurl -- ''\n", BashScriptSendGetRequest(""));
}

TEST(RunBashScript, RunsBashSyntaxAndReturnsTheWaitStatus)
{
    // Under a shell without [[, that command fails and the script exits 9, so exit code 0 shows
    // that bash ran the script.
    EXPECT_EQ(0, ExitCode(RunBashScript("#!/bin/bash\n[[ 1 -eq 1 && a == a ]] || exit 9\nexit 0\n")));
    // Only the low 8 bits of the exit code reach the wait status: 404 - 256 = 148.
    EXPECT_EQ(148, ExitCode(RunBashScript("#!/bin/bash\nexit 404;\n")));
    // A script without a shebang line still runs, and exit -1 ends up as 255.
    EXPECT_EQ(255, ExitCode(RunBashScript("exit -1;\n")));
}

TEST(RunBashScript, ScriptWithANulByteIsNotRun)
{
    QevTest::TempDir dir;
    // The two-argument std::string constructor keeps the NUL and the x after it. RunBashScript
    // returns -1 instead of a wait status, and the touch never runs.
    EXPECT_EQ(-1, RunBashScript(std::string("touch ") + QuoteShellWord(dir / "ran") + std::string("\0x", 2)));
    EXPECT_FALSE(Poco::File(dir / "ran").exists());
}

// dir_ is declared before path_ so the directory exists before its path is pushed onto PATH. Bare
// curl, tar, mkdir and launchctl in the scripts then resolve to FakePrograms created in dir_.
// marker_ is the file Nasty's touch commands would create.
class ScriptsWithStandIns : public ::testing::Test {
protected:
    QevTest::TempDir dir_;
    QevTest::ScopedPathPrefix path_{dir_.Path()};
    std::string marker_ = dir_ / "pwned";
};

TEST_F(ScriptsWithStandIns, DownloadPassesEachValueAsOneArgument)
{
    // The FakeProgram prints 200 as the HTTP code and exits with 0, so the script's tail reaches
    // exit 0.
    QevTest::FakeProgram curl(dir_.Path(), "curl", "200", 0);
    const std::string url = Nasty(marker_);
    // Starting the path with -o checks that it stays the value of --output and is never read as an
    // option.
    const std::string file = "-o " + Nasty(marker_);
    EXPECT_EQ(0, ExitCode(RunBashScript(BashScriptFromUrlToFile(url, file, true))));
    // The recorded arguments match the script text token for token, and url and file are each one
    // element despite their spaces, newlines and quotes.
    EXPECT_EQ((Calls{{"--fail", "--silent", "--write-out", "%{http_code}", "--create-dirs", "--output", file, "--", url}}),
              curl.Calls());
    EXPECT_FALSE(Poco::File(marker_).exists());
}

TEST_F(ScriptsWithStandIns, UrlThatLooksLikeAnOptionStaysAUrl)
{
    QevTest::FakeProgram curl(dir_.Path(), "curl", "200", 0);
    // Each value comes after --, so curl gets -K/etc/passwd and --output=/x as URLs, not as
    // options.
    RunBashScript(BashScriptFromUrlToFile("-K/etc/passwd", "/f", false));
    RunBashScript(BashScriptSendGetRequest("--output=/x"));
    EXPECT_EQ((Calls{{"--fail", "--silent", "--write-out", "%{http_code}", "--output", "/f", "--", "-K/etc/passwd"},
                     {"--", "--output=/x"}}),
              curl.Calls());
}

TEST_F(ScriptsWithStandIns, UnpackPassesEachValueAsOneArgument)
{
    QevTest::FakeProgram tar(dir_.Path(), "tar", "", 0);
    QevTest::FakeProgram mkdir(dir_.Path(), "mkdir", "", 0);
    const std::string archive = Nasty(marker_) + ".tar.gz";
    const std::string target = Nasty(marker_) + "/dir";
    EXPECT_EQ(0, ExitCode(RunBashScript(BashScriptUnpackFile(archive, target, true))));
    // mkdir -p gets the whole target as one argument, before tar runs.
    EXPECT_EQ((Calls{{"-p", target}}), mkdir.Calls());
    EXPECT_EQ((Calls{{"-xz", "-C", target, "-f", archive}}), tar.Calls());
    EXPECT_FALSE(Poco::File(marker_).exists());
}

TEST_F(ScriptsWithStandIns, UnpackExitsWithTarsCode)
{
    // tar is the script's last command, so its exit code 2 becomes the script's exit code.
    QevTest::FakeProgram tar(dir_.Path(), "tar", "", 2);
    EXPECT_EQ(2, ExitCode(RunBashScript(BashScriptUnpackFile("/a", "/b", false))));
}

TEST_F(ScriptsWithStandIns, LaunchdAndGetPassTheValueAsOneArgument)
{
    // This curl prints no HTTP code. The GET script never checks one, so only the arguments
    // matter.
    QevTest::FakeProgram launchctl(dir_.Path(), "launchctl", "", 0);
    QevTest::FakeProgram curl(dir_.Path(), "curl", "", 0);
    const std::string value = Nasty(marker_);
    RunBashScript(BashScriptLoadService(value));
    RunBashScript(BashScriptUnloadService(value));
    RunBashScript(BashScriptSendGetRequest(value));
    EXPECT_EQ((Calls{{"load", "-w", value}, {"unload", "-w", value}}), launchctl.Calls());
    EXPECT_EQ((Calls{{"--", value}}), curl.Calls());
    EXPECT_FALSE(Poco::File(marker_).exists());
}

// One simulated curl run: the HTTP code curl prints, curl's exit code, and the exit code the
// download script must then give.
struct CurlOutcome {
    std::string httpCode;
    int curlCode;
    int scriptExit;
};

// Parameterised over CurlOutcome, reusing the PATH directory of ScriptsWithStandIns.
class DownloadExitCodes : public ScriptsWithStandIns, public ::testing::WithParamInterface<CurlOutcome> {};

TEST_P(DownloadExitCodes, FollowTheCurlAndHttpCodes)
{
    const CurlOutcome& c = GetParam();
    QevTest::FakeProgram curl(dir_.Path(), "curl", c.httpCode, c.curlCode);
    EXPECT_EQ(c.scriptExit, ExitCode(RunBashScript(BashScriptFromUrlToFile("http://x/", dir_ / "f", false))));
}

// Each row traces DOWNLOAD_TAIL. 404 with 22 takes the HTTP branch and exits 404, kept as 148. 000
// with 0 reaches the last check and exits -1, seen as 255. 200 with 22 skips the HTTP branch
// because the code is 200, and exits 22.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadExitCodes,
                         ::testing::Values(CurlOutcome{"200", 0, 0},       // success
                                           CurlOutcome{"302", 0, 46},      // redirect not followed: 302 & 255
                                           CurlOutcome{"000", 0, 255},     // no HTTP code though curl succeeded
                                           CurlOutcome{"404", 22, 148},    // HTTP error under --fail
                                           CurlOutcome{"000", 22, 22},     // curl's 22 without an HTTP code
                                           CurlOutcome{"200", 22, 22},
                                           CurlOutcome{"000", 7, 7},       // cannot connect
                                           CurlOutcome{"200", 18, 18}));  // partial body

// Runs the real curl against an HttpListener on this machine. Download returns the script's exit
// code.
class DownloadWithRealCurl : public ::testing::Test {
protected:
    QevTest::TempDir dir_;
    QevTest::HttpListener listener_;

    int Download(const std::string& url, const std::string& file, bool createDirs = false)
    {
        return ExitCode(RunBashScript(BashScriptFromUrlToFile(url, file, createDirs)));
    }
};

TEST_F(DownloadWithRealCurl, SuccessWritesTheBodyIntoNewDirectories)
{
    // The body holds a NUL byte, built with an explicit length, to show the file is written byte
    // for byte.
    listener_.Answer("/product/archive.tar.gz", 200, std::string("body\0bytes", 10));
    // The path has a space, a quote and $here in directories that do not exist yet. createDirs
    // must make them, and the quoting must keep $here literal.
    const std::string file = dir_ / "new dir/it's $here/archive.tar.gz";
    EXPECT_EQ(0, Download(listener_.Url("/product/archive.tar.gz"), file, true));
    EXPECT_EQ(std::string("body\0bytes", 10), QevTest::ReadFile(file));
    ASSERT_EQ(1u, listener_.Requests().size());
    EXPECT_EQ("GET", listener_.Requests()[0].method);
}

TEST_F(DownloadWithRealCurl, HttpErrorRedirectDropAndUnreachable)
{
    listener_.Answer("/missing", 404, "no");
    listener_.Redirect("/moved", "/elsewhere");
    listener_.DropMidBody("/cut", std::string(10000, 'x'), 100);
    // Under --fail, curl exits 22 on a 404 and the script exits 404, seen as 148. The redirect is
    // not followed, so 302 is seen as 46. The dropped body gives curl's partial-transfer code 18.
    EXPECT_EQ(148, Download(listener_.Url("/missing"), dir_ / "a"));
    EXPECT_EQ(46, Download(listener_.Url("/moved"), dir_ / "b"));
    EXPECT_EQ(18, Download(listener_.Url("/cut"), dir_ / "c"));

    // Binding port 0 lets the system choose a free port. The socket closes when the block ends, so
    // nothing listens there and curl exits with 7.
    unsigned short closedPort;
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        closedPort = socket.address().port();
    }
    EXPECT_EQ(7, Download("http://127.0.0.1:" + std::to_string(closedPort) + "/x", dir_ / "d"));
    // Only the three listener URLs reached the listener; the closed port got no request.
    EXPECT_EQ(3u, listener_.Requests().size());
}

TEST_F(DownloadWithRealCurl, SlowBodyArrivesWhole)
{
    const std::string body(3000, 's');
    // The 3000-byte body is sent in slow pieces; the script must still wait for all of it.
    listener_.SlowBody("/slow", body, 1000, std::chrono::milliseconds(50));
    EXPECT_EQ(0, Download(listener_.Url("/slow"), dir_ / "slow"));
    EXPECT_EQ(body, QevTest::ReadFile(dir_ / "slow"));
}

TEST_F(DownloadWithRealCurl, WithoutCreateDirsAMissingDirectoryFails)
{
    // Without --create-dirs curl cannot open an output file in a missing directory, and exits with
    // 23.
    EXPECT_EQ(23, Download(listener_.Url("/x"), dir_ / "no/such/file"));
}

TEST(GetWithRealCurl, SendsTheUrlUnchanged)
{
    QevTest::HttpListener listener;
    // The query holds &, an escaped quote and $HOME. The listener must see it unchanged, so the
    // shell neither splits at & nor expands $HOME.
    const std::string url = listener.Url("/report?pid=1&text=a%20b%27c&x=$HOME");
    RunBashScript(BashScriptSendGetRequest(url));
    const std::vector<QevTest::RecordedRequest> requests = listener.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET", requests[0].method);
    EXPECT_EQ("/report?pid=1&text=a%20b%27c&x=$HOME", requests[0].uri);
}

class UnpackWithRealTar : public ::testing::Test {
protected:
    QevTest::TempDir dir_;
};

TEST_F(UnpackWithRealTar, UnpacksIntoANewDirectoryWithAnAwkwardName)
{
    const std::string source = dir_ / "src";
    Poco::File(source).createDirectories();
    QevTest::WriteFile(source + "/remote_installer", "#!/bin/bash\n");
    const std::string archive = dir_ / "arch 'a' $x.tar.gz";
    // The archive is built with the system tar, and its name holds quotes and $x.
    ASSERT_EQ(0, ExitCode(std::system(("tar -czf " + QuoteShellWord(archive) + " -C " + QuoteShellWord(source) +
                                       " remote_installer").c_str())));
    // The target holds backticks, a semicolon, a double quote and a newline, and its deeper part
    // does not exist yet.
    const std::string target = dir_ / "target `dir`; \"q\"\nline/deeper";
    // Without createDirs, tar has no directory to change into and fails.
    EXPECT_NE(0, ExitCode(RunBashScript(BashScriptUnpackFile(archive, target, false))));
    EXPECT_EQ(0, ExitCode(RunBashScript(BashScriptUnpackFile(archive, target, true))));
    EXPECT_EQ("#!/bin/bash\n", QevTest::ReadFile(target + "/remote_installer"));
}

}  // namespace
