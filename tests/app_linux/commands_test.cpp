// Command URLs loaded by the page in the real window: answers through the
// callback URL, the machine and window commands, the elevation tool's words,
// and the failures shown on a dialog and in the log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/app_sandbox.h"
#include "support/expectations.h"
#include "support/wait.h"

using namespace AppLinuxTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const char* const kAgentId = "agent-e2e-1";

// The first installation page goes straight on to `target` (a path and query on the site).
void FirstPageGoesTo(AppSandbox& app, const std::string& target)
{
    // The page script navigates by setting window.location.href, so the command arrives as a
    // page-driven main-frame load. Target is pasted unescaped inside single quotes, so it must not
    // contain a quote.
    app.Site().SetPage("/install/", PageWithScript("window.location.href = '" + target + "';"));
}

void StartWithCommand(AppSandbox& app, const std::string& commandQuery)
{
    // Every callback and every elevation-tool argument list is checked against the agentId written
    // here.
    app.WriteConfig({{"agentId", kAgentId}});
    FirstPageGoesTo(app, "/command/?" + commandQuery);
    app.Start();
}

// The callback's query with its pid checked and cut out.
std::string CallbackQueryWithoutPid(const SeenRequest& callback, const std::string& before = "")
{
    const std::string query = callback.query;
    const std::string pidKey = before + "pid=";
    EXPECT_EQ(query.compare(0, pidKey.size(), pidKey), 0) << query;
    // The pid is taken as the next 36 characters, the length of a hyphenated UUID, and must
    // satisfy IsUpperUuid.
    const std::string pid = query.substr(pidKey.size(), 36);
    EXPECT_TRUE(IsUpperUuid(pid)) << query;
    // For before = step=2& and the query step=2&pid=<uuid>&agentId=a, this returns
    // step=2&&agentId=a. That matches the expected text, which is built as queryBefore plus
    // &agentId=.
    return before + query.substr(pidKey.size() + 36);
}

struct AnswerCase {
    std::string name;
    std::string command;        // command word as the page writes it
    bool unpackProduct;         // a product in the target directory
    std::string callbackBase;   // callbackUrl path on the site, escaped as it goes into the query
    std::string queryBefore;    // what the callback base already had in its query
    std::string answer;         // the command's answer after "&result=success&"
};

// Prints only the case name, so gtest reports name the case instead of dumping the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class AnsweringCommand : public ::testing::TestWithParam<AnswerCase> {};

}  // namespace

TEST_P(AnsweringCommand, AnswersThroughTheCallbackUrl)
{
    const AnswerCase& c = GetParam();
    AppSandbox app;
    if (c.unpackProduct)
        app.UnpackSampleProduct();
    // For the query case, %3F and %3D stay escaped in the command query. Decoding then yields a
    // callback URL with its own ?step=2, and the pid is appended after it.
    const std::string callbackUrl = app.Site().Url(c.callbackBase);
    StartWithCommand(app, "command=" + c.command + "&callbackUrl=" + callbackUrl);

    const std::optional<SeenRequest> callback = app.Site().WaitForRequestTo("/callback/");
    ASSERT_TRUE(callback) << app.Log();
    EXPECT_EQ(CallbackQueryWithoutPid(*callback, c.queryBefore),
              c.queryBefore + "&agentId=" + kAgentId + "&action=" + c.command +
                  "&event=finished&result=success&" + c.answer);
    // Answering commands, Cancel and HIDE included, leave the app running.
    EXPECT_TRUE(app.Running());
}

