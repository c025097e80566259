// The bundle's elevation tool hands its words on unchanged: itself when it
// already runs as root, through pkexec otherwise.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "process_runner.h"
#include "support/scratch_dir.h"

using AppLinuxTest::ScratchDir;
using ::testing::ElementsAreArray;

namespace {

const std::string kTool = std::string(QEV_BIN_DIR) + "/setupapp.app/Contents/MacOS/Tools/launch_as_admin";

std::vector<std::string> Record(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> words;
    std::istringstream all(text.str());
    for (std::string word; std::getline(all, word, '\0');)
        words.push_back(word);
    return words;
}

std::string Recorder(const std::string& record)
{
    return "#!/bin/bash\nprintf '%s\\0' \"$@\" > '" + record + "'\n";
}

struct Runner {
    std::string uid;                // what `id -u` says
    bool throughPkexec;
};

class ElevationTool : public ::testing::TestWithParam<Runner> {};

}  // namespace

TEST_P(ElevationTool, PassesEveryWordOnUnchanged)
{
    ScratchDir dir;
    const std::string program = dir.Write("tools/setup tool", Recorder(dir.Path() + "/program.rec"), true);
    dir.Write("bin/id", "#!/bin/sh\necho " + GetParam().uid + "\n", true);
    dir.Write("bin/pkexec", Recorder(dir.Path() + "/pkexec.rec"), true);
    const std::vector<std::string> words = {"command=install", "configTemplateUrl=http://127.0.0.1/a b",
                                            "it's \"$HOME\" `id` \\ ;", ""};

    std::vector<std::string> argv = {kTool, program};
    argv.insert(argv.end(), words.begin(), words.end());
    const SampleTesting::ProcessResult result =
        SampleTesting::RunProcess(argv, {{"PATH", dir.Path() + "/bin:" + std::getenv("PATH")}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    if (GetParam().throughPkexec) {
        std::vector<std::string> expected = {program};
        expected.insert(expected.end(), words.begin(), words.end());
        EXPECT_THAT(Record(dir.Path() + "/pkexec.rec"), ElementsAreArray(expected));
    } else {
        EXPECT_THAT(Record(dir.Path() + "/program.rec"), ElementsAreArray(words));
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
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, ::testing::HasSubstr("usage:"));
}
