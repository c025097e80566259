/*
 * Tests two local installer lookups. GetProductRootDirByUpdaterFilePath starts at the directory of
 * an updater path and walks up through its parents until one holds a complete product layout.
 * GetAgentIdByUpdaterPath finds that root and reads the agent id from the monitor config inside
 * it. The fixture builds layouts in a scratch directory, optionally with one piece wrong. Every
 * call logs to a RecordingReport, whose entries show which directories were checked and in what
 * order.
 */
#include <algorithm>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/exception.h"
#include "installer/local/product_root.h"
#include "tool/support/recording_report.h"
#include "tool/support/report_texts.h"
#include "tool/support/scratch_dir.h"

namespace {

using Platforms::MacOsX::Installer::Local::GetAgentIdByUpdaterPath;
using Platforms::MacOsX::Installer::Local::GetProductRootDirByUpdaterFilePath;
using QevTest::RecordingReport;
using QevTest::Dump;
using QevTest::LogTextsOf;
using QevTest::TextsOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// How a candidate directory falls short of a product root.
enum class Defect {
    None,
    NoDiagnosticsPlist,
    NoServicePlist,
    NoUpdateServicePlist,
    // The installer file exists but has mode 0644, so it cannot be executed.
    InstallerNotExecutable,
    NoInstaller,
    // A plain file stands where the monitor directory belongs.
    MonitorDirIsFile,
    // A directory stands where the config template file belongs.
    TemplateIsDir,
};

class ProductRootTest : public ::testing::Test {
protected:
    // Lays out a product under `relative` (inside the scratch dir); returns its
    // directory form, as the search reports it.
    std::string MakeRoot(const std::string& relative, Defect defect = Defect::None)
    {
        const std::string root = scratch.MakeDir(relative);
        if (defect == Defect::MonitorDirIsFile) {
            scratch.WriteFile(relative + "/qev", "");
        } else {
            scratch.MakeDir(relative + "/qev");
        }
        if (defect == Defect::TemplateIsDir) {
            scratch.MakeDir(relative + "/config.mac.xml");
        } else {
            scratch.WriteFile(relative + "/config.mac.xml", "<config/>");
        }
        if (defect != Defect::NoInstaller) {
            // Mode 0755 makes the installer executable, while 0644 leaves it readable only.
            scratch.WriteFile(relative + "/remote_installer", "#!/bin/sh\n",
                              defect == Defect::InstallerNotExecutable ? 0644 : 0755);
        }
        if (defect != Defect::NoServicePlist) {
            scratch.WriteFile(relative + "/com.tavrelin.qev.mon_service.plist", "");
        }
        if (defect != Defect::NoUpdateServicePlist) {
            scratch.WriteFile(relative + "/com.tavrelin.qev.mon_update_service.plist", "");
        }
        if (defect != Defect::NoDiagnosticsPlist) {
            scratch.WriteFile(relative + "/com.tavrelin.qev.diagnostics_reporter.plist", "");
        }
        return root + "/";
    }

    // Keeps only the LogInfo texts that begin with the prefix. Calling rfind at position 0 matches
    // only at the start of the text.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        for (const auto& text : TextsOf(report, "LogInfo")) {
            if (text.rfind(prefix, 0) == 0) {
                lines.push_back(text);
            }
        }
        return lines;
    }

    QevTest::ScratchDir scratch;
    RecordingReport report;
};

// With the updater directly in the root, the first directory checked already matches. The log is
// bracketed by "+" and "-" entries naming the function.
TEST_F(ProductRootTest, UpdaterInTheRootMatchesAtOnce)
{
    const std::string root = MakeRoot("product");
    const std::string updater = root + "setuptool";

    EXPECT_EQ(root, GetProductRootDirByUpdaterFilePath(updater, report));
    EXPECT_THAT(LogTextsOf(report), ElementsAre("+ Local::GetProductRootDirByUpdaterFilePath",
                                               "updaterFilePath = '" + updater + "'", "Check '" + root + "'",
                                               "Matched: '" + root + "'",
                                               "- Local::GetProductRootDirByUpdaterFilePath"));
}

// Each failed check logs "Not matched. Go to parent dir." before its parent is tried, so the
// checks run package/, then update/, then product/.
TEST_F(ProductRootTest, WalksUpTwoLevels)
{
    const std::string root = MakeRoot("product");
    scratch.MakeDir("product/update/package");
    const std::string updater = root + "update/package/setuptool";

    EXPECT_EQ(root, GetProductRootDirByUpdaterFilePath(updater, report));
    EXPECT_THAT(TextsOf(report, "LogInfo"),
                ElementsAre("updaterFilePath = '" + updater + "'", "Check '" + root + "update/package/'",
                            "Not matched. Go to parent dir.", "Check '" + root + "update/'",
                            "Not matched. Go to parent dir.", "Check '" + root + "'", "Matched: '" + root + "'"));
}

// The search stops at the first complete layout, so an inner root wins over the outer one that
// contains it.
TEST_F(ProductRootTest, NearestCompleteRootWins)
{
    MakeRoot("outer");
    const std::string inner = MakeRoot("outer/update/inner");
    EXPECT_EQ(inner, GetProductRootDirByUpdaterFilePath(inner + "setuptool", report));
}

