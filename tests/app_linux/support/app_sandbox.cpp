#include "support/app_sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/File.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "process_runner.h"
#include "sample_site_process.h"
#include "support/wait.h"

using SetupApp::Testing::ReadFile;
using SetupApp::Testing::ReadRecord;
using SetupApp::Testing::RecorderScript;
using SetupApp::Testing::WriteFile;
using SetupApp::Testing::WriteScript;

// Start copies the test process's own environment from here before overriding parts of it.
extern char** environ;

namespace AppLinuxTest {

namespace {

// Written into the Tools folder and named in the default configuration by this bare name.
const char* const kAdminStandIn = "record_admin";
// Inside the sandbox folder.
const std::string kBundle = "my apps/setupapp.app";
// Relative to the sandbox folder, unlike ToolsDir(), because WriteRecorder and WriteConfig prefix
// dir_ themselves.
const std::string kTools = kBundle + "/Contents/MacOS/Tools";

// Values go into element text, so quotes are left alone; "source=test&channel=e2e" becomes
// "source=test&amp;channel=e2e".
std::string XmlEscape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Throws with the tool's standard error on any non-zero exit, so a failed copy, unpack or
// screenshot stops the test.
void Run(const std::vector<std::string>& argv)
{
    const SampleTesting::ProcessResult result = SampleTesting::RunProcess(argv);
    if (result.exitCode != 0)
        throw std::runtime_error(argv[0] + " failed: " + result.err);
}

// Runs argv with `env` (NAME=value words), standard output and error into
// `logPath`; the child dies with the test process.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath)
{
    // The pointers borrow the strings in argv and env, which outlive the call; the child's copy of
    // them stays valid up to execve.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child is killed if the test process dies, so no app is left running on a dead
        // display.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Truncated on each start, so Log() only ever shows the current run.
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        // 126 for files that could not be opened and 127 for a failed execve keep the two failures
        // apart in StatusOf.
        if (log < 0 || null < 0)
            _exit(126);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        // execve does no PATH search, so argv[0] must be a full path.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

int StatusOf(int waitStatus)
{
    // A child killed by SIGTERM (15) reports 143.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

// --- XvfbDisplay ------------------------------------------------------------

XvfbDisplay::XvfbDisplay()
{
    // Xvfb's -displayfd writes the display number it chose into this pipe.
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read sees end-of-file if Xvfb exits without writing,
    // leaving number empty.
    close(fds[1]);
    // Xvfb picks a free display number and writes it, then a line feed.
    std::string number;
    char c = 0;
    // Read byte by byte up to the line feed: "99\n" gives the name ":99".
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// --- AppSandbox -------------------------------------------------------------

AppSandbox::AppSandbox()
{
    dir_ = temp_.Path();
    for (const char* sub : {"my apps", "bin", "home", "runtime", "config", "data/applications", "cache", "records"})
        Poco::File(dir_ + "/" + sub).createDirectories();
    ::chmod((dir_ + "/runtime").c_str(), 0700);
    // Created up front because UnpackSampleProduct extracts into it with tar -C.
    Poco::File(TargetDir()).createDirectories();

    // -a keeps the file modes, so the executables in the bundle stay executable.
    Run({"/bin/cp", "-a", std::string(QEV_BIN_DIR) + "/setupapp.app", dir_ + "/my apps/"});

    WriteRecorder(kTools + "/" + kAdminStandIn, "admin");
    WriteRecorder("bin/systemctl", "systemctl");
    WriteRecorder("bin/test-browser", "browser");
    // The desktop's default http(s) handler is the recording browser.
    WriteFile(dir_ + "/data/applications/qev-test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + dir_ +
                  "/bin/test-browser %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/x-qev-test;\n");
    // mimeapps.list under XDG_CONFIG_HOME makes this entry the default handler for all three
    // schemes.
    WriteFile(dir_ + "/config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=qev-test-browser.desktop\n"
              "x-scheme-handler/https=qev-test-browser.desktop\n"
              "x-scheme-handler/x-qev-test=qev-test-browser.desktop\n");
}

AppSandbox::~AppSandbox()
{
    // Skipped when the app never started or Running has already reaped it.
    if (pid_ > 0 && !exitStatus_) {
        kill(pid_, SIGTERM);
        // The app gets up to 10 seconds to end on SIGTERM; after that SIGKILL and a blocking
        // waitpid make sure it is gone before the temporary folder is removed.
        if (!WaitUntil([this] { return !Running(); }, std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

std::string AppSandbox::BundleDir() const
{
    return dir_ + "/" + kBundle;
}

std::string AppSandbox::ToolsDir() const
{
    return BundleDir() + "/Contents/MacOS/Tools";
}

std::string AppSandbox::TargetDir() const
{
    return dir_ + "/target/qev agent";
}

void AppSandbox::WriteConfig(const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> config = {
        {"installTool", "setuptool"},
        {"launchAsAdminTool", kAdminStandIn},
        {"firstInstallationPageUrl", site_.Url("/install/")},
        {"analyticParams", "source=test&channel=e2e"},
        {"commandUrlPrefix", site_.Url("/command/")},
        {"targetDir", TargetDir()},
    };
    // An override of a default key replaces it; an empty value removes the key, or leaves it out
    // if it has no default.
    for (const auto& [key, value] : overrides) {
        if (value.empty())
            config.erase(key);
        else
            config[key] = value;
    }
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    // std::map iterates in key order, so the plist always lists its keys alphabetically.
    for (const auto& [key, value] : config)
        xml += "\t<key>" + XmlEscape(key) + "</key>\n\t<string>" + XmlEscape(value) + "</string>\n";
    xml += "</dict>\n</plist>\n";
    WriteFile(dir_ + "/" + kTools + "/installer_config.plist", xml);
}

void AppSandbox::RemoveConfig()
{
    Poco::File(ToolsDir() + "/installer_config.plist").remove();
}

void AppSandbox::UnpackSampleProduct()
{
    Run({"/bin/tar", "-xzf", SampleTesting::SampleProductDir() + "/archive.mac.tar.gz", "-C", TargetDir()});
}

void AppSandbox::MakeSystemctlFail()
{
    WriteRecorder("bin/systemctl", "systemctl",
                  "echo 'Failed to reboot: Interactive authentication required.' >&2\nexit 1\n");
}

void AppSandbox::WriteRecorder(const std::string& relativePath, const std::string& standIn,
                               const std::string& extra) const
{
    WriteScript(dir_ + "/" + relativePath, RecorderScript(RecordPath(standIn)) + extra);
}

std::string AppSandbox::RecordPath(const std::string& standIn) const
{
    return dir_ + "/records/" + standIn;
}

void AppSandbox::Start()
{
    std::map<std::string, std::string> env;
    // An entry without '=' gets an empty value, and a later duplicate name overwrites the earlier
    // one.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string::size_type eq = entry.find('=');
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are dropped to let de_DE
    // decide the language; the rest would lead the app to the real session, display or browser.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY",
                             "XAUTHORITY", "BROWSER"})
        env.erase(name);
    env["DISPLAY"] = Display();
    env["GDK_BACKEND"] = "x11";
    env["LANG"] = "de_DE.UTF-8";
    env["HOME"] = dir_ + "/home";
    env["XDG_RUNTIME_DIR"] = dir_ + "/runtime";
    env["XDG_CONFIG_HOME"] = dir_ + "/config";
    env["XDG_DATA_HOME"] = dir_ + "/data";
    env["XDG_CACHE_HOME"] = dir_ + "/cache";
    env["PATH"] = dir_ + "/bin:" + (env.count("PATH") ? env["PATH"] : "/usr/bin:/bin");
    // No accessibility bus in a test session.
    env["NO_AT_BRIDGE"] = "1";
    std::vector<std::string> words;
    for (const auto& [name, value] : env)
        words.push_back(name + "=" + value);
    pid_ = Spawn({BundleDir() + "/Contents/MacOS/setupapp"}, words, dir_ + "/app.log");
}

bool AppSandbox::Running()
{
    if (pid_ <= 0 || exitStatus_)
        return false;
    int status = 0;
    // WNOHANG keeps this a poll; a reaped child cannot be waited for again, hence the cached
    // status.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = StatusOf(status);
        return false;
    }
    return true;
}

std::optional<int> AppSandbox::WaitForExit()
{
    // If the app is still running when WaitUntil gives up, exitStatus_ is empty and so is the
    // result.
    WaitUntil([this] { return !Running(); });
    return exitStatus_;
}

std::string AppSandbox::Log() const
{
    // Polled from before the app has written its first line.
    if (!Poco::File(dir_ + "/app.log").exists())
        return std::string();
    return ReadFile(dir_ + "/app.log");
}

std::vector<std::string> AppSandbox::LogLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool AppSandbox::WaitForLog(const std::string& text) const
{
    // Re-reads the whole log on every poll, so text split across several writes is still found.
    return WaitUntil([&] { return Log().find(text) != std::string::npos; });
}

std::vector<std::string> AppSandbox::FinishedMainFrameLoads() const
{
    // Only lines that start with the marker count; the rest of the line is taken as the URL.
    const std::string marker = "setupapp: frameUrl = ";
    std::vector<std::string> urls;
    for (const std::string& line : LogLines()) {
        if (line.compare(0, marker.size(), marker) == 0)
            urls.push_back(line.substr(marker.size()));
    }
    return urls;
}

bool AppSandbox::HasRecord(const std::string& standIn) const
{
    return Poco::File(RecordPath(standIn)).exists();
}

std::optional<std::vector<std::string>> AppSandbox::WaitForRecord(const std::string& standIn) const
{
    if (!WaitUntil([&] { return HasRecord(standIn); }))
        return std::nullopt;
    // The record starts with the stand-in's own path.
    std::vector<std::string> words = ReadRecord(RecordPath(standIn));
    if (!words.empty())
        words.erase(words.begin());
    return words;
}

std::string AppSandbox::Screenshot(const std::string& name) const
{
    const std::string dir = QEV_ARTIFACTS_DIR;
    Poco::File(dir).createDirectories();
    const std::string path = dir + "/" + name + ".png";
    // ImageMagick's import captures the root window, so every window on the display is in the
    // picture.
    Run({"/usr/bin/import", "-display", Display(), "-window", "root", path});
    return path;
}

std::string AppSandbox::WindowTree() const
{
    // xwininfo's exit status is ignored; a failure gives whatever it printed on standard output.
    return SampleTesting::RunProcess({"/usr/bin/xwininfo", "-display", Display(), "-root", "-tree"}).out;
}

std::string PageWithScript(const std::string& script, const std::string& body)
{
    // The script runs on the load event, which fires only after every frame in the body has
    // loaded.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
           "<script>window.addEventListener('load', function () {" + script + "});</script></body></html>";
}

}  // namespace AppLinuxTest
