// The real bundle under Xvfb: the splash page, the first installation page
// and its query, a start-up failure.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "app/support/temp_files.h"
#include "support/app_sandbox.h"
#include "support/expectations.h"
#include "support/wait.h"

using namespace AppLinuxTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Kept in one constant because it is both painted into the test page and searched for in the
// screenshot by ColorShare.
const char* const kBannerColor = "#1e6bb8";

// Builds the UUID the app is expected to send as agentId from /etc/machine-id: the first 32
// characters drop the trailing line feed, then they are uppercased and split 8-4-4-4-12, so
// "0123456789abcdef0123456789abcdef" becomes "01234567-89AB-CDEF-0123-456789ABCDEF".
std::string MachineUuidForTest()
{
    std::string id = SetupApp::Testing::ReadFile("/etc/machine-id");
    id = id.substr(0, 32);
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20);
}

// The expected os value: the PRETTY_NAME line of /etc/os-release with one pair of surrounding
// quotes removed, so PRETTY_NAME="Example OS 1" gives Example OS 1; "Linux" when there is no such
// line.
std::string PrettyNameForTest()
{
    std::istringstream in(SetupApp::Testing::ReadFile("/etc/os-release"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string value = line.substr(12);
            // Only the first character is checked for a quote; the last character is dropped on
            // the assumption that it closes it.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return "Linux";
}

}  // namespace

TEST(AppStartup, SplashPageThenFirstInstallationPageWithTheMachineQuery)
{
    AppSandbox app;
    app.Site().SetPage("/install/",
                       "<!DOCTYPE html><html><body style=\"margin:0\">"
                       "<div style=\"background:" + std::string(kBannerColor) +
                           ";color:white;height:100vh;box-sizing:border-box;font:bold 32px sans-serif;padding:24px\">"
                           "First installation page</div></body></html>");
    // WriteConfig drops a key whose override value is empty, so the plist carries no agentId at
    // all.
    app.WriteConfig({{"agentId", ""}});  // the machine's own UUID
    app.Start();

    const std::optional<SeenRequest> first = app.Site().WaitForRequestTo("/install/");
    ASSERT_TRUE(first) << app.Log();
    // The trailing "?" waits for the finished main-frame load of the page with its query, not just
    // for the request.
    ASSERT_TRUE(app.WaitForLog("frameUrl = " + app.Site().Url("/install/?"))) << app.Log();

    // The bundle copy lives in "my apps": the splash URL carries the space escaped.
    const std::string splashUrl = "file://" + app.Dir() + "/my%20apps/setupapp.app/Contents/MacOS/Tools/splash.html";
    EXPECT_THAT(app.Log(), HasSubstr("setupapp: Natigating to splash page (url = '" + splashUrl + "')...\n"));
    EXPECT_THAT(app.Log(), HasSubstr("setupapp: Navigated to splash page. Begin navigating to installation page...\n"));
    const std::vector<std::string> loads = app.FinishedMainFrameLoads();
    ASSERT_EQ(loads.size(), 2u) << app.Log();
    EXPECT_EQ(loads[0], splashUrl);
    EXPECT_EQ(loads[1], app.Site().Url(first->target));

    // agentId, version, os, lang, the analytic text, then the accounts.
    EXPECT_THAT(first->query, StartsWith("agentId=" + MachineUuidForTest() + "&version=1.0.2256.4430&os="));
    EXPECT_THAT(first->query, HasSubstr("&lang=de-DE&source=test&channel=e2e"));
    const std::map<std::string, std::string> pairs = QueryPairs(first->query);
    // The OS text is escaped twice on its way: once alone, once with the URL.
    EXPECT_EQ(Unescape(Unescape(pairs.at("os"))), PrettyNameForTest());
    // The check only means something when the name has a space: a space escaped once is %20, and
    // escaping that again turns its % into %25, giving %2520.
    if (PrettyNameForTest().find(' ') != std::string::npos) {
        EXPECT_THAT(pairs.at("os"), HasSubstr("%2520"));
    }
    // Account keys arrive escaped, brackets included, so only the prefix is matched before
    // decoding.
    for (const auto& [key, value] : pairs) {
        if (key.rfind("account", 0) != 0)
            continue;
        const std::string decoded = Unescape(key);
        // A decoded key reads "account[" (8 characters), a 36-character UUID at 8..43, then "]" at
        // 44.
        ASSERT_EQ(decoded.substr(0, 8), "account[") << key;
        EXPECT_TRUE(IsUpperUuid(decoded.substr(8, 36))) << key;
        EXPECT_EQ(decoded.substr(44), "]") << key;
        EXPECT_FALSE(value.empty()) << key;
    }

    // The window shows the page: its banner colour fills a good part of the screen.
    std::string shot;
    double share = 0;
    // The page may not be painted yet, so screenshots repeat until the banner covers more than 20%
    // of the screen; on timeout the last share and path are reported below.
    WaitUntil([&] {
        shot = app.Screenshot("first_installation_page");
        share = ColorShare(shot, kBannerColor);
        return share > 0.2;
    });
    EXPECT_GT(share, 0.2) << shot;
    EXPECT_TRUE(app.Running());
}

TEST(AppStartup, MissingConfigurationShowsInitializationFailedAndLoadsNothing)
{
    AppSandbox app;
    app.WriteConfig();
    app.RemoveConfig();
    app.Start();

    const std::string path = app.ToolsDir() + "/installer_config.plist";
    const std::string line = AlertLogLine("Error", "Initialization failed.\nFailed to load app config from the '" +
                                                       path + "' file.");
    ASSERT_TRUE(app.WaitForLog(line + "\n")) << app.Log();
    // xwininfo prints window names in quotes, so "\"Error\"" matches the alert's title and not
    // other text.
    EXPECT_TRUE(WaitUntil([&] { return app.WindowTree().find("\"Error\"") != std::string::npos; }))
        << app.WindowTree();
    app.Screenshot("initialization_failed");
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(app.FinishedMainFrameLoads().empty()) << app.Log();
    EXPECT_TRUE(app.Site().Requests().empty());
}
