/*
 * Tests the installer template helpers: wrapping a name in dollar signs, literal string
 * replacement, and loading a template file with variables substituted. Each LoadSubstituted test
 * writes its template into a ScratchDir and passes a RecordingReport. The tests then check both
 * the returned text and the exact sequence of log calls. GoogleTest builds a new fixture for every
 * test, so directories and recorded calls never carry over between tests.
 */
#include <map>
#include <stdexcept>
#include <string>

#include <Poco/Exception.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/exception.h"
#include "installer/common/utils.h"
#include "tool/support/recording_report.h"
#include "tool/support/report_texts.h"
#include "tool/support/scratch_dir.h"

namespace {

using Platforms::MacOsX::Installer::FormatTemplateVariable;
using Platforms::MacOsX::Installer::LoadSubstituted;
using Platforms::MacOsX::Installer::ReplaceWith;
using QevTest::RecordingReport;
using QevTest::Dump;
using QevTest::LogTextsOf;
using QevTest::TextsOf;
using ::testing::ElementsAre;

TEST(TemplateVariableTest, NameBetweenDollarSigns)
{
    EXPECT_EQ("$AGENT_ID$", FormatTemplateVariable("AGENT_ID"));
    EXPECT_EQ("$$", FormatTemplateVariable(""));
}

// After each match, scanning resumes past the inserted text, so "aaa" with "aa"->"b" yields "ba"
// and leaves the third "a" alone. Replacement text is never rescanned, which is why "a"->"aa" ends
// at six letters instead of growing without end.
TEST(ReplaceWithTest, LeftToRightWithoutOverlap)
{
    struct Case {
        const char* str;
        const char* oldStr;
        const char* newStr;
        const char* expected;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"no match here", "xyz", "!", "no match here"},
        {"", "a", "b", ""},
        {"$X$ and $X$", "$X$", "1", "1 and 1"},
        {"$X$$X$", "$X$", "", ""},
        {"edge", "edge", "whole", "whole"},
        {"a$X$b", "$X$", "$X$$X$", "a$X$$X$b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, ReplaceWith(c.str, c.oldStr, c.newStr))
            << "'" << c.oldStr << "' -> '" << c.newStr << "' in '" << c.str << "'";
    }
}

// An empty pattern has no meaningful match, so ReplaceWith throws. The test compares the entire
// formatted description, including the source path and function name handed to
// FormatErrorDescription.
TEST(ReplaceWithTest, EmptyPatternIsRejected)
{
    try {
        ReplaceWith("text", "", "x");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(Exception::FormatErrorDescription("Invalid argument (oldStr is empty).",
                                                    "installers/macosx/tools/src/installer/common/utils",
                                                    "ReplaceWith", 56),
                  e.what());
    }
}

class LoadSubstitutedTest : public ::testing::Test {
protected:
    QevTest::ScratchDir scratch;
    RecordingReport report;
};

// Variables are applied one at a time in map key order. Text inserted by one value is therefore
// seen only by variables sorted after it. Unknown names and names in a different case stay as
// written, and the CRLF passes through untouched.
TEST_F(LoadSubstitutedTest, SubstitutesInNameOrder)
{
    const std::string path = scratch.WriteFile("config.mac.xml",
                                               "<id>$AGENT_ID$</id><again>$AGENT_ID$</again>\r\n"
                                               "<v>$AGENT_VERSION$</v><d>$MONITOR_DIR$/config.xml</d>"
                                               "<u>$UNKNOWN$</u><c>$agent_id$</c>");
    const std::map<std::string, std::string> vars{
        {"AGENT_ID", "id-1"},
        // MONITOR_DIR comes later in name order, so it is replaced inside this value;
        // AGENT_ID came earlier, so it stays.
        {"AGENT_VERSION", "1.0 $MONITOR_DIR$ $AGENT_ID$"},
        {"MONITOR_DIR", "/opt/qev"},
    };

    EXPECT_EQ("<id>id-1</id><again>id-1</again>\r\n"
              "<v>1.0 /opt/qev $AGENT_ID$</v><d>/opt/qev/config.xml</d>"
              "<u>$UNKNOWN$</u><c>$agent_id$</c>",
              LoadSubstituted(path, vars, report));

    const std::vector<std::string> expected{
        "Log(Info, + Remote::LoadSubstituted)",
        "LogInfo(templatePath = '" + path +
            "'\nVars:\n'AGENT_ID' = 'id-1'\n'AGENT_VERSION' = '1.0 $MONITOR_DIR$ $AGENT_ID$'\n"
            "'MONITOR_DIR' = '/opt/qev'\n)",
        "Log(Info, - Remote::LoadSubstituted)",
    };
    EXPECT_EQ(expected, report.calls) << Dump(report);
}

TEST_F(LoadSubstitutedTest, NoVariablesKeepsBytesUnchanged)
{
    // The explicit length of 33 keeps the embedded NUL and everything after it, which the plain
    // const char* constructor would cut off.
    const std::string content("line\r\nbinary \xff\xfe and a NUL \0 here\n", 33);
    const std::string path = scratch.WriteFile("template", content);
    EXPECT_EQ(content, LoadSubstituted(path, {}, report));
    // With an empty map the "Vars:" header is still logged, just with no entries after it.
    EXPECT_THAT(TextsOf(report, "LogInfo"), ElementsAre("templatePath = '" + path + "'\nVars:\n"));
}

// The variables are logged before the file is opened. The "!-" exit entry, rather than "- ", marks
// that the function left through the exception.
TEST_F(LoadSubstitutedTest, MissingFileFailsAfterLoggingTheValues)
{
    const std::string path = scratch.PathOf("missing");
    EXPECT_THROW(LoadSubstituted(path, {{"AGENT_ID", "id-1"}}, report), Poco::FileNotFoundException);
    EXPECT_THAT(LogTextsOf(report), ElementsAre("+ Remote::LoadSubstituted",
                                               "templatePath = '" + path + "'\nVars:\n'AGENT_ID' = 'id-1'\n",
                                               "!-Remote::LoadSubstituted"));
}

}  // namespace