// Command words come in mixed case to show that matching ignores case. getState reports Installed
// with the product's version only when the sample product was unpacked, and NotInstalled with
// version unknown otherwise.
INSTANTIATE_TEST_SUITE_P(
    CommandWords, AnsweringCommand,
    ::testing::Values(
        AnswerCase{"Cancel", "Cancel", false, "/callback/", "", ""},
        // A callback base with a query of its own gets "&" before the pid.
        AnswerCase{"HideWithQueryInCallback", "HIDE", false, "/callback/%3Fstep%3D2", "step=2&", ""},
        AnswerCase{"GetStateInstalled", "getState", true, "/callback/", "", "productState=Installed&version=2.4.1"},
        AnswerCase{"GetStateNothingThere", "getstate", false, "/callback/", "",
                   "productState=NotInstalled&version=unknown"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(AppCommands, GetBrowsersListsTheBrowsersFoundAtStartUp)
{
    AppSandbox app;
    StartWithCommand(app, "command=getbrowsers&callbackUrl=" + app.Site().Url("/callback/"));

    const std::optional<SeenRequest> callback = app.Site().WaitForRequestTo("/callback/");
    ASSERT_TRUE(callback) << app.Log();
    // 16 is the length of &result=success&, so answer is everything after it.
    const std::string answer = callback->query.substr(callback->query.find("&result=success&") + 16);
    // Only Firefox leaves a version behind on Linux; the others are never listed.
    EXPECT_THAT(answer, ::testing::MatchesRegex("type\\[\\]=&version\\[\\]=&|type\\[0\\]=firefox&version\\[0\\]=[^&]+&"));
}

TEST(AppCommands, FinishAnswersAndEndsTheApp)
{
    AppSandbox app;
    StartWithCommand(app, "command=finish&callbackUrl=" + app.Site().Url("/callback/"));

    // Exit code 0 together with exactly one callback shows that finish answers before the app
    // ends.
    EXPECT_EQ(app.WaitForExit(), 0) << app.Log();
    ASSERT_EQ(app.Site().RequestsTo("/callback/").size(), 1u) << app.Log();
    EXPECT_THAT(app.Site().RequestsTo("/callback/")[0].query, HasSubstr("&action=finish&event=finished&result=success&"));
}

TEST(AppCommands, RebootAsksSystemctlAndEndsTheApp)
{
    AppSandbox app;
    StartWithCommand(app, "command=Reboot&callbackUrl=" + app.Site().Url("/callback/"));

    EXPECT_EQ(app.WaitForExit(), 0) << app.Log();
    EXPECT_THAT(app.WaitForRecord("systemctl"), ::testing::Optional(ElementsAre("reboot")));
    EXPECT_THAT(app.Site().RequestsTo("/callback/"), IsEmpty());
}

TEST(AppCommands, FailedRebootIsShownAndTheAppKeepsRunning)
{
    AppSandbox app;
    app.MakeSystemctlFail();
    StartWithCommand(app, "command=reboot");

    // The failure reaches the log with systemctl's own error text appended in parentheses.
    ASSERT_TRUE(app.WaitForLog("setupapp: Error: Reboot failed. 'systemctl reboot' failed: ")) << app.Log();
    EXPECT_THAT(app.Log(), HasSubstr("(Failed to reboot: Interactive authentication required.)\n"));
    EXPECT_TRUE(app.WaitForRecord("systemctl"));
    // Unlike a successful reboot, a failed one leaves the app running.
    EXPECT_TRUE(app.Running());
}

TEST(AppCommands, InstallStartsTheElevationToolWithTheSamePidAsTheCallbacks)
{
    AppSandbox app;
    app.WriteConfig({{"agentId", kAgentId}});
    // getstate first, to learn the pid the callbacks carry; then install.
    const std::string site = app.Site().Url("");
    // getstate runs first so that its callback reveals the pid. The callback page then navigates
    // on to the Upgrade command, chaining the two commands.
    FirstPageGoesTo(app, "/command/?command=getstate&callbackUrl=" + site + "/callback/");
    // The expected tool word shows configTemplateUrl decoded and then escaped again: %3F and %3D
    // come back as ?v=1, while the space is escaped once more as %20.
    app.Site().SetPage("/callback/",
                       PageWithScript("window.location.href = '/command/?command=Upgrade"
                                      "&configTemplateUrl=" + site + "/product/config%20mac.xml%3Fv%3D1"
                                      "&installerUrl=" + site + "/product/archive.mac.tar.gz"
                                      "&reportUrl=" + site + "/report';"));
    app.Start();

    const std::optional<SeenRequest> callback = app.Site().WaitForRequestTo("/callback/");
    ASSERT_TRUE(callback) << app.Log();
    const std::string pid = QueryPairs(callback->query).at("pid");
    const std::optional<std::vector<std::string>> words = app.WaitForRecord("admin");
    ASSERT_TRUE(words) << app.Log();
    // The install tool path comes first, then the command word as the page wrote it, then pid,
    // agentId, targetDir and the command's own URLs in query order.
    EXPECT_THAT(*words, ElementsAre(app.ToolsDir() + "/setuptool",
                                    "command=Upgrade",
                                    "pid=" + pid,
                                    std::string("agentId=") + kAgentId,
                                    "targetDir=" + app.TargetDir(),
                                    "configTemplateUrl=" + site + "/product/config%20mac.xml?v=1",
                                    "installerUrl=" + site + "/product/archive.mac.tar.gz",
                                    "reportUrl=" + site + "/report"));
    // The page gets no answer: one callback (of getstate) only.
    EXPECT_EQ(app.Site().RequestsTo("/callback/").size(), 1u);
}

TEST(AppCommands, UninstallAlwaysSendsTheLowerCaseWord)
{
    AppSandbox app;
    const std::string site = app.Site().Url("");
    StartWithCommand(app, "command=UNINSTALL&reportUrl=" + site + "/report&callbackUrl=" + site + "/callback/");

    const std::optional<std::vector<std::string>> words = app.WaitForRecord("admin");
    ASSERT_TRUE(words) << app.Log();
    ASSERT_EQ(words->size(), 6u);
    EXPECT_EQ((*words)[0], app.ToolsDir() + "/setuptool");
    // The word is lower-cased here, while Upgrade kept its casing.
    EXPECT_EQ((*words)[1], "command=uninstall");
    // substr(4) drops the pid= prefix before the value is checked.
    EXPECT_TRUE(IsUpperUuid((*words)[2].substr(4))) << (*words)[2];
    EXPECT_EQ((*words)[3], std::string("agentId=") + kAgentId);
    EXPECT_EQ((*words)[4], "targetDir=" + app.TargetDir());
    EXPECT_EQ((*words)[5], "reportUrl=" + site + "/report");
    // Uninstall, like install, sends no callback to the page.
    EXPECT_THAT(app.Site().RequestsTo("/callback/"), IsEmpty());
}

struct FailureCase {
    std::string name;
    std::string commandTarget;  // what the page loads
    std::string reason;         // after "Failed to execute command.\n"
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailingCommand : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailingCommand, IsShownOnADialogAndInTheLogWithoutAnAnswer)
{
    const FailureCase& c = GetParam();
    AppSandbox app;
    app.WriteConfig({{"agentId", kAgentId}});
    FirstPageGoesTo(app, c.commandTarget);
    app.Start();

    // AlertLogLine gives the log form of an alert. The dialog itself is found by the Error title
    // in the window tree.
    ASSERT_TRUE(app.WaitForLog(AlertLogLine("Error", "Failed to execute command.\n" + c.reason) + "\n")) << app.Log();
    EXPECT_TRUE(WaitUntil([&] { return app.WindowTree().find("\"Error\"") != std::string::npos; }));
    EXPECT_THAT(app.Site().RequestsTo("/callback/"), IsEmpty());
    EXPECT_TRUE(app.Running());
}

// The cases cover an unknown command word, a command URL without a query, an undecodable escape,
// and install without installerUrl. Each reason is the text that follows the fixed lead line.
INSTANTIATE_TEST_SUITE_P(
    CommandFailures, FailingCommand,
    ::testing::Values(
        FailureCase{"Unsupported", "/command/?command=dance&callbackUrl=/callback/",
                    "Unsupported command (command = 'dance')."},
        FailureCase{"NoQuery", "/command/", "Invalid argument (urlQuery is nil)."},
        FailureCase{"MalformedEscape", "/command/?command=cancel&callbackUrl=%zz",
                    "Failed to decode URL query text ('%zz')."},
        FailureCase{"InstallWithoutInstallerUrl", "/command/?command=install&configTemplateUrl=a&reportUrl=b",
                    "Failed to get 'installerUrl' string from dictionary (string is not found)."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });
