// The bundle's elevation tool hands its words on unchanged: itself when it
// already runs as root, through pkexec otherwise.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "process_runner.h"
#include "app/support/temp_files.h"

using SetupApp::Testing::ReadRecord;
using SetupApp::Testing::RecorderScript;
using SetupApp::Testing::TempDir;
using SetupApp::Testing::WriteScript;
using ::testing::ElementsAreArray;

namespace {

// QEV_BIN_DIR is a preprocessor value; the tool sits under the built bundle's Tools directory.
const std::string kTool = std::string(QEV_BIN_DIR) + "/setupapp.app/Contents/MacOS/Tools/launch_as_admin";

// The words a recorder stand-in received, without its own path.
std::vector<std::string> RecordedArguments(const std::string& path)
{
    // The recorder writes $0 first, which is its own path, so that word is dropped.
    std::vector<std::string> words = ReadRecord(path);
    if (!words.empty())
        words.erase(words.begin());
    return words;
}

struct Runner {
    std::string uid;                // what `id -u` says
    bool throughPkexec;
};

class ElevationTool : public ::testing::TestWithParam<Runner> {};

}  // namespace

TEST_P(ElevationTool, PassesEveryWordOnUnchanged)
{
    TempDir dir;
    const std::string program = dir / "tools/setup tool";
    WriteScript(program, RecorderScript(dir / "program.rec"));
    // The fake id and pkexec come first on PATH, so the tool sees the chosen uid and any pkexec
    // call lands in a recorder.
    WriteScript(dir / "bin/id", "#!/bin/sh\necho " + GetParam().uid + "\n");
    WriteScript(dir / "bin/pkexec", RecorderScript(dir / "pkexec.rec"));
    // The words hold a space, quotes, a shell variable, backticks, a backslash, a semicolon and an
    // empty word, so any re-splitting or shell expansion would change the recorded list.
    const std::vector<std::string> words = {"command=install", "configTemplateUrl=http://127.0.0.1/a b",
                                            "it's \"$HOME\" `id` \\ ;", ""};

    std::vector<std::string> argv = {kTool, program};
    argv.insert(argv.end(), words.begin(), words.end());
    const SampleTesting::ProcessResult result =
        SampleTesting::RunProcess(argv, {{"PATH", dir / "bin:" + std::getenv("PATH")}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // Through pkexec, the program path is pkexec's first word and the words follow it. As root,
    // the program runs directly and records only the words.
    if (GetParam().throughPkexec) {
        std::vector<std::string> expected = {program};
        expected.insert(expected.end(), words.begin(), words.end());
        EXPECT_THAT(RecordedArguments(dir / "pkexec.rec"), ElementsAreArray(expected));
    } else {
        EXPECT_THAT(RecordedArguments(dir / "program.rec"), ElementsAreArray(words));
    }
}

INSTANTIATE_TEST_SUITE_P(Users, ElevationTool,
                         ::testing::Values(Runner{"0", false}, Runner{"1000", true}),
                         [](const ::testing::TestParamInfo<Runner>& info) {
                             return info.param.throughPkexec ? std::string("User") : std::string("Root");
                         });

TEST(ElevationToolUsage, WithoutAProgramItRefuses)
{
    const SampleTesting::ProcessResult result = SampleTesting::RunProcess({kTool});
    // With no program to run, the tool exits with status 2 and prints a usage line to stderr.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, ::testing::HasSubstr("usage:"));
}
