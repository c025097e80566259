/*
 * Unit tests for the core's lookup helpers against a FakePlatform: decoding a URL query into a
 * dictionary, reading strings from dictionaries and plist files, listing local users and reading
 * the platform UUID. Error cases go through CaughtAppError, which returns the thrown AppError so
 * both its kind and its exact message can be compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/system_lookups.h"
#include "app/support/fake_platform.h"

namespace SetupApp {
namespace {

using Testing::FakePlatform;
using ::testing::ElementsAre;
using ::testing::Pair;

// Runs `call` and returns the AppError it throws (fails the test if none).
template <typename Call>
AppError CaughtAppError(Call call)
{
    // Any exception other than AppError passes through and fails the test by itself. If nothing is
    // thrown, the failure is recorded and a Generic error with an empty message is returned, so
    // the caller still has a value to inspect.
    try {
        call();
    } catch (const AppError& e) {
        return e;
    }
    ADD_FAILURE() << "no AppError thrown";
    return AppError(AppError::Kind::Generic, "");
}

struct QueryCase {
    const char* query;
    Dictionary expected;
};

class UrlQueryToDictionaryCases : public ::testing::TestWithParam<QueryCase> {};

TEST_P(UrlQueryToDictionaryCases, Decodes)
{
    EXPECT_EQ(UrlQueryToDictionary(std::string(GetParam().query)), GetParam().expected);
}

// The cases pin the parsing rules. A later duplicate key replaces an earlier one, and a value
// stops at a second '='. A key without '=' maps to an empty value, while empty keys and empty
// segments are skipped. '+' stays literal while %20 decodes, keys are unescaped as well as values,
// and an empty query gives an empty dictionary.
INSTANTIATE_TEST_SUITE_P(
    Queries,
    UrlQueryToDictionaryCases,
    ::testing::Values(
        QueryCase{"command=getstate&callbackUrl=http%3A%2F%2F127.0.0.1%2Fcb%3Fa%3Db",
                  {{"command", "getstate"}, {"callbackUrl", "http://127.0.0.1/cb?a=b"}}},
        QueryCase{"command=install&command=getstate", {{"command", "getstate"}}},  // later pair wins
        QueryCase{"k=v=w", {{"k", "v"}}},                                          // value ends at the 2nd "="
        QueryCase{"alone&empty=", {{"alone", ""}, {"empty", ""}}},
        QueryCase{"=skipped&&a=1&", {{"a", "1"}}},
        QueryCase{"sp=a%20b&plus=a+b", {{"plus", "a+b"}, {"sp", "a b"}}},
        QueryCase{"%C3%A9t%C3%A9=%E2%82%AC", {{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}}},
        QueryCase{"", {}}));

TEST(UrlQueryToDictionary, FailsOnMissingQueryOrUndecodableKeyOrValue)
{
    EXPECT_EQ(std::string(CaughtAppError([] { UrlQueryToDictionary(std::nullopt); }).what()),
              "UrlQueryToDictionary: Invalid argument.");
    // A bad escape in either a key or a value, a byte that is not valid UTF-8 and a truncated
    // escape all fail with InvalidArgument, even after an earlier valid pair.
    for (const char* bad : {"command=getstate&x=%zz", "command=getstate&%G1=1", "a=%FF", "a=%4"}) {
        const AppError error = CaughtAppError([&] { UrlQueryToDictionary(std::string(bad)); });
        EXPECT_EQ(error.kind(), AppError::Kind::InvalidArgument) << bad;
    }
}

TEST(GetStringFromDict, ReturnsValueOrFailsWithTheDictionaryMessage)
{
    const Dictionary dict = {{"installTool", "setuptool"}, {"count", "3"}};
    EXPECT_EQ(GetStringFromDict(dict, "installTool"), "setuptool");
    EXPECT_EQ(GetStringFromDict(dict, "count"), "3");

    const AppError missing = CaughtAppError([&] { GetStringFromDict(dict, "launchAsAdminTool"); });
    EXPECT_EQ(missing.kind(), AppError::Kind::Generic);
    EXPECT_STREQ(missing.what(), "Failed to get 'launchAsAdminTool' string from dictionary (string is not found).");

    const AppError noDict = CaughtAppError([] { GetStringFromDict(std::nullopt, "installTool"); });
    EXPECT_EQ(noDict.kind(), AppError::Kind::InvalidArgument);
    EXPECT_STREQ(noDict.what(), "GetStringFromDict: Invalid argument.");
    // FindStringInDict is the non-throwing form: a missing key gives nullopt instead of an
    // AppError.
    EXPECT_EQ(FindStringInDict(dict, "lang"), std::nullopt);
}

TEST(FindValueInPlistFile, GivesNoneForMissingFileOrKeyAndFailsOnEmptyArguments)
{
    FakePlatform platform;
    platform.plistFiles["/apps/Safari.app/Contents/Info.plist"] = {{"CFBundleShortVersionString", "17.1"}};
    EXPECT_EQ(FindValueInPlistFile(platform, "/apps/Safari.app/Contents/Info.plist", "CFBundleShortVersionString"),
              "17.1");
    // A present file without the key and a missing file both give nullopt rather than an error.
    EXPECT_EQ(FindValueInPlistFile(platform, "/apps/Safari.app/Contents/Info.plist", "CFBundleVersion"), std::nullopt);
    EXPECT_EQ(FindValueInPlistFile(platform, "/apps/None.app/Contents/Info.plist", "CFBundleShortVersionString"),
              std::nullopt);
    // An empty path or an empty key throws InvalidArgument instead of giving nullopt.
    EXPECT_STREQ(CaughtAppError([&] { FindValueInPlistFile(platform, "", "k"); }).what(),
                 "FindValueFromPlistFile: Invalid argument.");
    EXPECT_EQ(CaughtAppError([&] { FindValueInPlistFile(platform, "/p", ""); }).kind(),
              AppError::Kind::InvalidArgument);
}

TEST(GetLocalUsers, ListsEnabledVisibleAccountsByFullNameElsePosixName)
{
    FakePlatform platform;
    platform.accounts = {
        {true, false, "UUID-A", "Ann Smith", "ann"},
        {true, false, "UUID-B", std::nullopt, "bob"},       // no full name: POSIX name
        {false, false, "UUID-C", "Disabled User", "dis"},   // disabled
        {true, true, "UUID-D", "Hidden Daemon", "_daemon"}, // hidden
        {true, false, std::nullopt, "No Uuid", "nouuid"},
        {true, false, "UUID-E", std::nullopt, std::nullopt},
        {true, false, "UUID-A", "Ann Again", "ann2"},       // a later same UUID replaces
    };
    // Only two of the seven accounts are listed, because the disabled, hidden, UUID-less and
    // nameless ones are left out. The later UUID-A entry's full name replaces the first one's.
    EXPECT_THAT(GetLocalUsers(platform), ElementsAre(Pair("UUID-A", "Ann Again"), Pair("UUID-B", "bob")));

    platform.accounts.clear();
    EXPECT_TRUE(GetLocalUsers(platform).empty());
}

TEST(GetLocalUsers, FailureCarriesTheCause)
{
    FakePlatform platform;
    platform.accountsFailure = "Cannot execute query.";
    const AppError error = CaughtAppError([&] { GetLocalUsers(platform); });
    EXPECT_EQ(error.kind(), AppError::Kind::Generic);
    // The platform's exception text is appended after a newline to a fixed lead line.
    EXPECT_STREQ(error.what(), "Failed to get local users.\nCannot execute query.");
}

TEST(GetPlatformUuid, GivesThePlatformTextOrNullText)
{
    FakePlatform platform;
    platform.platformUuid = "A1B2C3D4-0000-1111-2222-333344445555";
    EXPECT_EQ(GetPlatformUuid(platform), "A1B2C3D4-0000-1111-2222-333344445555");
    platform.platformUuid.reset();
    // An absent UUID comes back as the literal text (null), not as an empty value.
    EXPECT_EQ(GetPlatformUuid(platform), "(null)");
}

}  // namespace
}  // namespace SetupApp
