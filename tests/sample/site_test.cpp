// The sample site as a client sees it: report events, failures on request,
// and files that stay inside the directories it serves.
#include <unistd.h>

#include <string>
#include <vector>

#include <Poco/File.h>
#include <Poco/Path.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include "sample_site_process.h"
#include "support/sample_fixtures.h"

namespace {

using SampleTesting::SampleProductDir;
using SampleTesting::SampleSiteProcess;
using SampleTests::ReadFile;
using SampleTests::RunTool;
using SampleTests::TempDir;
using SampleTests::WriteFile;

// The same path is both the request target and the key the fault is set on, so each fault below
// hits exactly what CurlGet requests.
const std::string ARCHIVE_PATH = "/product/archive.mac.tar.gz";

// curlExit stays -1 until a run sets it; body stays empty when curl saved no file.
struct Download {
  int curlExit = -1;
  std::string httpCode;
  std::string body;
};

// What curl, as setuptool runs it, gets from the site.
Download CurlGet(const SampleSiteProcess& site, const std::string& pathAndQuery) {
  // The saved body lives in a temporary directory that is removed when CurlGet returns, after it
  // has been read.
  TempDir temp;
  const std::string saved = temp / "body";
  // With --fail curl exits non-zero on an HTTP error status and writes no error body, so a refused
  // download gives an empty body; --write-out puts only the status code on standard output.
  const auto curl = RunTool("curl", {"--silent", "--fail", "--output", saved, "--write-out",
                                     "%{http_code}", site.Url(pathAndQuery)});
  Download download;
  download.curlExit = curl.exitCode;
  download.httpCode = curl.out;
  if (Poco::File(saved).exists()) download.body = ReadFile(saved);
  return download;
}

// Each recorded pair is a two-element JSON array of name and value.
std::vector<std::string> Pair(const Json::Value& pair) {
  return {pair[0].asString(), pair[1].asString()};
}

std::vector<Json::UInt64> Seqs(const Json::Value& events) {
  std::vector<Json::UInt64> seqs;
  for (const auto& event : events) seqs.push_back(event["seq"].asUInt64());
  return seqs;
}

TEST(SampleSiteTest, ReportEventsComeBackInOrderAndDecoded) {
  SampleSiteProcess site;
  const std::vector<std::string> queries = {
      "pid=42&agentId=A1&action=install&event=started",
      "pid=42&agentId=A1&action=install&event=log&level=warning&text=disk%20low%2B%26%3D%25",
      "pid=42&agentId=A1&action=install&event=progress&percents=10&text=%C3%A9t%C3%A9",
      "pid=43&agentId=&action=uninstall&event=finished&result=failed&x=1&x=2",
  };
  for (const auto& query : queries) {
    const auto download = CurlGet(site, "/report?" + query);
    ASSERT_EQ(download.curlExit, 0);
    EXPECT_EQ(download.httpCode, "200");
  }

  const Json::Value events = site.Events();
  ASSERT_EQ(events.size(), queries.size());
  // Sequence numbers start at 1 and rise by one for each recorded report, in arrival order.
  EXPECT_EQ(Seqs(events), (std::vector<Json::UInt64>{1, 2, 3, 4}));
  for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
    // The query is kept raw, escapes included, while params holds the decoded values.
    EXPECT_EQ(events[i]["query"].asString(), queries[i]);
    EXPECT_EQ(events[i]["path"].asString(), "/report");
  }
  // The escapes for space, plus, ampersand, equals and percent decode to literal characters, so a
  // decoded & or = does not split the value.
  EXPECT_EQ(events[1]["params"]["text"].asString(), "disk low+&=%");
  // Percent-escaped UTF-8 comes back as its raw bytes.
  EXPECT_EQ(events[2]["params"]["text"].asString(), "\xc3\xa9t\xc3\xa9");
  // An empty value is kept as an empty string, not dropped.
  EXPECT_EQ(events[3]["params"]["agentId"].asString(), "");
  const Json::Value& pairs = events[3]["pairs"];
  // pairs holds all seven name=value items in query order, so the repeated x appears twice, at
  // indexes 5 and 6.
  ASSERT_EQ(pairs.size(), 7u);
  EXPECT_EQ(Pair(pairs[0]), (std::vector<std::string>{"pid", "43"}));
  EXPECT_EQ(Pair(pairs[5]), (std::vector<std::string>{"x", "1"}));
  EXPECT_EQ(Pair(pairs[6]), (std::vector<std::string>{"x", "2"}));

