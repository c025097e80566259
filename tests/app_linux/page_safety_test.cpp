// What a page cannot do to the window: a command URL in a frame inside the
// page runs nothing, and a request for a new window goes to the default
// browser while the main frame stays where it is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/app_sandbox.h"
#include "support/expectations.h"
#include "support/wait.h"

using namespace AppLinuxTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AppPageSafety, CommandUrlInASubFrameRunsNothing)
{
    AppSandbox app;
    app.WriteConfig();
    const std::string command = app.Site().Url("/command/?command=finish&callbackUrl=" + app.Site().Url("/callback/"));
    // The page's load event comes after its frame has loaded; only then does it move on.
    app.Site().SetPage("/install/", PageWithScript("window.location.href = '/after/';",
                                                   "<iframe src=\"" + command + "\"></iframe>"));
    app.Start();

    ASSERT_TRUE(app.WaitForLog("frameUrl = " + app.Site().Url("/after/"))) << app.Log();
    EXPECT_EQ(app.Site().RequestsTo("/command/").size(), 1u);
    EXPECT_THAT(app.Site().RequestsTo("/callback/"), IsEmpty());
    const std::vector<std::string> loads = app.FinishedMainFrameLoads();
    ASSERT_EQ(loads.size(), 3u) << app.Log();
    EXPECT_EQ(loads[2], app.Site().Url("/after/"));
    EXPECT_TRUE(app.Running());
}

namespace {

// A page that asks for a new window on `url` with `opener`, then waits until
// the test lets it go on (by serving "yes" at /proceed) and moves to /after/:
// while it waits, it is still the page shown.
std::string NewWindowPage(const std::string& url, const std::string& opener)
{
    return PageWithScript("var url = '" + url + "';" + opener +
                              "(function poll() {"
                              "  fetch('/proceed').then(function (r) { return r.text(); }).then(function (t) {"
                              "    if (t === 'yes') { window.location.href = '/after/'; }"
                              "    else { setTimeout(poll, 100); }"
                              "  });"
                              "})();",
                          "<a id=\"out\" target=\"_blank\">out</a>");
}

}  // namespace

struct NewWindowCase {
    std::string name;
    std::string opener;  // script that asks for a new window on `url`
};

void PrintTo(const NewWindowCase& c, std::ostream* out)
{
    *out << c.name;
}

class NewWindowRequest : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(NewWindowRequest, GoesToTheDefaultBrowserAndTheMainFrameStays)
{
    AppSandbox app;
    app.WriteConfig();
    const std::string elsewhere = app.Site().Url("/elsewhere/?via=" + GetParam().name);
    app.Site().SetPage("/install/", NewWindowPage(elsewhere, GetParam().opener));
    app.Start();

    EXPECT_THAT(app.WaitForRecord("browser"), ::testing::Optional(ElementsAre(elsewhere))) << app.Log();
    app.Site().SetPage("/proceed", "yes");
    ASSERT_TRUE(app.WaitForLog("frameUrl = " + app.Site().Url("/after/"))) << app.Log();

    const std::vector<std::string> loads = app.FinishedMainFrameLoads();
    ASSERT_EQ(loads.size(), 3u) << app.Log();
    EXPECT_EQ(loads[1].rfind(app.Site().Url("/install/"), 0), 0u) << loads[1];
    EXPECT_THAT(app.Site().RequestsTo("/elsewhere/"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Openers, NewWindowRequest,
    ::testing::Values(NewWindowCase{"script", "window.open(url);"},
                      NewWindowCase{"link", "var a = document.getElementById('out'); a.href = url; a.click();"}),
    [](const ::testing::TestParamInfo<NewWindowCase>& info) { return info.param.name; });

TEST(AppPageSafety, OnlyWebAddressesGoToTheDefaultBrowser)
{
    AppSandbox app;
    app.WriteConfig();
    // The recording browser also claims this scheme: only the app's check stops it.
    const std::string target = "x-qev-test:open-me";
    app.Site().SetPage("/install/", NewWindowPage(target, "window.open(url);"));
    app.Start();

    ASSERT_TRUE(app.WaitForLog("setupapp: Not opening '" + target +
                               "' in the default browser: only http and https addresses are opened.\n"))
        << app.Log();
    app.Site().SetPage("/proceed", "yes");
    ASSERT_TRUE(app.WaitForLog("frameUrl = " + app.Site().Url("/after/"))) << app.Log();
    EXPECT_FALSE(app.HasRecord("browser"));
    EXPECT_EQ(app.FinishedMainFrameLoads().size(), 3u) << app.Log();
}
