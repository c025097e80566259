/*
 * Declares the fake Platform used by the core tests. Its public fields come in two groups. Answers
 * are filled by a test before it calls into the core. Records are appended to or counted by the
 * overrides, so the test can assert on them afterwards. The records touched by const queries are
 * mutable, so reading a plist or the UUID still leaves a trace.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/platform.h"

namespace SetupApp::Testing {

// A platform that records what the core asks of it and answers from plain
// fields that a test sets up.
class FakePlatform : public Platform {
public:
    // One ShowAlert call; alerts keeps them in the order they arrived.
    struct Alert {
        AlertStyle style;
        std::string title;
        std::string message;
    };

    // --- answers ---
    std::string bundlePath;
    Dictionary bundleInfo;
    std::map<std::string, Dictionary> plistFiles;  // path -> top-level dictionary
    // Non-empty by default, so the core sees a platform UUID unless a test resets it.
    std::optional<std::string> platformUuid = "11111111-2222-3333-4444-555555555555";
    std::vector<LocalAccount> accounts;
    std::optional<std::string> accountsFailure;  // LocalAccounts() throws with this text
    std::string osVersion = "Mac OS Version 10.15.7 (Build 19H2)";
    std::vector<std::string> languages;
    // When true, PreferredLanguages throws instead of returning languages.
    bool languagesFail = false;
    std::map<Browser, std::string> browsers;
    std::string firefoxPath = "/nonexistent/firefox";
    std::optional<std::string> restartError;

    // --- records ---
    std::string mainFrameUrl;
    std::vector<std::string> loadedUrls;
    std::vector<Alert> alerts;
    std::vector<std::string> logLines;
    std::vector<std::string> openedUrls;
    mutable std::vector<std::string> readPlistPaths;
    mutable int platformUuidReads = 0;
    int restartRequests = 0;
    int miniaturizeCalls = 0;
    int terminateNowCalls = 0;
    int terminateNextTurnCalls = 0;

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
};

}  // namespace SetupApp::Testing
