/*
 * Drives AppDelegate through AppFixture's fake platform to pin launch behaviour: reading the
 * config plist, creating an installation id on each launch, choosing agent id, language and target
 * directory with their fallbacks, and loading the splash page. AppPageFlow launches once in SetUp
 * and then feeds frame-load and navigation events. Results are read from the fake's recorded
 * alerts, URLs and log lines and from the delegate's current state, so each Start() or relaunch
 * must come before the events it observes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/support/app_fixture.h"

namespace SetupApp {
namespace {

using Testing::AppFixture;
using Testing::EncodeQueryValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

class AppStartup : public AppFixture {
protected:
    // Expected splash URL: the fixture directory as a file URL plus a bundle directory whose name
    // keeps its quotes and $HOME literally, with other characters percent-encoded.
    std::string SplashUrl() const
    {
        return "file://" + dir.Path() +
               "/Installer%20'App'%20$HOME%20%60id%60%20%5C%20bundle/Contents/MacOS/Tools/splash.html";
    }
};

TEST_F(AppStartup, WithEveryKeyLoadsTheSplashPage)
{
    platform.browsers = {{Browser::Safari, "17.1"}};
    Start();

    EXPECT_THAT(platform.alerts, IsEmpty());
    EXPECT_THAT(platform.readPlistPaths, ElementsAre(configPath));
    // Version-4 UUID form in upper-case hex: the third group starts with 4 and the fourth with 8,
    // 9, A or B.
    EXPECT_THAT(State().installationId, MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    EXPECT_EQ(State().agentId, "agent-7");
    // The configured agentId is used as is, so the platform UUID is never read.
    EXPECT_EQ(platform.platformUuidReads, 0);
    EXPECT_EQ(State().preferredLang, "fr");
    EXPECT_EQ(State().versionChrome, std::nullopt);
    EXPECT_EQ(State().versionFireFox, std::nullopt);
    EXPECT_EQ(State().versionSafari, "17.1");
    EXPECT_FALSE(State().openUrlInNewWindow);
    EXPECT_THAT(platform.loadedUrls, ElementsAre(SplashUrl()));
    EXPECT_THAT(platform.logLines, ElementsAre("Natigating to splash page (url = '" + SplashUrl() + "')..."));
}

TEST_F(AppStartup, WithoutOptionalKeysUsesPlatformUuidAndPreferredLanguage)
{
    // With these keys gone, the agent id falls back to the platform UUID, the language to the
    // first system preference, and the target directory to one derived from the agent id.
    config.erase("agentId");
    config.erase("lang");
    config.erase("targetDir");
    platform.platformUuid = "A1B2C3D4-0000-1111-2222-333344445555";
    platform.languages = {"de-DE", "en"};
    Start();

    EXPECT_THAT(platform.alerts, IsEmpty());
    EXPECT_EQ(State().agentId, "A1B2C3D4-0000-1111-2222-333344445555");
    EXPECT_EQ(State().preferredLang, "de-DE");
    EXPECT_EQ(delegate->getTargetDirForAgent(State().agentId), "/usr/local/etc/qev-A1B2C3D4-0000-1111-2222-333344445555");
    EXPECT_THAT(platform.loadedUrls, ElementsAre(SplashUrl()));
}

TEST_F(AppStartup, LanguageFallsBackToEnglish)
{
    config.erase("lang");
    Start();
    EXPECT_EQ(State().preferredLang, "en");  // empty preference list

    // When the system language lookup fails, getPreferredLanguage returns the fallback it is
    // given.
    platform.languagesFail = true;
    EXPECT_EQ(delegate->getPreferredLanguage("en"), "en");
}

TEST_F(AppStartup, ConfiguredTargetDirWinsWhateverTheAgent)
{
    Start();
    // A configured targetDir is returned for any agent id, even none.
    EXPECT_EQ(delegate->getTargetDirForAgent(std::string("other")), dir / "product 'dir'");
    EXPECT_EQ(delegate->getTargetDirForAgent(std::nullopt), dir / "product 'dir'");
}

TEST_F(AppStartup, NoTargetDirAndNoAgentIdFails)
{
    config.erase("targetDir");
    Start();
    try {
        delegate->getTargetDirForAgent(std::nullopt);
        // Reached only if the call did not throw, so a missing exception fails the test.
        FAIL() << "no failure";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::InvalidArgument);
        EXPECT_STREQ(e.what(), "Failed to get target dir (agentId is nil).");
    }
}

TEST_F(AppStartup, MissingConfigurationStopsWithTheReason)
{
    // Called directly instead of through Start(); the expected alert shows the config file then
    // fails to load.
    delegate->applicationDidFinishLaunching();

    EXPECT_THAT(AlertMessages(),
                ElementsAre("Initialization failed.\nFailed to load app config from the '" + configPath + "' file."));
    EXPECT_THAT(platform.loadedUrls, IsEmpty());
    EXPECT_FALSE(State().installationId.empty());  // set before the failing step
    EXPECT_EQ(State().agentId, std::nullopt);
    EXPECT_EQ(State().appConfig, std::nullopt);
}

TEST_F(AppStartup, EveryLaunchHasItsOwnInstallationId)
{
    Start();
    // The copy gives the second delegate the same config and fakes, so a differing id shows it is
    // made on each launch.
    Testing::FakePlatform secondPlatform = platform;
    AppDelegate second(secondPlatform);
    second.applicationDidFinishLaunching();
    EXPECT_NE(second.currentState().installationId, State().installationId);
}

TEST_F(AppStartup, ClosingTheWindowEndsTheApplication)
{
    EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

// --- page flow ---

class AppPageFlow : public AppStartup {
protected:
    void SetUp() override
    {
        // The page URL lists only the first two accounts, the one without a full name by its short
        // name; the third, with its second flag set, is left out.
        platform.accounts = {
            {true, false, "UUID-1", "Ann Smith", "ann"},
            {true, false, "UUID-2", std::nullopt, "bob"},
            {true, true, "UUID-3", "Hidden", "_hidden"},
        };
        Start();
        // Launch output is cleared so each test sees only what its own events cause.
        platform.loadedUrls.clear();
        platform.logLines.clear();
    }

    // The configured base URL plus agent id, bundle version, OS string, language and utm fields;
    // the OS value is percent-encoded twice, so its percent signs appear as %25. Account pairs, if
    // any, follow.
    const std::string kFirstPage =
        "http://127.0.0.1:8080/install?agentId=agent-7&version=2256.4430"
        "&os=Mac%2520OS%2520Version%252010.15.7%2520(Build%252019H2)&lang=fr&utm_source=app&utm_medium=mac";
};

TEST_F(AppPageFlow, SplashLoadedLeadsToTheFirstInstallationPageWithAccounts)
{
    FinishMainLoad(SplashUrl());

    EXPECT_THAT(platform.loadedUrls,
                ElementsAre(kFirstPage + "&account%5BUUID-1%5D=Ann%20Smith&account%5BUUID-2%5D=bob"));
    EXPECT_THAT(platform.logLines,
                ElementsAre("frameUrl = " + SplashUrl(),
                            "Navigated to splash page. Begin navigating to installation page..."));
    EXPECT_THAT(platform.alerts, IsEmpty());
}

TEST_F(AppPageFlow, AccountLookupFailureOnlyDropsTheAccounts)
{
    // A failing account lookup raises no alert: the page loads without accounts, as with the empty
    // list below.
    platform.accountsFailure = "Cannot get authority.";
    FinishMainLoad(SplashUrl());
    EXPECT_THAT(platform.loadedUrls, ElementsAre(kFirstPage));
    EXPECT_THAT(platform.alerts, IsEmpty());

    platform.accountsFailure.reset();
    platform.accounts.clear();
    platform.loadedUrls.clear();
    FinishMainLoad(SplashUrl());
    EXPECT_THAT(platform.loadedUrls, ElementsAre(kFirstPage));
}

TEST_F(AppPageFlow, QuestionMarkIsWrittenEvenAfterAQueryInTheBase)
{
    platform.accounts.clear();
    // The app is relaunched so the new base URL is read; the query is joined with '?' whatever the
    // base already holds.
    platform.plistFiles[configPath]["firstInstallationPageUrl"] = "http://127.0.0.1:8080/install?site=1";
    delegate->applicationDidFinishLaunching();
    platform.loadedUrls.clear();
    FinishMainLoad(SplashUrl());
    ASSERT_EQ(platform.loadedUrls.size(), 1u);
    EXPECT_THAT(platform.loadedUrls[0], ::testing::StartsWith("http://127.0.0.1:8080/install?site=1?agentId=agent-7&"));
}

TEST_F(AppPageFlow, MissingBundleVersionOrCommandPrefixIsShown)
{
    platform.bundleInfo.erase("CFBundleVersion");
    FinishMainLoad(SplashUrl());
    EXPECT_THAT(platform.loadedUrls, IsEmpty());

    platform.plistFiles[configPath].erase("commandUrlPrefix");
    // After a relaunch without commandUrlPrefix, finishing a non-splash page alerts too; alerts
    // from both steps accumulate in order.
    delegate->applicationDidFinishLaunching();
    platform.loadedUrls.clear();
    FinishMainLoad("http://127.0.0.1:8080/some/page");
    EXPECT_THAT(platform.loadedUrls, IsEmpty());

    EXPECT_THAT(AlertMessages(),
                ElementsAre("Failed to get 'CFBundleVersion' string from dictionary (string is not found).",
                            "Failed to get 'commandUrlPrefix' string from dictionary (string is not found)."));
}

TEST_F(AppPageFlow, SubFramesAndOtherPagesAreNotLookedAt)
{
    // The main frame shows a hide command URL, but only a sub-frame finishes, so no command runs.
    platform.mainFrameUrl = std::string(kCommandPrefix) + "?command=hide&callbackUrl=" + EncodeQueryValue(kCallbackBase);
    delegate->didStartProvisionalLoadForFrame(FrameKind::Main);
    delegate->didFinishLoadForFrame(FrameKind::Sub);
    EXPECT_EQ(platform.miniaturizeCalls, 0);

    // A URL outside the command prefix is not parsed even though it carries command=hide.
    FinishMainLoad("http://127.0.0.1:8080/elsewhere?command=hide&callbackUrl=" + EncodeQueryValue(kCallbackBase));
    EXPECT_EQ(platform.miniaturizeCalls, 0);
    EXPECT_THAT(platform.loadedUrls, IsEmpty());
    EXPECT_THAT(platform.alerts, IsEmpty());
}

TEST_F(AppPageFlow, ANewWindowRequestSendsExactlyTheNextNavigationToTheDefaultBrowser)
{
    EXPECT_EQ(delegate->decidePolicyForNavigationAction("http://127.0.0.1:8080/a"), NavigationPolicy::Use);

    // Marks only the next navigation: it is ignored in the web view and opened in the default
    // browser, while the one after it loads normally.
    delegate->createWebViewWithRequest("http://127.0.0.1:8080/help");
    EXPECT_EQ(delegate->decidePolicyForNavigationAction("http://127.0.0.1:8080/help"), NavigationPolicy::Ignore);
    EXPECT_EQ(delegate->decidePolicyForNavigationAction("http://127.0.0.1:8080/command?command=hide"),
              NavigationPolicy::Use);

    EXPECT_THAT(platform.openedUrls, ElementsAre("http://127.0.0.1:8080/help"));
    EXPECT_THAT(platform.loadedUrls, IsEmpty());
}

TEST(AppMessages, InfoAndErrorAlertsShowTheTextVerbatim)
{
    Testing::FakePlatform platform;
    AppDelegate delegate(platform);
    // Percent signs and format specifiers must appear as written.
    delegate.showInfoMessage("100% done %s");
    delegate.showErrorMessage("50% failed\n%@");
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[0].style, AlertStyle::Informational);
    EXPECT_EQ(platform.alerts[0].title, "Info");
    EXPECT_EQ(platform.alerts[0].message, "100% done %s");
    EXPECT_EQ(platform.alerts[1].style, AlertStyle::Critical);
    EXPECT_EQ(platform.alerts[1].title, "Error");
    EXPECT_EQ(platform.alerts[1].message, "50% failed\n%@");
}

}  // namespace
}  // namespace SetupApp
