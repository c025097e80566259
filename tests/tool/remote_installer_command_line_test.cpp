// Whatever a value holds, it reaches the product's installer as one unchanged argument
// and never becomes part of a command: the real setuptool with the sample product.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/File.h>

#include "installer/local/commands.h"
#include "process_runner.h"
#include "shared/files.h"
#include "shared/records.h"
#include "tool/support/child_process.h"
#include "tool/support/sample_product.h"

namespace {

using Runs = std::vector<std::vector<std::string>>;

// Each would create "pwned" in the working directory if the shell ever read it as code.
const std::string DIR_NAME = "it's $(touch pwned) \"d\"; `touch pwned` & * ~ !x";
// These values mix quotes, backslashes, a newline, command substitution and shell operators. Each
// one must reach the installer byte for byte.
const std::string PID = "p'1' '' \\' $(touch pwned)";
const std::string AGENT_ID = "a\nb | touch pwned > x; echo %s {a,b}";
const std::string REPORT_URL = "http://127.0.0.1:1/r?x='y'&z=$(touch pwned)`touch pwned`";
const std::string PREFIX = "'; touch pwned; echo ' {";
const std::string SUFFIX = "\"} $(touch pwned) \\ a=b $HOME";

// Every item is wrapped in single quotes, and an inner quote becomes '\'' (close, escaped quote,
// reopen), so "/p/it's" gives '/p/it'\''s'. Keys and values are joined with "=" even when either
// is empty, and an empty path alone still gives ''.
TEST(RemoteInstallerCommandLine, EveryItemIsOneSingleQuotedWord)
{
    using Platforms::MacOsX::Installer::Local::RemoteInstallerCommandLine;
    EXPECT_EQ("'/p/it'\\''s' 'a=b' 'c=' '=x'", RemoteInstallerCommandLine("/p/it's", {{"a", "b"}, {"c", ""}, {"", "x"}}));
    EXPECT_EQ("''", RemoteInstallerCommandLine("", {}));
}

// Runs the real tool twice against a product unpacked under the odd directory name: first to print
// product info, then to uninstall.
TEST(RemoteInstallerCommandLine, OddValuesReachTheInstallerUnchanged)
{
    QevTest::TempDir temp;
    const std::string dir = temp / DIR_NAME;
    QevTest::UnpackSampleProduct(dir);
    const std::string log = temp / "installer.log";
    const std::map<std::string, std::string> env = {{"QEV_SAMPLE_INSTALLER_LOG", log}};
    const std::vector<std::string> common = {"pid=" + PID, "agentId=" + AGENT_ID, "reportUrl=" + REPORT_URL,
                                             "targetDir=" + DIR_NAME};

    std::vector<std::string> info = {QevTest::SetupToolPath(), "command=print_installed_product_info",
                                     "print_info_prefix=" + PREFIX, "print_info_suffix=" + SUFFIX};
    info.insert(info.end(), common.begin(), common.end());
    const SampleTesting::ProcessResult infoResult = SampleTesting::RunProcess(info, env, temp.Path());
    ASSERT_EQ(0, infoResult.exitCode) << infoResult.out << infoResult.err;

    std::vector<std::string> uninstall = {QevTest::SetupToolPath(), "command=uninstall"};
    uninstall.insert(uninstall.end(), common.begin(), common.end());
    const SampleTesting::ProcessResult uninstallResult = SampleTesting::RunProcess(uninstall, env, temp.Path());
    ASSERT_EQ(0, uninstallResult.exitCode) << uninstallResult.out << uninstallResult.err;

    const std::string exe = dir + "/remote_installer";
    // The info run passes on the resolved targetDir and both framing values. The uninstall run
    // passes only pid, agentId and reportUrl, with no targetDir.
    const Runs expected = {
        {exe, "command=print_installed_product_info", "pid=" + PID, "agentId=" + AGENT_ID, "reportUrl=" + REPORT_URL,
         "targetDir=" + dir, "print_info_prefix=" + PREFIX, "print_info_suffix=" + SUFFIX},
        {exe, "command=uninstall", "pid=" + PID, "agentId=" + AGENT_ID, "reportUrl=" + REPORT_URL},
    };
    EXPECT_EQ(expected, QevTest::RecordedInstallerRuns(log));
    // The uninstall removed the product directory, and neither file that the values would create
    // if a shell ran them exists.
    EXPECT_FALSE(Poco::File(dir).exists());
    EXPECT_FALSE(Poco::File(temp / "pwned").exists());
    EXPECT_FALSE(Poco::File(temp / "x").exists());
}

}  // namespace
