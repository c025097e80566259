/*
 * Tests the app's handling of URL commands against a fake platform whose fields record alerts,
 * loaded URLs, log lines and calls such as terminate or restart. Answering commands are checked by
 * the exact callback URL they load, failures by the alert text with nothing loaded, getstate
 * against a bash script standing in for setuptool, and the install family by the words a recording
 * script receives. Shell-significant characters in configuration values and URLs show that each
 * value reaches the tool as one unchanged argument.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/support/app_fixture.h"

namespace SetupApp {
namespace {

using Testing::AppFixture;
using Testing::EncodeQueryValue;
using Testing::ReadRecord;
using Testing::RecorderScript;
using Testing::WaitForFile;
using Testing::WriteScript;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AppCommands : public AppFixture {
protected:
    void SetUp() override
    {
        // A launch that alerts fails here, then the loaded URLs and log lines are cleared so each
        // test sees only what its own commands produce.
        Start();
        ASSERT_THAT(platform.alerts, IsEmpty());
        platform.loadedUrls.clear();
        platform.logLines.clear();
    }

    std::string CallbackParam(const std::string& base = kCallbackBase) const
    {
        // The base is percent-encoded as a query value and the leading "&" assumes a command
        // parameter comes first.
        return "&callbackUrl=" + EncodeQueryValue(base);
    }
};

// --- answering commands ---

struct AnswerCase {
    const char* word;
    // The command-specific parameters the callback must carry for this word, as CallbackOn takes
    // them.
    const char* params;
};

class AnsweringCommands : public AppCommands, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnsweringCommands, AnswerThroughTheCallbackUrlWithTheWordInItsOwnCase)
{
    RunCommand(std::string("command=") + GetParam().word + CallbackParam());
    EXPECT_THAT(AlertMessages(), IsEmpty());
    // The word is echoed in the callback exactly as sent, not lower-cased.
    EXPECT_THAT(platform.loadedUrls, ElementsAre(CallbackOn(kCallbackBase, GetParam().word, GetParam().params)));
}

// Mixed-case words must all be accepted; getBrowsers with no browsers gives empty type[] and
// version[] pairs, and GETSTATE in the fixture's default state answers NotInstalled.
INSTANTIATE_TEST_SUITE_P(Words,
                         AnsweringCommands,
                         ::testing::Values(AnswerCase{"cancel", ""},
                                           AnswerCase{"CaNcEl", ""},
                                           AnswerCase{"FINISH", ""},
                                           AnswerCase{"Hide", ""},
                                           AnswerCase{"getBrowsers", "type[]=&version[]=&"},
                                           AnswerCase{"GETSTATE", "productState=NotInstalled"}));

TEST_F(AppCommands, FinishAndHideActBeforeAnswering)
{
    RunCommand("command=finish" + CallbackParam());
    // Finish asks for termination on the next turn, not at once, and still answers.
    EXPECT_EQ(platform.terminateNextTurnCalls, 1);
    EXPECT_EQ(platform.terminateNowCalls, 0);
    RunCommand("command=hide" + CallbackParam());
    EXPECT_EQ(platform.miniaturizeCalls, 1);
    // Both finish and hide answer, giving two loaded URLs.
    EXPECT_EQ(platform.loadedUrls.size(), 2u);
}

TEST_F(AppCommands, CallbackSeparatorAndReportUrlFallback)
{
    // The separator depends on the callback: one with a query gets "&", one ending in "?" gives
    // "?&", and one without a query gets "?".
    RunCommand("command=cancel" + CallbackParam("http://127.0.0.1:8080/cb?step=2"));
    RunCommand("command=cancel" + CallbackParam("http://127.0.0.1:8080/cb?"));
    // A callbackUrl wins over a reportUrl.
    RunCommand("command=cancel&reportUrl=" + EncodeQueryValue("http://127.0.0.1:9/report") + CallbackParam());
    // The common tail ends with "&" in every case, as each parameter is followed by one.
    const std::string tail = "pid=" + State().installationId + "&agentId=agent-7&action=cancel&event=finished&result=success&";
    EXPECT_THAT(platform.loadedUrls, ElementsAre("http://127.0.0.1:8080/cb?step=2&" + tail,
                                                 "http://127.0.0.1:8080/cb?&" + tail,
                                                 std::string(kCallbackBase) + "?" + tail));

    // Only a reportUrl: not contacted, the user is told.
    platform.loadedUrls.clear();
    RunCommand("command=cancel&reportUrl=" + EncodeQueryValue("http://127.0.0.1:9/report"));
    EXPECT_THAT(platform.loadedUrls, IsEmpty());
    // With only a reportUrl nothing is loaded, and the alert names the full report URL built with
    // the same tail.
    EXPECT_THAT(AlertMessages(), ElementsAre("Failed to report to url: 'http://127.0.0.1:9/report?" + tail + "'"));
}

TEST_F(AppCommands, ACallbackToThePageAlreadyShownIsNotLoadedAgain)
{
    // The same command URL twice runs the command twice; the second time the
    // main frame already shows the (normalised) callback address.
    RunCommand("command=cancel" + CallbackParam("http://127.0.0.1:8080"));
    // A callback without a path is expected with a trailing "/" added.
    ASSERT_THAT(platform.loadedUrls, ElementsAre(CallbackOn("http://127.0.0.1:8080/", "cancel", "")));

    platform.mainFrameUrl = platform.loadedUrls[0];
    // With the main frame already on that exact URL, the direct call loads nothing new.
    delegate->executeUrlQuery("command=cancel" + CallbackParam("http://127.0.0.1:8080"));
    EXPECT_EQ(platform.loadedUrls.size(), 1u);

    RunCommand("command=cancel" + CallbackParam("http://127.0.0.1:8080"));
    // Run through RunCommand, the same query loads the callback again, giving two URLs.
    EXPECT_EQ(platform.loadedUrls.size(), 2u);
}

TEST_F(AppCommands, ARepeatedKeyUsesTheLaterValue)
{
    // The later "command" value wins, so install never runs and only cancel answers.
    RunCommand("command=install&command=cancel" + CallbackParam());
    EXPECT_THAT(AlertMessages(), IsEmpty());
    EXPECT_THAT(platform.loadedUrls, ElementsAre(CallbackOn(kCallbackBase, "cancel", "")));
}

struct FailureCase {
    const char* name;
    // Appended to kCommandPrefix, so it may also lack a query or carry only a fragment.
    std::string commandUrl;  // after the command prefix
    // Expected as the second line of the alert, after "Failed to execute command."
    std::string reason;
};

class CommandFailures : public AppCommands, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommandFailures, AreShownAndNothingIsSent)
{
    // FinishMainLoad is called directly so that URLs without any query can be given.
    FinishMainLoad(kCommandPrefix + GetParam().commandUrl);
    EXPECT_THAT(AlertMessages(), ElementsAre("Failed to execute command.\n" + GetParam().reason));
    EXPECT_THAT(platform.loadedUrls, IsEmpty());
}

// Cases cover a missing query, a query only in the fragment, a missing or unknown command, no
// address to answer, undecodable escapes, and commands lacking a required URL; the name becomes
// the test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Reasons,
    CommandFailures,
    ::testing::Values(
        FailureCase{"NoQuery", "/page", "Invalid argument (urlQuery is nil)."},
        FailureCase{"QueryOnlyInFragment", "#command=cancel", "Invalid argument (urlQuery is nil)."},
        FailureCase{"NoCommand", "?callbackUrl=x",
                    "Failed to get 'command' string from dictionary (string is not found)."},
        FailureCase{"Unsupported", "?command=dance", "Unsupported command (command = 'dance')."},
        FailureCase{"NoCallbackAndNoReportUrl", "?command=cancel", "processCallbackUrl: Invalid argument."},
        FailureCase{"MalformedEscape", "?command=cancel&callbackUrl=http%3A%2F%2Fh%zz",
                    "Failed to decode URL query text ('http%3A%2F%2Fh%zz')."},
        FailureCase{"NotUtf8", "?command=cancel&x=%C3%28", "Failed to decode URL query text ('%C3%28')."},
        FailureCase{"InstallWithoutInstallerUrl", "?command=install&configTemplateUrl=a&reportUrl=b",
                    "Failed to get 'installerUrl' string from dictionary (string is not found)."},
        FailureCase{"UninstallWithoutReportUrl", "?command=uninstall",
                    "Failed to get 'reportUrl' string from dictionary (string is not found)."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(AppCommands, MissingToolNamesInTheConfigurationAreCommandFailures)
{
    // The configuration loses both tool names and the app is launched again.
    platform.plistFiles[configPath].erase("launchAsAdminTool");
    platform.plistFiles[configPath].erase("installTool");
    delegate->applicationDidFinishLaunching();
    platform.loadedUrls.clear();
    RunCommand("command=uninstall&reportUrl=r");
    RunCommand("command=getstate" + CallbackParam());
    // Neither launch nor anything else alerts until a command needs the missing name: uninstall
    // asks for launchAsAdminTool and getstate for installTool.
    EXPECT_THAT(AlertMessages(),
                ElementsAre("Failed to execute command.\nFailed to get 'launchAsAdminTool' string from dictionary "
                            "(string is not found).",
                            "Failed to execute command.\nFailed to get 'installTool' string from dictionary "
                            "(string is not found)."));
    EXPECT_THAT(platform.loadedUrls, IsEmpty());
}

// --- browsers ---

struct BrowsersCase {
    // A map keyed by Browser, so iteration follows the enum's order, not the order written below.
    std::map<Browser, std::string> installed;
    // Expected listing, with indices counting from 0 among the browsers present.
    const char* params;
};

class GetBrowsers : public AppFixture, public ::testing::WithParamInterface<BrowsersCase> {};

TEST_P(GetBrowsers, ListsTheBrowsersFoundAtStartUpWithoutGaps)
{
    platform.browsers = GetParam().installed;
    Start();
    // Clearing after Start shows the list comes from start-up, not from the time of the command.
    platform.browsers.clear();  // installed later: not listed until the next launch
    platform.loadedUrls.clear();
    RunCommand("command=getbrowsers&callbackUrl=" + EncodeQueryValue(kCallbackBase));
    EXPECT_THAT(platform.loadedUrls, ElementsAre(CallbackOn(kCallbackBase, "getbrowsers", GetParam().params)));
}

// With Firefox and Safari only, they take indices 0 and 1, so absent browsers leave no gaps.
INSTANTIATE_TEST_SUITE_P(
    Found,
    GetBrowsers,
    ::testing::Values(
        BrowsersCase{{}, "type[]=&version[]=&"},
        BrowsersCase{{{Browser::Chrome, "120.0"}}, "type[0]=chrome&version[0]=120.0&"},
        BrowsersCase{{{Browser::Firefox, "121"}, {Browser::Safari, "17.1"}},
                     "type[0]=firefox&version[0]=121&type[1]=safari&version[1]=17.1&"},
        BrowsersCase{{{Browser::Safari, "17.1"}, {Browser::Chrome, "120.0"}, {Browser::Firefox, "121"}},
                     "type[0]=chrome&version[0]=120.0&type[1]=firefox&version[1]=121&type[2]=safari&version[2]=17.1&"}));

// --- getstate against a setuptool stand-in ---

class GetState : public AppCommands {
protected:
    void StandInPrints(const std::string& line)
    {
        WriteScript(toolsDir + "/setuptool",
                    "#!/bin/bash\n"
                    "printf '%s\\0' \"$@\" > '" + (dir / "record") + "'\n"
                    "echo '" + line + "'\n");
    }
};

TEST_F(GetState, AnInstalledProductAnswersWithItsVersion)
{
    // Text before "Install info {{" is expected to be skipped when finding the info.
    StandInPrints("i :     Install info {{ \"dir\":\"/x\", \"installed\":1, \"version\":\"4.2.0\" }");
    RunCommand("command=getState" + CallbackParam());
    EXPECT_THAT(platform.loadedUrls,
                ElementsAre(CallbackOn(kCallbackBase, "getState", "productState=Installed&version=4.2.0")));
    // Each argument reaches the tool as its own word, including the target directory with its
    // quotes.
    EXPECT_THAT(ReadRecord(dir / "record"),
                ElementsAre("command=print_installed_product_info", "agentId=agent-7",
                            "targetDir=" + (dir / "product 'dir'"), "print_info_prefix=Install info {{",
                            "print_info_suffix=}"));
}

TEST_F(GetState, NotInstalledOrUnreadableAnswersNotInstalled)
{
    StandInPrints("Install info {{ \"dir\":\"/x\", \"installed\":0 }");
    RunCommand("command=getstate" + CallbackParam());
    // A version of 33 characters is too long for the app's buffer and is logged, not reported.
    StandInPrints("Install info {{ \"installed\":1, \"version\":\"123456789012345678901234567890123\" }");
    RunCommand("command=getstate" + CallbackParam());
    // Without the tool the command fails with code 1, which is logged.
    std::filesystem::remove(toolsDir + "/setuptool");
    RunCommand("command=getstate" + CallbackParam());

    EXPECT_THAT(platform.loadedUrls,
                ElementsAre(CallbackOn(kCallbackBase, "getstate", "productState=NotInstalled&version=unknown"),
                            CallbackOn(kCallbackBase, "getstate", "productState=NotInstalled"),
                            CallbackOn(kCallbackBase, "getstate", "productState=NotInstalled")));
    EXPECT_THAT(platform.logLines, ::testing::Contains("GetInstalledProductInfo: installedVersionBufSize is too small."));
    EXPECT_THAT(platform.logLines, ::testing::Contains("GetInstalledProductInfo: Command failed (code = 1)."));
    // All three cases answer NotInstalled and none alerts; only the installed 0 case adds
    // version=unknown.
    EXPECT_THAT(AlertMessages(), IsEmpty());
}

// --- reboot and Firefox ---

TEST_F(AppCommands, RebootEndsTheApplicationOrShowsTheError)
{
    RunCommand("command=Reboot" + CallbackParam());
    EXPECT_EQ(platform.restartRequests, 1);
    // A successful restart request ends the app at once.
    EXPECT_EQ(platform.terminateNowCalls, 1);

    platform.restartError = "Not authorized to send Apple events to Finder.";
    RunCommand("command=reboot" + CallbackParam());
    EXPECT_EQ(platform.restartRequests, 2);
    // A failed restart leaves the app running and shows the error; neither case answers the page.
    EXPECT_EQ(platform.terminateNowCalls, 1);
    EXPECT_THAT(AlertMessages(), ElementsAre("Reboot failed.\nNot authorized to send Apple events to Finder."));
    EXPECT_THAT(platform.loadedUrls, IsEmpty());
}

TEST_F(AppCommands, RunFirefoxStartsThePlatformsFirefoxAndDoesNotAnswer)
{
    platform.firefoxPath = dir / "firefox";
    WriteScript(platform.firefoxPath, RecorderScript(dir / "record"));
    RunCommand("command=RunFirefox" + CallbackParam());
    // The browser is started without waiting, so the test waits for the record file to appear.
    ASSERT_TRUE(WaitForFile(dir / "record"));
    // The record holds just the path, so no arguments are passed.
    EXPECT_THAT(ReadRecord(dir / "record"), ElementsAre(platform.firefoxPath));
    EXPECT_THAT(platform.loadedUrls, IsEmpty());

    platform.firefoxPath = dir / "no firefox";
    RunCommand("command=runfirefox" + CallbackParam());
    // A Firefox path that does not exist produces no alert.
    EXPECT_THAT(AlertMessages(), IsEmpty());
}

// --- install, upgrade, repair, uninstall through the elevation tool ---

class ElevatedCommands : public AppFixture {
protected:
    void SetUp() override
    {
        // Values that a shell line built carelessly would split or run.
        config["agentId"] = "agent 'x' $HOME `id` \\ \"q\"";
        config["targetDir"] = targetDir;
        // The admin launcher path contains spaces, so it must be run as one word.
        WriteScript(toolsDir + "/launch as admin", RecorderScript(dir / "record"));
        Start();
        ASSERT_THAT(platform.alerts, IsEmpty());
        platform.loadedUrls.clear();
    }

    std::vector<std::string> RunAndRecord(const std::string& query)
    {
        RunCommand(query);
        EXPECT_THAT(AlertMessages(), IsEmpty());
        // These commands never answer the page; the tool is expected to report instead.
        EXPECT_THAT(platform.loadedUrls, IsEmpty());  // no answer to the page
        // A timeout returns an empty list, which fails the comparison in the caller.
        if (!WaitForFile(dir / "record"))
            return {};
        std::vector<std::string> words = ReadRecord(dir / "record");
        // Removing the record lets the next call wait for a fresh one.
        std::filesystem::remove(dir / "record");
        return words;
    }

    std::vector<std::string> ExpectedWords(const std::string& commandWord) const
    {
        // Expected argv: launcher, setuptool, then each key=value as a single word with no quoting
        // added.
        return {toolsDir + "/launch as admin",
                toolsDir + "/setuptool",
                "command=" + commandWord,
                "pid=" + State().installationId,
                "agentId=agent 'x' $HOME `id` \\ \"q\"",
                "targetDir=" + targetDir};
    }

    // Would create the file "pwned" if the shell read any of it.
    const std::string targetDir =
        dir / ("product 'dir' $(touch " + (dir / "pwned") + ") `touch " + (dir / "pwned") + "` \\ \"q\"");
    const std::string configTemplateUrl = "http://127.0.0.1:8080/cfg dir/it's $HOME `id` \\x \"q\".xml";
    const std::string installerUrl = "http://127.0.0.1:8080/pkg.tar.gz?v=1&t=$(id)";
    const std::string reportUrl = "http://127.0.0.1:8080/report?a=1&b='2'";
    const std::string installQuery = "&configTemplateUrl=" + EncodeQueryValue(configTemplateUrl) +
                                     "&installerUrl=" + EncodeQueryValue(installerUrl) +
                                     "&reportUrl=" + EncodeQueryValue(reportUrl);
};

TEST_F(ElevatedCommands, InstallFamilyPassesTheWordAsReceivedAndEscapedUrls)
{
    for (const char* word : {"install", "UpGrade", "REPAIR"}) {
        std::vector<std::string> expected = ExpectedWords(word);
        // Only configTemplateUrl is percent-escaped: space, backtick, backslash and double quote
        // become %20, %60, %5C and %22, while ' and $ stay.
        expected.push_back("configTemplateUrl=http://127.0.0.1:8080/cfg%20dir/it's%20$HOME%20%60id%60%20%5Cx%20%22q%22.xml");
        // The installer and report URLs arrive exactly as decoded from the command.
        expected.push_back("installerUrl=http://127.0.0.1:8080/pkg.tar.gz?v=1&t=$(id)");
        expected.push_back("reportUrl=http://127.0.0.1:8080/report?a=1&b='2'");
        // The command word is passed in the case received, such as UpGrade.
        EXPECT_EQ(RunAndRecord(std::string("command=") + word + installQuery), expected) << word;
    }
    // No shell ran any of the values.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(ElevatedCommands, UninstallAlwaysSendsTheLowerCaseWord)
{
    std::vector<std::string> expected = ExpectedWords("uninstall");
    expected.push_back("reportUrl=http://127.0.0.1:8080/report?a=1&b='2'");
    // UNINSTALL is sent as "uninstall", and only reportUrl is passed even though the query also
    // carries the install URLs.
    EXPECT_EQ(RunAndRecord("command=UNINSTALL" + installQuery), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

}  // namespace
}  // namespace SetupApp
