#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/page_server.h"
#include "app/support/temp_files.h"

namespace AppLinuxTest {

// An X server of its own (Xvfb on a free display number) for one test.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& Name() const { return name_; }  // ":<number>"

private:
    pid_t pid_ = -1;
    std::string name_;
};

// One run of the real setupapp bundle: a private copy of the bundle (in a
// folder whose name holds a space), a page server, an X display, a private
// home and runtime folder, and stand-ins that record what they are given:
// the elevation tool (Tools/record_admin), `systemctl` (first on PATH) and
// the default browser (the desktop's handler of http, https and x-qev-test).
class AppSandbox {
public:
    AppSandbox();
    ~AppSandbox();
    AppSandbox(const AppSandbox&) = delete;
    AppSandbox& operator=(const AppSandbox&) = delete;

    PageServer& Site() { return site_; }
    const std::string& Dir() const { return dir_; }
    std::string BundleDir() const;
    std::string ToolsDir() const;
    // The product directory the configuration names (inside Dir()).
    std::string TargetDir() const;
    const std::string& Display() const { return display_.Name(); }

    // installer_config.plist: the defaults of a test run (tools, pages on
    // the site, commandUrlPrefix = Site().Url("/command/"), targetDir =
    // TargetDir()) with `overrides` laid over them; an empty value removes
    // the key.
    void WriteConfig(const std::map<std::string, std::string>& overrides = {});
    void RemoveConfig();
    // Puts the packed sample product into TargetDir().
    void UnpackSampleProduct();
    // The stand-in systemctl fails (message on stderr, exit status 1).
    void MakeSystemctlFail();

    void Start();
    bool Running();
    // Waits for the app to end; its exit status (128 + signal when killed).
    std::optional<int> WaitForExit();
    // Everything the app wrote on standard error so far.
    std::string Log() const;
    std::vector<std::string> LogLines() const;
    // Waits until a log line contains `text`.
    bool WaitForLog(const std::string& text) const;
    // The URLs of the finished main-frame loads, in order ("frameUrl = ..." lines).
    std::vector<std::string> FinishedMainFrameLoads() const;

    // The arguments a stand-in received (waits for its record to appear).
    std::optional<std::vector<std::string>> WaitForRecord(const std::string& standIn) const;
    bool HasRecord(const std::string& standIn) const;

    // The whole X screen as a PNG under the build's artifacts folder.
    std::string Screenshot(const std::string& name) const;
    // The names of the X windows on the display (xwininfo -tree).
    std::string WindowTree() const;

private:
    std::string RecordPath(const std::string& standIn) const;
    // A bash stand-in at `relativePath` (in Dir()) that records its arguments.
    void WriteRecorder(const std::string& relativePath, const std::string& standIn,
                       const std::string& extra = "") const;

    XvfbDisplay display_;
    PageServer site_;
    SetupApp::Testing::TempDir temp_;
    std::string dir_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

// An HTML page that runs `script` once it has loaded.
std::string PageWithScript(const std::string& script, const std::string& body = "");

}  // namespace AppLinuxTest
