/*
 * Implements the fake platform's overrides. Query methods return the fields a test set. Action
 * methods append to a record vector or bump a counter, so a test can later inspect what the core
 * asked for and in what order.
 */
#include "app/support/fake_platform.h"

namespace SetupApp::Testing {

void FakePlatform::LoadUrlInMainFrame(const std::string& url)
{
    loadedUrls.push_back(url);
}

std::string FakePlatform::MainFrameUrl() const
{
    return mainFrameUrl;
}

void FakePlatform::ShowAlert(AlertStyle style, const std::string& title, const std::string& message)
{
    alerts.push_back({style, title, message});
}

std::string FakePlatform::BundlePath() const
{
    return bundlePath;
}

Dictionary FakePlatform::BundleInfoDictionary() const
{
    return bundleInfo;
}

std::optional<Dictionary> FakePlatform::ReadPropertyListFile(const std::string& path) const
{
    // The path is recorded even when no file is found, so a test can check which plist reads were
    // attempted.
    readPlistPaths.push_back(path);
    const auto found = plistFiles.find(path);
    if (found == plistFiles.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> FakePlatform::PlatformUuid() const
{
    // Counted on every call, including when platformUuid is empty.
    ++platformUuidReads;
    return platformUuid;
}

std::vector<LocalAccount> FakePlatform::LocalAccounts() const
{
    // Setting accountsFailure makes the lookup throw std::runtime_error with that text, standing
    // in for a failing account query.
    if (accountsFailure)
        throw std::runtime_error(*accountsFailure);
    return accounts;
}

std::string FakePlatform::OsVersion() const
{
    return osVersion;
}

std::vector<std::string> FakePlatform::PreferredLanguages() const
{
    if (languagesFail)
        throw std::runtime_error("no language preference");
    return languages;
}

std::optional<std::string> FakePlatform::FindBrowserVersion(Browser browser) const
{
    const auto found = browsers.find(browser);
    if (found == browsers.end())
        return std::nullopt;
    return found->second;
}

std::string FakePlatform::FirefoxExecutablePath() const
{
    return firefoxPath;
}

void FakePlatform::OpenInDefaultBrowser(const std::string& url)
{
    openedUrls.push_back(url);
}

std::optional<std::string> FakePlatform::RequestRestart()
{
    ++restartRequests;
    // Each call is counted, and restartError is returned unchanged, so leaving it empty reports no
    // error to the caller.
    return restartError;
}

void FakePlatform::MiniaturizeWindow()
{
    ++miniaturizeCalls;
}

void FakePlatform::TerminateNow()
{
    ++terminateNowCalls;
}

void FakePlatform::TerminateOnNextTurn()
{
    ++terminateNextTurnCalls;
}

void FakePlatform::LogLine(const std::string& line)
{
    logLines.push_back(line);
}

}  // namespace SetupApp::Testing
