/*
 * Tests for parsing argument words into a name-to-value map. The first word is stored verbatim as
 * appPath; each later word is split at its first '=', stripped of one pair of enclosing double
 * quotes and trimmed of ASCII whitespace. Duplicate names, argv null checks and the accessors'
 * errors and fallbacks are checked by exact message.
 */
#include <gtest/gtest.h>

#include "installer/common/arguments.h"
#include "installer/common/constants.h"

namespace {

using Platforms::MacOsX::Installer::Arguments;
using ArgMap = std::map<std::string, std::string>;

ArgMap Parse(const std::vector<std::string>& words)
{
    return Arguments(words).GetAllArguments();
}

// Returns the message of a constructor error, or "no error" when the words parse.
std::string ErrorOf(const std::vector<std::string>& words)
{
    try {
        Arguments arguments(words);
    } catch (const Arguments::Error& e) {
        return e.what();
    }
    return "no error";
}

struct WordCase {
    std::string word;
    std::string name;
    std::string value;
};

class WordSyntax : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordSyntax, SplitsTrimsAndUnquotes)
{
    const WordCase& c = GetParam();
    EXPECT_EQ((ArgMap{{"appPath", "program"}, {c.name, c.value}}), Parse({"program", c.word}));
}

// Cases show the order of steps: enclosing quotes come off before trimming, so " \"a=b\"" keeps
// both quotes, while a lone quote stays as the name. Tabs, CR and LF are trimmed but a UTF-8
// non-breaking space is not, and shell characters and invalid UTF-8 pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordSyntax,
    ::testing::Values(WordCase{"command=install", "command", "install"},
                      WordCase{"\"pid=12\"", "pid", "12"},
                      WordCase{"pid=\"12\"", "pid", "\"12\""},
                      WordCase{"  agentId  =  A B  ", "agentId", "A B"},
                      WordCase{"a=b=c", "a", "b=c"},
                      WordCase{"verbose", "verbose", ""},
                      WordCase{"verbose=", "verbose", ""},
                      WordCase{"=x", "", "x"},
                      WordCase{"", "", ""},
                      WordCase{"\"\"", "", ""},
                      WordCase{"\"", "\"", ""},
                      WordCase{"\t name\t=\tvalue \r\n", "name", "value"},
                      WordCase{"\xC2\xA0name=value\xC2\xA0", "\xC2\xA0name", "value\xC2\xA0"},
                      WordCase{" \"a=b\"", "\"a", "b\""},
                      WordCase{"\"  x = y  \"", "x", "y"},
                      WordCase{"Command=Install", "Command", "Install"},
                      WordCase{"k=\xFF\xFE invalid utf8", "k", "\xFF\xFE invalid utf8"},
                      WordCase{"k=' \" $ ` ; & \n", "k", "' \" $ ` ; &"}));

TEST(Arguments, FirstWordIsTheVerbatimProgramPath)
{
    // appPath is neither trimmed, unquoted nor split at '='; an empty word list gives no appPath
    // at all.
    EXPECT_EQ((ArgMap{{"appPath", " \"/a b=c\" "}, {"command", "install"}, {"agentId", "A"}}),
              Parse({" \"/a b=c\" ", "command=install", "agentId=A"}));
    EXPECT_EQ(ArgMap{}, Parse({}));
}

TEST(Arguments, DuplicateNamesFailWithTheName)
{
    EXPECT_EQ("Argument is already present (name = 'command').", ErrorOf({"p", "command=install", "command=install"}));
    // A later word naming appPath collides with the program path; "" and "\"\"" both reduce to the
    // empty name, and " a " trims to "a".
    EXPECT_EQ("Argument is already present (name = 'appPath').", ErrorOf({"p", "appPath=/x"}));
    EXPECT_EQ("Argument is already present (name = '').", ErrorOf({"p", "=x", "=y"}));
    EXPECT_EQ("Argument is already present (name = '').", ErrorOf({"p", "", "\"\""}));
    EXPECT_EQ("Argument is already present (name = 'a').", ErrorOf({"p", "a=1", " a =2"}));
}