// Any one defect disqualifies the inner candidate, so exactly two directories are checked: the
// inner one, then the outer one. Numbered base directories give every defect a fresh tree.
// Clearing calls leaves only this round's entries.
TEST_F(ProductRootTest, IncompleteCandidatesAreSkipped)
{
    const Defect defects[] = {Defect::NoDiagnosticsPlist,     Defect::NoServicePlist, Defect::NoUpdateServicePlist,
                              Defect::InstallerNotExecutable, Defect::NoInstaller,    Defect::MonitorDirIsFile,
                              Defect::TemplateIsDir};
    int index = 0;
    for (const Defect defect : defects) {
        const std::string base = "case" + std::to_string(index++);
        const std::string outer = MakeRoot(base);
        const std::string inner = MakeRoot(base + "/inner", defect);
        report.calls.clear();
        EXPECT_EQ(outer, GetProductRootDirByUpdaterFilePath(inner + "setuptool", report))
            << "defect " << static_cast<int>(defect);
        EXPECT_THAT(LinesStartingWith("Check "), ElementsAre("Check '" + inner + "'", "Check '" + outer + "'"));
    }
}

// The logged path is the relative one as given, and it is resolved against the working directory.
// The previous directory is restored before the expectations are checked.
TEST_F(ProductRootTest, RelativeUpdaterPathResolvesAgainstWorkingDir)
{
    const std::string root = MakeRoot("product");
    scratch.MakeDir("product/sub");
    char previous[4096];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    ASSERT_EQ(0, ::chdir(root.c_str()));
    std::string found;
    EXPECT_NO_THROW(found = GetProductRootDirByUpdaterFilePath("sub/setuptool", report));
    ASSERT_EQ(0, ::chdir(previous));

    EXPECT_EQ(root, found);
    EXPECT_THAT(TextsOf(report, "LogInfo"), ::testing::Contains("updaterFilePath = 'sub/setuptool'"));
}

// Worked: for a directory "/a/b/c/" with four slashes, the expected depth is 3, checking /a/b/c/,
// /a/b/ and /a/, but never "/".
TEST_F(ProductRootTest, NoRootFailsAfterEveryAncestorButTheTop)
{
    const std::string dir = scratch.MakeDir("nothing/here") + "/";
    const std::string updater = dir + "setuptool";
    try {
        GetProductRootDirByUpdaterFilePath(updater, report);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The same message is thrown with its descr and func fields and is also logged once
        // through LogError.
        const std::string message = "Product root dir is not found (updaterFilePath = '" + updater + "').";
        EXPECT_THAT(e.what(), StartsWith("\r\ndescr : " + message + "\r\n"));
        EXPECT_THAT(e.what(), HasSubstr("func  : GetProductRootDirByUpdaterFilePath\r\n"));
        EXPECT_THAT(TextsOf(report, "LogError"), ElementsAre(message));
    }

    // Every ancestor down to the first level below "/" is tried; "/" itself never.
    const auto checks = LinesStartingWith("Check ");
    const auto depth = std::count(dir.begin(), dir.end(), '/') - 1;
    ASSERT_EQ(static_cast<size_t>(depth), checks.size()) << Dump(report);
    EXPECT_EQ("Check '" + dir + "'", checks.front());
    EXPECT_THAT(checks.back(), ::testing::MatchesRegex("Check '/[^/]+/'"));
    // The closing bracket reads "!-" because the function is left by the exception.
    EXPECT_EQ("!-Local::GetProductRootDirByUpdaterFilePath", LogTextsOf(report).back());
}

// The id is read from qev/config.xml under the root, at client_info.agentId. The update/ directory
// is never created, so the first candidate is a missing directory that fails to match.
TEST_F(ProductRootTest, AgentIdComesFromTheMonitorConfig)
{
    const std::string root = MakeRoot("product");
    scratch.WriteFile("product/qev/config.xml",
                      "<config><client_info><agentId>AGENT-42</agentId></client_info></config>");

    EXPECT_EQ("AGENT-42", GetAgentIdByUpdaterPath(root + "update/setuptool", report));
    EXPECT_THAT(TextsOf(report, "LogInfo"),
                ::testing::IsSupersetOf(std::vector<std::string>{"productDirPath = '" + root + "'",
                                         "Load config from '" + root + "qev/config.xml'", "agentId = 'AGENT-42'"}));
    EXPECT_EQ("+ Local::GetAgentIdByUpdaterPath", LogTextsOf(report).front());
    EXPECT_EQ("- Local::GetAgentIdByUpdaterPath", LogTextsOf(report).back());
}

TEST_F(ProductRootTest, AgentIdFailures)
{
    const std::string root = MakeRoot("product");
    // No config.xml yet: the load fails and names the file.
    try {
        GetAgentIdByUpdaterPath(root + "setuptool", report);
        FAIL() << "no error";
    } catch (const Common::Error& e) {
        // Without config.xml, the error names the file it tried to load.
        EXPECT_THAT(e.what(), HasSubstr("'" + root + "qev/config.xml' file"));
    }

    scratch.WriteFile("product/qev/config.xml", "<config><client_info><id>x</id></client_info></config>");
    try {
        GetAgentIdByUpdaterPath(root + "setuptool", report);
        FAIL() << "no error";
    } catch (const Common::Error& e) {
        // A config without an agentId element fails with the path that was looked up.
        EXPECT_THAT(e.what(), HasSubstr("Failed to get string from config (path = 'client_info.agentId')."));
    }

    // No product layout is built around the scratch directory itself, so the search for a root
    // fails.
    EXPECT_THROW(GetAgentIdByUpdaterPath(scratch.PathOf("setuptool"), report), std::runtime_error);
}

}  // namespace