  // pid selects by parameter and since=N keeps events with seq above N; together, pid=42 with
  // since=1 leaves 2 and 3.
  EXPECT_EQ(Seqs(site.Events("pid=42")), (std::vector<Json::UInt64>{1, 2, 3}));
  EXPECT_EQ(Seqs(site.Events("since=2")), (std::vector<Json::UInt64>{3, 4}));
  EXPECT_EQ(Seqs(site.Events("pid=42&since=1")), (std::vector<Json::UInt64>{2, 3}));
  EXPECT_EQ(site.Get("/events?since=x").status, 400);

  // A report URL with its own path and query below /report is recorded too.
  ASSERT_EQ(site.Get("/report/site1?session=s&pid=44").status, 200);
  const Json::Value last = site.Events("pid=44");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0]["path"].asString(), "/report/site1");
  // The seq goes on from the four earlier reports, giving 5.
  EXPECT_EQ(last[0]["seq"].asUInt64(), 5u);
}

TEST(SampleSiteTest, FaultsBreakOnlyTheirPathAndAsAsked) {
  SampleSiteProcess site;
  const std::string archive = ReadFile(SampleProductDir() + "/archive.mac.tar.gz");
  // The size check makes sure the drop and slow cases have enough body to cut or split.
  ASSERT_GT(archive.size(), 1000u);

  struct Case {
    const char* name;
    std::string control;  // the fault's parameters after path=...
    bool curlSucceeds;
    std::string httpCode;
  };
  // Both drop cases still report 200 because the status line goes out before the cut, and their
  // short body makes curl fail; the slow case delivers the whole archive late.
  const std::vector<Case> cases = {
      {"status 404", "&mode=status&status=404", false, "404"},
      {"status 503", "&mode=status&status=503", false, "503"},
      {"dropped after half", "&mode=drop", false, "200"},
      {"dropped at once", "&mode=drop&bytes=0", false, "200"},
      {"slow", "&mode=slow&chunk=512&delay_ms=10", true, "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.Control("/control/fail?path=" + ARCHIVE_PATH + c.control);
    const Download broken = CurlGet(site, ARCHIVE_PATH);
    EXPECT_EQ(broken.curlExit == 0, c.curlSucceeds);
    EXPECT_EQ(broken.httpCode, c.httpCode);
    if (c.curlSucceeds) {
      EXPECT_EQ(broken.body, archive);
    } else {
      EXPECT_LT(broken.body.size(), archive.size());
    }
    // Other paths are not touched.
    EXPECT_EQ(CurlGet(site, "/product/config.mac.xml").curlExit, 0);
    // Checking the full archive after reset shows each case is undone before the next one starts.
    site.Control("/control/reset");
    EXPECT_EQ(CurlGet(site, ARCHIVE_PATH).body, archive);
  }
}

TEST(SampleSiteTest, FaultWithTimesAppliesToThatManyRequests) {
  SampleSiteProcess site;
  site.Control("/control/fail?path=" + ARCHIVE_PATH + "&mode=status&status=500&times=2");
  EXPECT_EQ(CurlGet(site, ARCHIVE_PATH).httpCode, "500");
  EXPECT_EQ(CurlGet(site, ARCHIVE_PATH).httpCode, "500");
  // The third request gets the real file because both uses of the fault are spent.
  const Download third = CurlGet(site, ARCHIVE_PATH);
  EXPECT_EQ(third.curlExit, 0);
  EXPECT_EQ(third.body, ReadFile(SampleProductDir() + "/archive.mac.tar.gz"));
}

TEST(SampleSiteTest, FailingReportIsNotRecordedAndResetForgetsEvents) {
  SampleSiteProcess site;
  ASSERT_EQ(site.Get("/report?pid=1&event=started").status, 200);
  site.Control("/control/fail?path=/report&mode=status&status=500&times=1");
  // A 500 under --fail makes curl exit 22, and the failed report is not stored, so only "started"
  // and "finished" remain.
  EXPECT_EQ(CurlGet(site, "/report?pid=1&event=progress").curlExit, 22);
  ASSERT_EQ(site.Get("/report?pid=1&event=finished").status, 200);
  const Json::Value events = site.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["params"]["event"].asString(), "finished");

  // Reset forgets the events and restarts numbering, so the next report is seq 1 again.
  site.Control("/control/reset");
  EXPECT_EQ(site.Events().size(), 0u);
  ASSERT_EQ(site.Get("/report?pid=2").status, 200);
  EXPECT_EQ(Seqs(site.Events()), (std::vector<Json::UInt64>{1}));
}

