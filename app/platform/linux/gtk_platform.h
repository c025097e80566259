#pragma once

#include <memory>
#include <string>

#include "app/platform/platform.h"

namespace SetupApp {
class AppDelegate;
}

namespace SetupApp::Linux {

// The bundle directory (".../setupapp.app") of the running executable, found
// from /proc/self/exe (".../setupapp.app/Contents/MacOS/setupapp").
std::string BundlePathOfRunningExecutable();

// The Linux platform: one GTK 3 window holding one WebKitGTK web view, and
// the machine lookups of system_info.h. Call gtk_init before making one.
class GtkPlatform : public Platform {
public:
    explicit GtkPlatform(std::string bundlePath);
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    // Builds the window, starts `delegate` once the event loop runs, and runs
    // the loop until the application ends. Returns the process exit status.
    int Run(AppDelegate& delegate);

    void LoadUrlInMainFrame(const std::string& url) override;
    std::string MainFrameUrl() const override;
    void ShowAlert(AlertStyle style, const std::string& title, const std::string& message) override;
    std::string BundlePath() const override;
    Dictionary BundleInfoDictionary() const override;
    std::optional<Dictionary> ReadPropertyListFile(const std::string& path) const override;
    std::optional<std::string> PlatformUuid() const override;
    std::vector<LocalAccount> LocalAccounts() const override;
    std::string OsVersion() const override;
    std::vector<std::string> PreferredLanguages() const override;
    std::optional<std::string> FindBrowserVersion(Browser browser) const override;
    std::string FirefoxExecutablePath() const override;
    void OpenInDefaultBrowser(const std::string& url) override;
    std::optional<std::string> RequestRestart() override;
    void MiniaturizeWindow() override;
    void TerminateNow() override;
    void TerminateOnNextTurn() override;
    void LogLine(const std::string& line) override;

    struct Window;  // the GTK and WebKit objects and their signal handlers

private:
    std::string bundlePath_;
    std::unique_ptr<Window> window_;
};

}  // namespace SetupApp::Linux
