/*
 * Drives a setup window whose web page steers the installation. Start-up gathers an installation
 * id, the bundled config, the agent id, the language and the browser versions into state, then
 * loads a local splash page. When the splash page has loaded, the first installation page is
 * loaded with those values in its query. Later main-frame loads whose URL starts with the
 * configured command prefix are decoded into a dictionary and dispatched through the command table
 * by their "command" word. Handlers start setup tools, restart, hide or quit, and most answer the
 * page by navigating to its callback URL with the result appended.
 */
#include "app/core/app_delegate.h"

#include <Poco/String.h>
#include <Poco/UUIDGenerator.h>

#include <exception>
#include <vector>

#include "app/core/installed_product_info.h"
#include "app/core/process_launch.h"
#include "app/core/system_lookups.h"
#include "app/core/url_text.h"

namespace SetupApp {

namespace {

// Relative to the bundle path; the config file, the splash page and both tools are looked up in
// this directory.
const char* const kToolsDir = "Contents/MacOS/Tools";
const char* const kConfigFileName = "installer_config.plist";
const char* const kSplashFileName = "splash.html";
const char* const kDefaultTargetDirPrefix = "/usr/local/etc/qev-";
const char* const kDefaultLanguage = "en";
const char* const kEventFinished = "finished";
// Room for the version text reported by getstate including its terminating null, so at most 31
// characters fit.
const std::size_t kVersionBufferSize = 32;

using Handler = void (AppDelegate::*)(const Dictionary&);

// One row of the dispatch table: a command word and the member handler that runs it.
struct CommandEntry {
    const char* word;
    Handler handler;
};

// Searched in order, case-insensitively, by executeUrlQuery; install, upgrade and repair share one
// handler, which passes the page's own word on to the tool.
const CommandEntry kCommands[] = {
    {"install", &AppDelegate::executeInstallCommand},
    {"upgrade", &AppDelegate::executeInstallCommand},
    {"repair", &AppDelegate::executeInstallCommand},
    {"uninstall", &AppDelegate::executeUninstallCommand},
    {"reboot", &AppDelegate::executeRebootCommand},
    {"runfirefox", &AppDelegate::executeRunFirefoxCommand},
    {"cancel", &AppDelegate::executeCancelCommand},
    {"finish", &AppDelegate::executeFinishCommand},
    {"hide", &AppDelegate::executeHideCommand},
    {"getstate", &AppDelegate::executeGetStateCommand},
    {"getbrowsers", &AppDelegate::executeGetBrowsersCommand},
};

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal and never matches; an empty prefix matches
    // every text.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string NewInstallationId()
{
    // Upper-cased random UUID, made once per launch and sent as pid with every tool run and
    // callback.
    return Poco::toUpper(Poco::UUIDGenerator().createRandom().toString());
}

std::string DescribeCurrentException()
{
    // Rethrows the exception in flight, so this must be called only from inside a catch handler;
    // outside one, the bare throw ends the program through std::terminate.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace

AppDelegate::AppDelegate(Platform& platform) : platform(platform) {}

// --- platform callbacks -----------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    try {
        // Order matters: the config loads before getAgentId and getPreferredLanguage, which read
        // it first; if it fails, the fields below stay empty and only the alert follows.
        state.installationId = NewInstallationId();
        state.appConfig = loadAppConfig();
        state.agentId = getAgentId();
        state.preferredLang = getPreferredLanguage(kDefaultLanguage);
        state.versionChrome = platform.FindBrowserVersion(Browser::Chrome);
        state.versionFireFox = platform.FindBrowserVersion(Browser::Firefox);
        state.versionSafari = platform.FindBrowserVersion(Browser::Safari);
        state.openUrlInNewWindow = false;
        // The web view's own settings (close with the window, update while
        // off screen, delegates) are made by the platform when it builds it.
        const std::string splashUrl = getSplashPageUrl();
        logLine("Natigating to splash page (url = '" + splashUrl + "')...");
        navigateTo(splashUrl);
    } catch (...) {
        showErrorMessage("Initialization failed.\n" + DescribeCurrentException());
    }
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return true;
}

void AppDelegate::didStartProvisionalLoadForFrame(FrameKind) {}

void AppDelegate::didFinishLoadForFrame(FrameKind frame)
{
    // Subframe loads are ignored; only the main frame drives the page flow.
    if (frame != FrameKind::Main)
        return;
    // Command failures are handled inside executeUrlQuery; what reaches this
    // guard is a missing configuration or bundle value, which the page cannot
    // fix either: the user is told, and the window stays where it is.
    try {
        const std::string url = platform.MainFrameUrl();
        logLine("frameUrl = " + url);
        // The splash check comes first; once the splash page has loaded, it hands over to the
        // first installation page.
        if (StartsWith(url, getSplashPageUrl())) {
            logLine("Navigated to splash page. Begin navigating to installation page...");
            navigateTo(getFirstInstallationPageUrl());
        } else if (StartsWith(url, neededConfigString("commandUrlPrefix"))) {
            // Loading a command URL runs the command; UrlQuery gives std::nullopt for a URL
            // without a query, which executeUrlQuery reports as an error.
            executeUrlQuery(UrlQuery(url));
        }
    } catch (...) {
        const std::string reason = DescribeCurrentException();
        logLine("Failed to handle the loaded page: " + reason);
        showErrorMessage(reason);
    }
}

NavigationPolicy AppDelegate::decidePolicyForNavigationAction(const std::string& requestUrl)
{
    // One-shot flag, read and cleared together, so only the first decision after
    // createWebViewWithRequest goes to the default browser.
    const bool toDefaultBrowser = state.openUrlInNewWindow;
    state.openUrlInNewWindow = false;
    if (!toDefaultBrowser)
        return NavigationPolicy::Use;
    platform.OpenInDefaultBrowser(requestUrl);
    return NavigationPolicy::Ignore;
}

void AppDelegate::createWebViewWithRequest(const std::string&)
{
    state.openUrlInNewWindow = true;
}

// --- page flow --------------------------------------------------------------

std::string AppDelegate::getFirstInstallationPageUrl()
{
    const std::string base = neededConfigString("firstInstallationPageUrl");
    const std::string analytic = neededConfigString("analyticParams");
    const std::string version = GetStringFromDict(platform.BundleInfoDictionary(), "CFBundleVersion");
    const std::string os = EscapeUrlText(getOsVersion());

    // The config's analytic parameters are appended as they are, after a final ampersand; a
    // missing agent id gives an empty agentId value.
    std::string url = base + "?agentId=" + state.agentId.value_or("") + "&version=" + version + "&os=" + os +
                      "&lang=" + state.preferredLang + "&" + analytic;
    try {
        // Each account adds account[<uuid>]=<name>; a failure to list them only logs.
        for (const auto& [uuid, name] : GetLocalUsers(platform))
            url += "&account[" + uuid + "]=" + name;
    } catch (const std::exception& e) {
        // The accounts are a courtesy to the page; it loads without them.
        logLine(e.what());
    }
    // The whole text, account pairs included, goes through EscapeUrlText once more before loading.
    return EscapeUrlText(url);
}

void AppDelegate::executeUrlQuery(const std::optional<std::string>& urlQuery)
{
    try {
        // A URL without a query cannot name a command.
        if (!urlQuery)
            throw AppError(AppError::Kind::InvalidArgument, "Invalid argument (urlQuery is nil).");
        const Dictionary command = UrlQueryToDictionary(urlQuery);
        // A query with no command key throws here, which also ends in the alert below.
        const std::string word = GetStringFromDict(command, "command");
        // The first match runs and ends the search, so a repeated word would never reach a later
        // row; an unknown word falls through to the error.
        for (const CommandEntry& entry : kCommands) {
            if (Poco::icompare(word, std::string(entry.word)) == 0) {
                (this->*entry.handler)(command);
                return;
            }
        }
        throw AppError(AppError::Kind::Generic, "Unsupported command (command = '" + word + "').");
    } catch (...) {
        showErrorMessage("Failed to execute command.\n" + DescribeCurrentException());
    }
}

void AppDelegate::executeCommandCallback(const Dictionary& command, bool succeeded, const std::string& params)
{
    // Either key may be absent, but processCallbackUrl needs at least one of them.
    const std::optional<std::string> redirectUrl = FindStringInDict(command, "callbackUrl");
    const std::optional<std::string> reportUrl = FindStringInDict(command, "reportUrl");
    const std::string action = GetStringFromDict(command, "command");
    processCallbackUrl(succeeded, redirectUrl, reportUrl, action, kEventFinished, params);
}

void AppDelegate::processCallbackUrl(bool succeeded,
                                     const std::optional<std::string>& redirectUrl,
                                     const std::optional<std::string>& reportUrl,
                                     const std::string& action,
                                     const std::string& event,
                                     const std::string& params)
{
    // With neither URL there is nowhere to send the result; the throw reaches the caller's catch,
    // which for a command is executeUrlQuery.
    if (!redirectUrl && !reportUrl)
        throw AppError(AppError::Kind::InvalidArgument, "processCallbackUrl: Invalid argument.");
    // The redirect URL wins when both are given; the report URL is used only when it is the sole
    // one, and then the formatted URL is shown in an alert instead of being loaded.
    const std::string url = formatCallbackUrl(succeeded, redirectUrl ? *redirectUrl : *reportUrl, action, event, params);
    if (redirectUrl)
        ensureNavigatedTo(url);
    else
        showErrorMessage("Failed to report to url: '" + url + "'");
}

std::string AppDelegate::formatCallbackUrl(bool succeeded,
                                           const std::string& baseUrl,
                                           const std::string& action,
                                           const std::string& event,
                                           const std::string& params) const
{
    const char* separator = UrlQuery(baseUrl) ? "&" : "?";
    return baseUrl + separator + "pid=" + state.installationId + "&agentId=" + state.agentId.value_or("") +
           "&action=" + action + "&event=" + event + "&result=" + (succeeded ? "success" : "failed") + "&" +
           params;
}

void AppDelegate::navigateTo(const std::string& url)
{
    platform.LoadUrlInMainFrame(url);
}

void AppDelegate::ensureNavigatedTo(const std::string& url)
{
    // Compared in absolute form, so a relative callback URL naming the page already shown does not
    // reload it.
    const std::string target = AbsoluteUrlString(url);
    if (target != platform.MainFrameUrl())
        navigateTo(target);
}

// --- command handlers -------------------------------------------------------

void AppDelegate::executeInstallCommand(const Dictionary& command)
{
    launchInstallTool(command, false);
}

void AppDelegate::executeUninstallCommand(const Dictionary& command)
{
    launchInstallTool(command, true);
}

void AppDelegate::launchInstallTool(const Dictionary& command, bool uninstall)
{
    // These throw before anything starts when the agent id, the target dir, a tool name or a
    // required command key is missing; the error reaches executeUrlQuery.
    const std::string targetDir = getTargetDirForAgent(state.agentId);
    const std::string adminTool = getLaunchAsAdminToolPath();
    const std::string installTool = getInstallToolPath();
    // The word the page used, in its own letter case; it matched a command
    // word, so it holds letters only.
    const std::string commandWord = uninstall ? "uninstall" : GetStringFromDict(command, "command");

    // Argument order: the elevation tool, then the install tool and its key=value words; uninstall
    // omits the two download URLs, but every run needs reportUrl.
    std::vector<std::string> words = {adminTool,
                                      installTool,
                                      "command=" + commandWord,
                                      "pid=" + state.installationId,
                                      "agentId=" + state.agentId.value_or(""),
                                      "targetDir=" + targetDir};
    if (!uninstall) {
        words.push_back("configTemplateUrl=" + EscapeUrlText(GetStringFromDict(command, "configTemplateUrl")));
        words.push_back("installerUrl=" + EscapeUrlText(GetStringFromDict(command, "installerUrl")));
    }
    words.push_back("reportUrl=" + EscapeUrlText(GetStringFromDict(command, "reportUrl")));

    // The system shell starts bash in the background and returns at once.
    // Quoted twice, once for each shell, so every word arrives unchanged.
    const std::string commandLine = "/bin/bash -c " + QuoteShellWord(QuoteShellWords(words)) + " &";
    // Because the line ends in &, the shell returns once bash is started, so ExecuteScript's
    // status check covers only that start and not the tool's outcome; no callback is sent from
    // here.
    ExecuteScript(commandLine.c_str());
}

void AppDelegate::executeRebootCommand(const Dictionary&)
{
    // RequestRestart returns error text on failure; on success the app quits at once.
    const std::optional<std::string> error = platform.RequestRestart();
    if (error)
        showErrorMessage("Reboot failed.\n" + *error);
    else
        platform.TerminateNow();
}

void AppDelegate::executeRunFirefoxCommand(const Dictionary&)
{
    // Started detached with an empty environment; nothing is reported back to the page.
    RunProcess(platform.FirefoxExecutablePath().c_str());
}

void AppDelegate::executeCancelCommand(const Dictionary& command)
{
    // Cancel only reports success to the callback; nothing else is undone here.
    executeCommandCallback(command, true, "");
}

void AppDelegate::executeFinishCommand(const Dictionary& command)
{
    // Termination is requested before the callback is sent; the callback still runs in this call.
    platform.TerminateOnNextTurn();
    executeCommandCallback(command, true, "");
}

void AppDelegate::executeHideCommand(const Dictionary& command)
{
    platform.MiniaturizeWindow();
    executeCommandCallback(command, true, "");
}

void AppDelegate::executeGetStateCommand(const Dictionary& command)
{
    const std::string installTool = getInstallToolPath();
    const std::string targetDir = getTargetDirForAgent(state.agentId);
    // Stay 0 and empty when the query fails.
    int installed = 0;
    char version[kVersionBufferSize] = {};
    // A missing agent id is passed as null, which makes GetInstalledProductInfo fail with -1.
    const int result = GetInstalledProductInfo(installTool.c_str(),
                                               state.agentId ? state.agentId->c_str() : nullptr,
                                               targetDir.c_str(),
                                               &installed,
                                               version,
                                               sizeof(version),
                                               [this](const std::string& line) { logLine(line); });
    std::string params = "productState=NotInstalled";
    // Any non-zero result, including the pipeline's own status, is reported as NotInstalled
    // without a version, and the callback still says success. Example: installed 1 and version 2.3
    // give productState=Installed&version=2.3.
    if (result == 0)
        params = std::string("productState=") + (installed != 0 ? "Installed" : "NotInstalled") +
                 "&version=" + version;
    executeCommandCallback(command, true, params);
}

void AppDelegate::executeGetBrowsersCommand(const Dictionary& command)
{
    const std::pair<const char*, const std::optional<std::string>*> browsers[] = {
        {"chrome", &state.versionChrome},
        {"firefox", &state.versionFireFox},
        {"safari", &state.versionSafari},
    };
    // Only the browsers found are numbered, so indices stay consecutive. Example: no Chrome,
    // Firefox 120 and Safari 17 give type[0]=firefox&version[0]=120&type[1]=safari&version[1]=17&.
    int index = -1;
    std::string text;
    for (const auto& [name, version] : browsers) {
        if (!*version)
            continue;
        ++index;
        const std::string i = std::to_string(index);
        text += "type[" + i + "]=" + name + "&version[" + i + "]=" + **version + "&";
    }
    // When no browser is found, the page still gets both keys, with empty brackets and empty
    // values.
    executeCommandCallback(command, true, index < 0 ? "type[]=&version[]=&" : text);
}

// --- derived values ---------------------------------------------------------

std::string AppDelegate::getAgentId() const
{
    // A configured id overrides the platform UUID; before the config loads, the platform UUID is
    // used.
    if (std::optional<std::string> configured = optionalConfigString("agentId"))
        return *configured;
    return GetPlatformUuid(platform);
}

std::string AppDelegate::getPreferredLanguage(const std::string& defaultLang) const
{
    try {
        // Config lang first, then the system's first preferred language, then defaultLang; an
        // exception from either lookup falls through to the default.
        if (std::optional<std::string> configured = optionalConfigString("lang"))
            return *configured;
        const std::vector<std::string> languages = platform.PreferredLanguages();
        if (!languages.empty())
            return languages.front();
    } catch (...) {
    }
    return defaultLang;
}

std::string AppDelegate::getTargetDirForAgent(const std::optional<std::string>& agentId) const
{
    // A configured target dir wins even without an agent id. Example: agent id ABC and no
    // targetDir key give kDefaultTargetDirPrefix followed by ABC.
    if (std::optional<std::string> configured = optionalConfigString("targetDir"))
        return *configured;
    if (!agentId)
        throw AppError(AppError::Kind::InvalidArgument, "Failed to get target dir (agentId is nil).");
    return kDefaultTargetDirPrefix + *agentId;
}

std::string AppDelegate::getToolsDirPath() const
{
    return platform.BundlePath() + "/" + kToolsDir;
}

std::string AppDelegate::getInstallToolPath() const
{
    return getToolsDirPath() + "/" + neededConfigString("installTool");
}

std::string AppDelegate::getLaunchAsAdminToolPath() const
{
    return getToolsDirPath() + "/" + neededConfigString("launchAsAdminTool");
}

Dictionary AppDelegate::loadAppConfig() const
{
    const std::string path = getToolsDirPath() + "/" + kConfigFileName;
    std::optional<Dictionary> config = platform.ReadPropertyListFile(path);
    // A missing or unreadable file throws; start-up then stops with the initialization alert.
    if (!config)
        throw AppError(AppError::Kind::Generic, "Failed to load app config from the '" + path + "' file.");
    return *config;
}

std::string AppDelegate::getOsVersion() const
{
    return platform.OsVersion();
}

std::string AppDelegate::getSplashPageUrl() const
{
    // didFinishLoadForFrame matches main-frame loads against this same escaped text by prefix.
    return EscapeUrlText("file://" + getToolsDirPath() + "/" + kSplashFileName);
}

void AppDelegate::showErrorMessage(const std::string& message)
{
    platform.ShowAlert(AlertStyle::Critical, "Error", message);
}

void AppDelegate::showInfoMessage(const std::string& message)
{
    platform.ShowAlert(AlertStyle::Informational, "Info", message);
}

// --- helpers ----------------------------------------------------------------

std::string AppDelegate::neededConfigString(const std::string& key) const
{
    // Throws InvalidArgument while no config is loaded, and Generic when the key is absent.
    return GetStringFromDict(state.appConfig, key);
}

std::optional<std::string> AppDelegate::optionalConfigString(const std::string& key) const
{
    // Before start-up loads the config, every optional value reads as absent.
    if (!state.appConfig)
        return std::nullopt;
    return FindStringInDict(*state.appConfig, key);
}

void AppDelegate::logLine(const std::string& line)
{
    platform.LogLine(line);
}

}  // namespace SetupApp