TEST(SampleSiteTest, ControlRefusesBadFaultsAndCannotLockItselfOut) {
  SampleSiteProcess site;
  // Unknown mode, status 99, non-numeric status, a path without a leading slash, no path and a
  // zero chunk are each answered 400.
  for (const std::string query : {"path=/x&mode=explode", "path=/x&mode=status&status=99",
                                   "path=/x&mode=status&status=abc", "path=x&mode=drop",
                                   "mode=drop", "path=/x&mode=slow&chunk=0"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(site.Get("/control/fail?" + query).status, 400);
  }
  EXPECT_EQ(site.Get("/control/nothing").status, 404);

  // Faults aimed at the site's own routes leave /events and /control/reset answering 200, so a
  // test can always read events and reset.
  site.Control("/control/fail?path=/events&mode=status&status=500");
  site.Control("/control/fail?path=/control/reset&mode=drop");
  EXPECT_EQ(site.Get("/events").status, 200);
  EXPECT_EQ(site.Get("/control/reset").status, 200);
}

TEST(SampleSiteTest, FilesOutsideTheServedDirectoriesAreRefused) {
  TempDir product;
  TempDir pages;
  TempDir outside;
  // The three TempDirs are siblings under the system temporary directory, so a path climbing out
  // of a served directory by outsideName reaches the secret file.
  WriteFile(outside / "secret.txt", "secret");
  WriteFile(product / "archive.mac.tar.gz", "archive");
  WriteFile(pages / "index.html", "<p>index</p>");
  // The names point inside the served directories but lead outside through symlinks: a file link
  // in product and a directory link in pages.
  ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (product / "leak").c_str()), 0);
  ASSERT_EQ(::symlink(outside.Path().c_str(), (pages / "out").c_str()), 0);
  const std::string outsideName = Poco::Path(outside.Path()).getFileName();
  SampleSiteProcess site({"--product-dir", product.Path(), "--pages-dir", pages.Path()});

  // Plain and percent-encoded dot segments in either case, encoded slashes, even a harmless "./",
  // backslash separators and both symlinks must all get 403.
  const std::vector<std::string> refused = {
      "/product/../" + outsideName + "/secret.txt",
      "/product/%2e%2e/" + outsideName + "/secret.txt",
      "/product/..%2f" + outsideName + "%2fsecret.txt",
      "/product/./archive.mac.tar.gz",
      "/product/a\\..\\secret.txt",
      "/product/leak",
      "/../" + outsideName + "/secret.txt",
      "/%2E%2E/" + outsideName + "/secret.txt",
      "/out/secret.txt",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    const auto answer = site.Get(path);
    EXPECT_EQ(answer.status, 403);
    // Neither form of the secret's content may appear in the refusal.
    EXPECT_EQ(answer.body.find("secret\n"), std::string::npos);
    EXPECT_NE(answer.body, "secret");
  }
  // curl normalises dot segments unless told not to.
  const auto curl = RunTool("curl", {"--silent", "--path-as-is", "--write-out", "%{http_code}",
                                     "--output", "/dev/null",
                                     site.Url("/product/../" + outsideName + "/secret.txt")});
  EXPECT_EQ(curl.out, "403");

  // A missing file is 404 rather than 403, and a real file is still served.
  EXPECT_EQ(site.Get("/product/absent").status, 404);
  EXPECT_EQ(site.Get("/product/archive.mac.tar.gz").body, "archive");
}

TEST(SampleSiteTest, PagesAreServedWithTheirTypes) {
  TempDir pages;
  Poco::File(pages / "css").createDirectories();
  WriteFile(pages / "index.html", "<p>index</p>");
  WriteFile(pages / "css/site.css", "p {}");
  SampleSiteProcess site({"--pages-dir", pages.Path()});

  // "/" is answered with index.html.
  const auto index = site.Get("/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<p>index</p>");
  EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
  // The query is ignored when choosing the file, and the content type follows the extension.
  const auto css = site.Get("/css/site.css?v=1");
  EXPECT_EQ(css.body, "p {}");
  EXPECT_EQ(css.contentType, "text/css; charset=utf-8");
  // A directory path gets 404; no listing is served.
  EXPECT_EQ(site.Get("/css/").status, 404);
  EXPECT_EQ(site.Get("/missing.html").status, 404);
  EXPECT_EQ(site.Get("/events").status, 200);  // routes win over pages
}

}  // namespace
