#pragma once

#include <optional>
#include <string>

#include "app/platform/platform.h"

namespace SetupApp {

// What the delegate knows for the life of the process. Everything is empty
// before start-up; start-up fills it in order and stops at the first failure.
struct AppState {
    std::string installationId;                 // random upper-case UUID, one per launch
    std::optional<std::string> agentId;         // config "agentId", else the platform UUID
    std::string preferredLang;                  // "lang=" of the first installation page
    std::optional<Dictionary> appConfig;        // installer_config.plist
    bool openUrlInNewWindow = false;            // the next navigation goes to the default browser
    std::optional<std::string> versionChrome;   // installed browser versions, found at start-up
    std::optional<std::string> versionFireFox;
    std::optional<std::string> versionSafari;
};

// The application delegate: start-up, the page flow, command URLs and their
// handlers. The platform owns the window and the web view and forwards their
// events to the public "platform callbacks" below, all on the main thread.
class AppDelegate {
public:
    explicit AppDelegate(Platform& platform);

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- platform callbacks -------------------------------------------------

    // Runs the start-up sequence; on failure shows "Initialization failed.\n<reason>".
    void applicationDidFinishLaunching();
    // Always true: closing the window ends the application.
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    // Nothing to do; present so that the platform can forward every frame event.
    void didStartProvisionalLoadForFrame(FrameKind frame);
    // A finished load. Only FrameKind::Main loads are looked at; the current
    // URL is read back through Platform::MainFrameUrl().
    void didFinishLoadForFrame(FrameKind frame);
    // Called before every navigation of the web view (requestUrl is the
    // request's URL). Answers Ignore, after opening the URL in the default
    // browser, for the first decision after a new-window request; Use otherwise.
    NavigationPolicy decidePolicyForNavigationAction(const std::string& requestUrl);
    // The page asked for a new window. No window is made: the platform loads
    // the request into its own web view (or asks decidePolicyForNavigationAction
    // about it), and that next decision sends the URL to the default browser.
    void createWebViewWithRequest(const std::string& requestUrl);

    // --- page flow ----------------------------------------------------------

    std::string getFirstInstallationPageUrl();
    // Decodes and runs one command; every failure ends in the error alert
    // "Failed to execute command.\n<reason>". std::nullopt: the URL had no query.
    void executeUrlQuery(const std::optional<std::string>& urlQuery);
    void executeCommandCallback(const Dictionary& command, bool succeeded, const std::string& params);
    void processCallbackUrl(bool succeeded,
                            const std::optional<std::string>& redirectUrl,
                            const std::optional<std::string>& reportUrl,
                            const std::string& action,
                            const std::string& event,
                            const std::string& params);
    std::string formatCallbackUrl(bool succeeded,
                                  const std::string& baseUrl,
                                  const std::string& action,
                                  const std::string& event,
                                  const std::string& params) const;
    void navigateTo(const std::string& url);
    void ensureNavigatedTo(const std::string& url);

    // --- command handlers (argument: the decoded command query) -------------

    void executeInstallCommand(const Dictionary& command);
    void executeUninstallCommand(const Dictionary& command);
    void executeRebootCommand(const Dictionary& command);
    void executeRunFirefoxCommand(const Dictionary& command);
    void executeCancelCommand(const Dictionary& command);
    void executeFinishCommand(const Dictionary& command);
    void executeHideCommand(const Dictionary& command);
    void executeGetStateCommand(const Dictionary& command);
    void executeGetBrowsersCommand(const Dictionary& command);

    // --- derived values (recomputed on every call; may throw AppError) ------

    std::string getAgentId() const;
    // Never fails: any failure gives defaultLang.
    std::string getPreferredLanguage(const std::string& defaultLang) const;
    std::string getTargetDirForAgent(const std::optional<std::string>& agentId) const;
    std::string getToolsDirPath() const;
    std::string getInstallToolPath() const;
    std::string getLaunchAsAdminToolPath() const;
    Dictionary loadAppConfig() const;
    std::string getOsVersion() const;
    std::string getSplashPageUrl() const;

    void showErrorMessage(const std::string& message);
    void showInfoMessage(const std::string& message);

    const AppState& currentState() const { return state; }

private:
    // Config value that must be present (fails with the dictionary message).
    std::string neededConfigString(const std::string& key) const;
    std::optional<std::string> optionalConfigString(const std::string& key) const;
    void logLine(const std::string& line);
    // Starts setuptool through the elevation tool in the background (install
    // family, or uninstall).
    void launchInstallTool(const Dictionary& command, bool uninstall);

    Platform& platform;
    AppState state;
};

}  // namespace SetupApp
