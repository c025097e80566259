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
    // After asking, the page waits until the test has seen the browser
    // start, then moves on by itself: it was still shown all along.
    app.Site().SetPage(
        "/install/",
        PageWithScript("var url = '" + elsewhere + "';" + GetParam().opener +
                           "(function poll() {"
                           "  fetch('/proceed').then(function (r) { return r.text(); }).then(function (t) {"
                           "    if (t === 'yes') { window.location.href = '/after/'; }"
                           "    else { setTimeout(poll, 100); }"
                           "  });"
                           "})();",
                       "<a id=\"out\" target=\"_blank\">out</a>"));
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
