/*
 * Checks the shell helpers: QuoteShellWord and QuoteShellWords must bring any word to a program
 * intact, ExecuteScript runs a shell line and throws AppError with the raw wait status or an
 * invalid-argument error, and RunProcess starts a program by path without waiting, with no
 * arguments and an empty environment, staying silent when the program is missing or null.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/core/process_launch.h"
#include "app/platform/platform.h"
#include "app/support/temp_files.h"

namespace SetupApp {
namespace {

using Testing::ReadFile;
using Testing::ReadRecord;
using Testing::RecorderScript;
using Testing::TempDir;
using Testing::WaitForFile;
using Testing::WriteScript;

// Words that a careless shell line would split, expand or run.
const std::vector<std::string> kHostileWords = {
    "plain", "two words", "it's", "\"double\"", "$HOME", "${PATH}", "`id`", "$(echo run)",
    "back\\slash", "tab\there", "new\nline", "*", "';touch pwned;'", "", "--", "-c", "&", "a|b>c",
};

// The record must match the hostile words exactly, and no pwned file may appear, showing the
// embedded ';touch pwned;' never ran.
TEST(QuoteShellWords, EveryWordReachesTheProgramUnchanged)
{
    TempDir dir;
    const std::string recorder = dir / "recorder";
    WriteScript(recorder, RecorderScript(dir / "record"));

    ExecuteScript((QuoteShellWord(recorder) + " " + QuoteShellWords(kHostileWords)).c_str());

    std::vector<std::string> expected = {recorder};
    expected.insert(expected.end(), kHostileWords.begin(), kHostileWords.end());
    EXPECT_EQ(ReadRecord(dir / "record"), expected);
    EXPECT_FALSE(std::ifstream(dir / "pwned").good());
}

TEST(ExecuteScript, FailsWithTheShellsWaitStatus)
{
    try {
        // exit 3 gives wait status 768, which is 3 shifted left by 8 bits, reported raw rather
        // than as the exit code.
        ExecuteScript("exit 3");
        FAIL() << "no failure";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Generic);
        EXPECT_STREQ(e.what(), "Failed to execute script.\nScript = exit 3\nError = 768");
    }
    try {
        ExecuteScript(nullptr);
        FAIL() << "no failure";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::InvalidArgument);
        EXPECT_STREQ(e.what(), "ExecuteScript: Invalid argument.");
    }
    EXPECT_NO_THROW(ExecuteScript("true"));
}

TEST(RunProcess, StartsWithoutWaitingWithNoArgumentsAndAnEmptyEnvironment)
{
    TempDir dir;
    const std::string program = dir / "program";
    const std::string go = dir / "go";
    const std::string result = dir / "result";
    // Blocks until the test has seen RunProcess return; gives up after a
    // while so that a RunProcess that waits fails instead of hanging.
    // No PATH in an empty environment: every program by its full path.
    WriteScript(program,
                "#!/bin/sh\n"
                "i=0\n"
                "while [ ! -e '" + go + "' ] && [ $i -lt 1500 ]; do /bin/sleep 0.02; i=$((i+1)); done\n"
                "{ [ -e '" + go + "' ] && echo released || echo timeout\n"
                "  echo \"args=$#\"\n"
                "  /usr/bin/env\n"
                "} > '" + result + ".part'\n"
                "/bin/mv '" + result + ".part' '" + result + "'\n");
    // Set in this process so its absence from the child's env output proves the environment is not
    // inherited.
    setenv("QEV_RUN_PROCESS_MARKER", "inherited", 1);

    RunProcess(program.c_str());
    // Created only after RunProcess returns; a RunProcess that waited would block until the
    // script's 1500 polls of 0.02 s, about 30 s, ran out and it wrote timeout.
    WriteScript(go, "");
    ASSERT_TRUE(WaitForFile(result));

    std::istringstream lines(ReadFile(result));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "released");
    std::getline(lines, line);
    EXPECT_EQ(line, "args=0");
    // The only variable left is the one the shell sets for itself.
    while (std::getline(lines, line))
        EXPECT_THAT(line, ::testing::StartsWith("PWD="));
    unsetenv("QEV_RUN_PROCESS_MARKER");
}

TEST(RunProcess, AMissingProgramIsNotReported)
{
    TempDir dir;
    // Neither a missing program nor a null path throws.
    EXPECT_NO_THROW(RunProcess((dir / "missing").c_str()));
    EXPECT_NO_THROW(RunProcess(nullptr));
}

}  // namespace
}  // namespace SetupApp
