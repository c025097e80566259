// The installation pages as the site serves them, and the stage records the
// pages leave at the site for demos and tests.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "sample_site_process.h"

namespace {

using SampleTesting::SampleSiteProcess;

// The addresses the page flow navigates the app to, with the kind of query
// each gets.
const std::vector<std::string> FLOW_PAGES = {
    "/?agentId=A1&version=1.0&os=Linux%2520x&lang=en&auto=1&account%5BU1%5D=Ann",
    "/command/?command=install&configTemplateUrl=x&installerUrl=y&reportUrl=z&pid=P1&since=0",
    "/callback/?pid=P1&agentId=A1&action=getstate&event=finished&result=success&productState=Installed",
    "/summary.html?pid=P1&auto=1",
};

// Collects every double-quoted src or href value in document order; single-quoted or unquoted
// attributes are not matched. The regex is static, so it is compiled once.
std::vector<std::string> LinkedResources(const std::string& html) {
  static const std::regex link(R"re((?:src|href)="([^"]+)")re");
  std::vector<std::string> found;
  for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// Every flow page must be HTML linking at least three resources. The set fetches each distinct
// resource once, across all pages.
TEST(SitePagesTest, EveryFlowPageAndWhatItLinksLoads) {
  SampleSiteProcess site;
  std::set<std::string> resources;
  for (const auto& page : FLOW_PAGES) {
    const auto answer = site.Get(page);
    ASSERT_EQ(answer.status, 200) << page;
    EXPECT_EQ(answer.contentType, "text/html; charset=utf-8") << page;
    const auto linked = LinkedResources(answer.body);
    EXPECT_GE(linked.size(), 3u) << page << ": a stylesheet and two scripts";
    resources.insert(linked.begin(), linked.end());
  }
  for (const auto& resource : resources) {
    ASSERT_EQ(resource[0], '/') << "linked by absolute path, so every page finds it: " << resource;
    const auto answer = site.Get(resource);
    EXPECT_EQ(answer.status, 200) << resource;
    EXPECT_FALSE(answer.body.empty()) << resource;
    // Compares the last three characters, so only names longer than ".js" itself count as scripts.
    // Every other resource must be served as CSS.
    const bool script = resource.size() > 3 && resource.compare(resource.size() - 3, 3, ".js") == 0;
    EXPECT_EQ(answer.contentType, script ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8")
        << resource;
  }
}

TEST(SitePagesTest, StageRecordsAreKeptApartFromReportEvents) {
  SampleSiteProcess site;
  // The sequence is three stage records and one /report between them. The status listing must hold
  // only the three stage records, in arrival order.
  ASSERT_EQ(site.Get("/demo/stage?stage=first-page&os=Linux%20x&accounts=2").status, 200);
  ASSERT_EQ(site.Get("/report?pid=P1&action=install&event=started").status, 200);
  ASSERT_EQ(site.Get("/demo/stage?stage=install&pid=P1&phase=progress&percents=20&text=Downloading%20%26%20more").status,
            200);
  ASSERT_EQ(site.Get("/demo/stage?stage=install&pid=P2&phase=finished&ok=0").status, 200);

  const auto all = site.Get("/demo/status");
  ASSERT_EQ(all.status, 200);
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(all.body, root)) << all.body;
  const Json::Value& stages = root["events"];
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[0]["params"]["stage"].asString(), "first-page");
  // The query is decoded once, so "Linux%20x" becomes "Linux x" and "%26" becomes "&".
  EXPECT_EQ(stages[0]["params"]["os"].asString(), "Linux x");
  EXPECT_EQ(stages[1]["params"]["text"].asString(), "Downloading & more");

  Json::Value forP1;
  // Filtering by pid leaves only P1's progress record; P2's finished record is excluded.
  ASSERT_TRUE(Json::Reader().parse(site.Get("/demo/status?pid=P1").body, forP1));
  ASSERT_EQ(forP1["events"].size(), 1u);
  EXPECT_EQ(forP1["events"][0]["params"]["percents"].asString(), "20");

  // Only the /report request shows up among the site's events.
  const auto events = site.Events();
  ASSERT_EQ(events.size(), 1u) << "stage records are not report events";
  EXPECT_EQ(events[0]["params"]["event"].asString(), "started");
}

}  // namespace