TEST(Arguments, NamesAreCaseSensitiveAndOrderedByBytes)
{
    const ArgMap all = Parse({"p", "command=a", "Command=b", "\xC3\xA9=c", "Z=d"});
    std::vector<std::string> names;
    for (const auto& argument : all) {
        names.push_back(argument.first);
    }
    // std::map orders by byte: uppercase before lowercase, and the UTF-8 lead byte 0xC3 sorts
    // after all ASCII.
    EXPECT_EQ((std::vector<std::string>{"Command", "Z", "appPath", "command", "\xC3\xA9"}), names);
}

TEST(Arguments, ArgvNullChecksComeBeforeAnythingIsAdded)
{
    const char* const withNull[] = {"p", "command=install", nullptr, "x=y"};
    const char* const valid[] = {"p", "command=install"};
    try {
        // argc 4 reaches the null argv[2], which fails the whole construction, so no partial map
        // survives.
        Arguments arguments(4, withNull);
        FAIL() << "expected an error";
    } catch (const Arguments::Error& e) {
        EXPECT_STREQ("Bad ctor argument (argv[2] is null).", e.what());
    }
    try {
        Arguments arguments(1, nullptr);
        FAIL() << "expected an error";
    } catch (const Arguments::Error& e) {
        EXPECT_STREQ("Bad ctor argument (argv is null).", e.what());
    }
    // A null entry past argc is never looked at.
    EXPECT_EQ((ArgMap{{"appPath", "p"}, {"command", "install"}}), Arguments(2, withNull).GetAllArguments());
    // argc 0 or negative reads nothing from argv and gives an empty map, even when argv is null.
    EXPECT_EQ(ArgMap{}, Arguments(0, nullptr).GetAllArguments());
    EXPECT_EQ(ArgMap{}, Arguments(-1, valid).GetAllArguments());
}

TEST(Arguments, AccessorsAndTheirErrors)
{
    Arguments arguments(0, nullptr);
    try {
        arguments.GetArgument("appPath");
        FAIL() << "expected an error";
    } catch (const Arguments::Error& e) {
        EXPECT_STREQ("Missing argument (name = 'appPath').", e.what());
    }
    EXPECT_EQ("fallback", arguments.GetArgument("x", "fallback"));
    EXPECT_FALSE(arguments.HasArgument("x"));

    // SetDefault keeps the first value, SetArgument overwrites, and a stored empty value wins over
    // the fallback.
    arguments.SetDefault("x", "1");
    arguments.SetDefault("x", "2");
    EXPECT_EQ("1", arguments.GetArgument("x"));
    arguments.SetArgument("x", "3");
    arguments.SetArgument("y", "");
    EXPECT_EQ("3", arguments.GetArgument("x", "fallback"));
    EXPECT_TRUE(arguments.HasArgument("y"));
    EXPECT_EQ("", arguments.GetArgument("y", "fallback"));
    // AddArgument refuses an existing name and leaves the stored value unchanged.
    EXPECT_THROW(arguments.AddArgument("y", "again"), Arguments::Error);
    EXPECT_EQ("", arguments.GetArgument("y"));
}

TEST(Arguments, ErrorIsItsOwnRuntimeErrorType)
{
    static_assert(std::is_base_of<std::runtime_error, Arguments::Error>::value, "");
    static_assert(!std::is_base_of<Arguments::Error, std::runtime_error>::value, "");
}

TEST(Arguments, HugeValueIsKeptWhole)
{
    // 1 << 20 makes a value of 1 MiB, which must come back intact.
    const std::string huge(1 << 20, 'v');
    EXPECT_EQ(huge, Arguments(std::vector<std::string>{"p", "big=" + huge}).GetArgument("big"));
}

}  // namespace
