/*
 * Checks GetInstalledProductInfo, which runs a setuptool program with the command, agent id,
 * target directory and a print prefix and suffix as separate arguments, takes the first output
 * line carrying that prefix, parses the JSON found there and fills the installed flag and the
 * caller's version buffer. It returns 0 on success, -1 for bad arguments, bad JSON or a small
 * buffer, and 1 when no such line appears, reporting each failure through the log callback.
 * StandIn writes a bash script that records its arguments and prints chosen lines, and Run gathers
 * all results into a Query. RealSetupTool repeats checks against the built tool when it supports
 * the command.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/installed_product_info.h"
#include "app/core/process_launch.h"
#include "app/support/temp_files.h"

namespace SetupApp {
namespace {

using Testing::ReadRecord;
using Testing::TempDir;
using Testing::WriteScript;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Never written by the function (only 0 or 1 appear), so finding 7 after a call shows installed
// was left alone.
constexpr int kUntouched = 7;

struct Query {
    int result = 0;
    int installed = kUntouched;
    // Zeroed 32-byte buffer: a case that never writes the version reads back as an empty string.
    char version[32] = {};
    std::vector<std::string> log;
};

class GetInstalledProductInfoTest : public ::testing::Test {
protected:
    // A setuptool stand-in in a directory whose name needs quoting. It
    // records its arguments, prints some log noise and then `lines`, where
    // PREFIX and SUFFIX stand for the prefix and suffix it was given.
    std::string StandIn(const std::string& lines, int exitStatus = 0)
    {
        const std::string tool = dir / "tools dir 'x' $y/setuptool";
        // Arguments are saved NUL-separated so ReadRecord can split words holding spaces or
        // newlines; the unquoted END delimiter lets the shell expand ${PREFIX} and ${SUFFIX}
        // inside the given lines, and the first echo is noise the parser must skip.
        WriteScript(tool,
                    "#!/bin/bash\n"
                    "printf '%s\\0' \"$@\" > '" + record + "'\n"
                    "for a in \"$@\"; do case \"$a\" in\n"
                    "  print_info_prefix=*) PREFIX=${a#print_info_prefix=};;\n"
                    "  print_info_suffix=*) SUFFIX=${a#print_info_suffix=};;\n"
                    "esac; done\n"
                    "echo 'i : + Local::ReportInstalledProductInfo'\n"
                    "cat <<END\n" + lines + "\nEND\n"
                    "exit " + std::to_string(exitStatus) + "\n");
        return tool;
    }

    // Passes sizeof(version), 32, as the buffer size and appends each log line to the query.
    Query Run(const std::string& tool, const std::string& agentId = "agent-1", const std::string& target = "/t")
    {
        Query q;
        q.result = GetInstalledProductInfo(tool.c_str(), agentId.c_str(), target.c_str(), &q.installed, q.version,
                                           sizeof(q.version), [&](const std::string& line) { q.log.push_back(line); });
        return q;
    }

    TempDir dir;
    // Declared after dir because members are initialised in declaration order and this path is
    // built from dir.
    const std::string record = dir / "record";
};

TEST_F(GetInstalledProductInfoTest, PassesEveryValueAsOneWordAndReadsAnInstalledVersion)
{
    const std::string tool = StandIn("i :     ${PREFIX} \"dir\":\"/t\", \"installed\":1, \"version\":\"4.2.0-beta\" ${SUFFIX}");
    // agentId and target hold quotes, $ expansions, backticks and a backslash; the record shows
    // each arrives as one unchanged word.
    const std::string agentId = "a'b $HOME `id` \\";
    const std::string target = dir / "target 'dir' \"$x\"";

    const Query q = Run(tool, agentId, target);

    EXPECT_EQ(q.result, 0);
    EXPECT_EQ(q.installed, 1);
    EXPECT_STREQ(q.version, "4.2.0-beta");
    EXPECT_THAT(q.log, IsEmpty());
    EXPECT_THAT(ReadRecord(record),
                ElementsAre("command=print_installed_product_info", "agentId=" + agentId, "targetDir=" + target,
                            "print_info_prefix=Install info {{", "print_info_suffix=}"));
}

struct InfoCase {
    const char* name;
    std::string lines;
    int exitStatus;
    int result;
    int installed;
    const char* version;
    std::vector<std::string> log;
};

class ProductInfoLines : public GetInstalledProductInfoTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(ProductInfoLines, Answer)
{
    const InfoCase& c = GetParam();
    const Query q = Run(StandIn(c.lines, c.exitStatus));
    EXPECT_EQ(q.result, c.result);
    EXPECT_EQ(q.installed, c.installed);
    EXPECT_STREQ(q.version, c.version);
    EXPECT_EQ(q.log, c.log);
}

const std::string k31 = "1.2.3.4567890123456789012345678";   // 31 bytes: fits with its zero byte
const std::string k32 = "1.2.3.45678901234567890123456789";  // 32 bytes: does not

// An explicit installed 0 gives version "unknown", while a missing member gives 0 with the buffer
// untouched; true reads as 1; a failing exit status still yields 0 when the line is present, while
// exit 0 without it yields 1; only the first matching line counts. The BrokenJson log shows the
// parsed text runs from the prefix's last brace to the line end, newline included.
INSTANTIATE_TEST_SUITE_P(
    StandIns,
    ProductInfoLines,
    ::testing::Values(
        InfoCase{"NotInstalled", "i :     ${PREFIX} \"dir\":\"/t\", \"installed\":0 ${SUFFIX}", 0, 0, 0, "unknown", {}},
        InfoCase{"Version31Bytes", "${PREFIX} \"installed\":1, \"version\":\"" + k31 + "\" ${SUFFIX}", 0, 0, 1,
                 k31.c_str(), {}},
        InfoCase{"Version32Bytes", "${PREFIX} \"installed\":1, \"version\":\"" + k32 + "\" ${SUFFIX}", 0, -1,
                 kUntouched, "", {"GetInstalledProductInfo: installedVersionBufSize is too small."}},
        InfoCase{"BrokenJson", "i : ${PREFIX} \"dir\": , \"installed\" ${SUFFIX}", 0, -1, kUntouched, "",
                 {"GetInstalledProductInfo: Failed to parse json ('{ \"dir\": , \"installed\" }\n')."}},
        InfoCase{"NoInstalledMember", "${PREFIX} \"dir\":\"/t\" ${SUFFIX}", 0, 0, 0, "", {}},
        InfoCase{"BooleanInstalled", "${PREFIX} \"installed\":true, \"version\":\"9\" ${SUFFIX}", 0, 0, 1, "9", {}},
        InfoCase{"InstalledNotANumber", "${PREFIX} \"installed\":\"yes\" ${SUFFIX}", 0, -1, kUntouched, "",
                 {"GetInstalledProductInfo: Exception: Value is not convertible to Int."}},
        InfoCase{"LineUsedThoughToolFails", "${PREFIX} \"installed\":1, \"version\":\"3.1\" ${SUFFIX}", 4, 0, 1,
                 "3.1", {}},
        InfoCase{"FirstLineWins",
                 "${PREFIX} \"installed\":1, \"version\":\"1\" ${SUFFIX}\n${PREFIX} \"installed\":0 ${SUFFIX}", 0, 0,
                 1, "1", {}},
        InfoCase{"NoProductInfoLine", "i : Install info without braces", 0, 1, kUntouched, "",
                 {"GetInstalledProductInfo: Command failed (code = 1)."}}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// A missing tool gives the same result 1 and log line as a tool printing no info line.
TEST_F(GetInstalledProductInfoTest, AMissingToolIsACommandFailure)
{
    const Query q = Run(dir / "no such tool");
    EXPECT_EQ(q.result, 1);
    EXPECT_EQ(q.installed, kUntouched);
    EXPECT_THAT(q.log, ElementsAre("GetInstalledProductInfo: Command failed (code = 1)."));
}

TEST_F(GetInstalledProductInfoTest, MissingArgumentsAndNoBuffer)
{
    std::vector<std::string> log;
    const auto logTo = [&](const std::string& line) { log.push_back(line); };
    int installed = kUntouched;
    // A null tool path or null installed pointer returns -1 before anything runs, leaving
    // installed alone.
    EXPECT_EQ(GetInstalledProductInfo(nullptr, "a", "/t", &installed, nullptr, 0, logTo), -1);
    EXPECT_EQ(GetInstalledProductInfo("/bin/true", "a", "/t", nullptr, nullptr, 0, logTo), -1);
    EXPECT_EQ(installed, kUntouched);
    EXPECT_THAT(log, ElementsAre("GetInstalledProductInfo: Invalid argument.", "GetInstalledProductInfo: Invalid argument."));

    // Without a buffer only the installed flag is read.
    const std::string tool = StandIn("${PREFIX} \"installed\":1, \"version\":\"" + k32 + "\" ${SUFFIX}");
    // With a null buffer and size 0, the 32-byte version that overflows elsewhere is no error.
    EXPECT_EQ(GetInstalledProductInfo(tool.c_str(), "a", "/t", &installed, nullptr, 0, logTo), 0);
    EXPECT_EQ(installed, 1);
}

// The real setuptool, once it answers print_installed_product_info.
class RealSetupTool : public GetInstalledProductInfoTest {
protected:
    // Skips when the built tool is absent or answers the probe, stderr included, with 'is not
    // supported'; the probe quotes each word so paths with spaces survive.
    void SetUp() override
    {
        tool = std::string(QEV_BIN_DIR) + "/setuptool";
        if (access(tool.c_str(), X_OK) != 0)
            GTEST_SKIP() << "setuptool is not built yet: " << tool;
        const std::string probe = QuoteShellWords({tool, "command=print_installed_product_info", "agentId=probe",
                                                   "targetDir=" + (dir / "absent"), "print_info_prefix=[",
                                                   "print_info_suffix=]"}) +
                                  " 2>&1";
        std::string output;
        if (FILE* pipe = popen(probe.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
                output.append(buffer, n);
            pclose(pipe);
        }
        if (output.find("is not supported") != std::string::npos)
            GTEST_SKIP() << "setuptool does not know print_installed_product_info yet";
    }

    std::string tool;
};

TEST_F(RealSetupTool, NoProductDirectoryMeansNotInstalledWithUnknownVersion)
{
    const Query q = Run(tool, "agent-1", dir / "no product 'here'");
    EXPECT_EQ(q.result, 0);
    EXPECT_EQ(q.installed, 0);
    EXPECT_STREQ(q.version, "unknown");
    EXPECT_THAT(q.log, IsEmpty());
}

TEST_F(RealSetupTool, TheProductsInstallerAnswersWithItsVersion)
{
    const std::string target = dir / "product 'dir' $x";
    // The real tool must run remote_installer from the target directory with the prefix and
    // suffix; this script echoes a line built from them.
    WriteScript(target + "/remote_installer",
                "#!/bin/bash\n"
                "for a in \"$@\"; do case \"$a\" in\n"
                "  print_info_prefix=*) p=${a#print_info_prefix=};;\n"
                "  print_info_suffix=*) s=${a#print_info_suffix=};;\n"
                "esac; done\n"
                "echo \"$p \\\"installed\\\":1, \\\"version\\\":\\\"5.6.7\\\" $s\"\n");
    const Query q = Run(tool, "agent-1", target);
    EXPECT_EQ(q.result, 0);
    EXPECT_EQ(q.installed, 1);
    EXPECT_STREQ(q.version, "5.6.7");
    EXPECT_THAT(q.log, IsEmpty());
}

}  // namespace
}  // namespace SetupApp
