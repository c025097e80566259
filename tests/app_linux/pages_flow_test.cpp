// The sample site's installation pages in the real app under Xvfb: the
// automatic run installs the sample product with setuptool, shows the state,
// uninstalls, and ends the app. Checked through what the site recorded: the
// pages' stage records and, independently, setuptool's report events.

#include <gtest/gtest.h>
#include <json/json.h>

#include <Poco/File.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "sample_site_process.h"
#include "support/app_sandbox.h"
#include "support/wait.h"

using namespace AppLinuxTest;

namespace {

const char* const kDirectTool = "run_direct";

class PagesFlowTest : public ::testing::Test {
protected:
    PagesFlowTest()
    {
        // The pages are under test, not the elevation: the stand-in runs
        // setuptool directly, root or not.
        const std::string tool = app.ToolsDir() + "/" + kDirectTool;
        std::ofstream(tool) << "#!/bin/sh\nexec \"$@\"\n";
        ::chmod(tool.c_str(), 0755);
        // Install makes the product directory itself.
        Poco::File(app.TargetDir()).remove(true);
        app.WriteConfig({{"launchAsAdminTool", kDirectTool},
                         {"firstInstallationPageUrl", site.Url("/")},
                         {"commandUrlPrefix", site.Url("/command/")},
                         // The pages wait at these stages until the test has
                         // taken its picture.
                         {"analyticParams", "source=test&auto=1&pause=0&hold=installed-state,summary"}});
    }

    Json::Value List(const std::string& pathAndQuery) const
    {
        Json::Value root;
        Json::Reader().parse(site.Get(pathAndQuery).body, root);
        return root["events"];
    }

    // The latest stage record with that stage and phase, as its params.
    Json::Value Stage(const std::string& stage, const std::string& phase = "finished") const
    {
        Json::Value found;
        for (const auto& record : List("/demo/status")) {
            const Json::Value& params = record["params"];
            if (params["stage"].asString() == stage && params.get("phase", "").asString() == phase)
                found = params;
        }
        return found;
    }

    bool WaitForStage(const std::string& stage, const std::string& phase = "finished") const
    {
        return WaitUntil([&] { return !Stage(stage, phase).isNull(); }, std::chrono::seconds(150));
    }

    // A picture of a held stage, kept as an artifact; then the page goes on.
    void Picture(const std::string& name, const std::string& heldStage)
    {
        app.Screenshot(name);
        site.Get("/demo/stage?stage=seen&of=" + heldStage);
    }

    // setuptool's report events of one pid and action.
    std::vector<Json::Value> Reports(const std::string& pid, const std::string& action) const
    {
        std::vector<Json::Value> found;
        for (const auto& event : List("/events?pid=" + pid)) {
            if (event["params"]["action"].asString() == action)
                found.push_back(event["params"]);
        }
        return found;
    }

    SampleTesting::SampleSiteProcess site;
    AppSandbox app;
};

TEST_F(PagesFlowTest, AutomaticRunInstallsShowsTheStateUninstallsAndFinishes)
{
    app.Start();

    ASSERT_TRUE(WaitUntil([&] { return !Stage("installed-state").isNull() || !Stage("summary", "").isNull(); },
                          std::chrono::seconds(150)))
        << app.Log();
    Picture("pages_installed_state", "installed-state");
    ASSERT_TRUE(WaitForStage("summary", "")) << app.Log();
    Picture("pages_summary", "summary");
    EXPECT_EQ(app.WaitForExit(), 0) << "the summary asks the app to finish";

    const Json::Value summary = Stage("summary", "");
    EXPECT_EQ(summary["ok"].asString(), "1");
    const std::string pid = summary["pid"].asString();
    ASSERT_FALSE(pid.empty());

    // What the pages showed.
    EXPECT_FALSE(Stage("install", "progress").isNull());
    EXPECT_EQ(Stage("install")["percents"].asString(), "100") << "the progress bar reached 100";
    EXPECT_EQ(Stage("install")["result"].asString(), "success") << Stage("install")["failReason"].asString();
    const Json::Value installed = Stage("installed-state");
    EXPECT_EQ(installed["productState"].asString(), "Installed");
    EXPECT_EQ(installed["version"].asString(), "2.4.1");
    EXPECT_EQ(Stage("uninstalled-state")["productState"].asString(), "NotInstalled");
    EXPECT_EQ(summary["version"].asString(), "2.4.1");

    // What setuptool reported for the pid the callbacks carried.
    const auto install = Reports(pid, "install");
    ASSERT_FALSE(install.empty()) << "setuptool reports with the app's pid";
    bool reached100 = false;
    for (const auto& event : install)
        reached100 = reached100 || (event["event"] == "progress" && event["percents"] == "100");
    EXPECT_TRUE(reached100);
    EXPECT_EQ(install.back()["event"].asString(), "finished");
    EXPECT_EQ(install.back()["result"].asString(), "success");
    const auto uninstall = Reports(pid, "uninstall");
    ASSERT_FALSE(uninstall.empty());
    EXPECT_EQ(uninstall.back()["result"].asString(), "success");
    EXPECT_FALSE(Poco::File(app.TargetDir()).exists()) << "the uninstall removed the product directory";
}

TEST_F(PagesFlowTest, FailedInstallEndsTheRunWithAFailedSummary)
{
    site.Control("/control/fail?path=/product/archive.mac.tar.gz&mode=status&status=404");
    app.Start();

    ASSERT_TRUE(WaitForStage("summary", "")) << app.Log();
    Picture("pages_failed_install", "summary");
    EXPECT_EQ(app.WaitForExit(), 0);

    EXPECT_EQ(Stage("summary", "")["ok"].asString(), "0");
    const Json::Value install = Stage("install");
    EXPECT_EQ(install["result"].asString(), "failed");
    EXPECT_EQ(install["ok"].asString(), "0");
    EXPECT_TRUE(Stage("installed-state").isNull()) << "the run stops at the failed stage";
    EXPECT_TRUE(Stage("uninstall").isNull());
    EXPECT_FALSE(Poco::File(app.TargetDir() + "/remote_installer").exists());
}

}  // namespace
