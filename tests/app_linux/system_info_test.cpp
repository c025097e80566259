// The Linux lookups behind the platform, on prepared files: machine UUID,
// accounts, OS name, languages, property lists, the Firefox probe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <pwd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/platform/linux/property_list.h"
#include "app/platform/linux/system_info.h"
#include "app/support/temp_files.h"

using namespace SetupApp;
using namespace SetupApp::Linux;
using SetupApp::Testing::TempDir;
using SetupApp::Testing::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

namespace {

// Returns the path it wrote, so a prepared file can be made inside an argument expression.
std::string Written(const std::string& path, const std::string& text)
{
    WriteFile(path, text);
    return path;
}

}  // namespace

// Only exactly 32 hex digits, with an optional trailing newline, are accepted. They come out
// upper-cased in 8-4-4-4-12 groups. The rejected inputs are an empty id, 31 digits, a non-hex "z"
// and the word "uninitialized".
TEST(MachineUuid, FormatsOnlyAWholeMachineId)
{
    EXPECT_THAT(FormatMachineUuid("3d1219c7c4c5404aaa1f6d2a48adfda4\n"),
                Optional(std::string("3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4")));
    EXPECT_EQ(FormatMachineUuid(""), std::nullopt);
    EXPECT_EQ(FormatMachineUuid("3d1219c7c4c5404aaa1f6d2a48adfda"), std::nullopt);
    EXPECT_EQ(FormatMachineUuid("3d1219c7c4c5404aaa1f6d2a48adfdz4"), std::nullopt);
    EXPECT_EQ(FormatMachineUuid("uninitialized"), std::nullopt);
}

// All reads are under `root`, which stands for the file system root. With no files the result is
// nullopt. An "uninitialized" etc/machine-id falls back to var/lib/dbus/machine-id, and a valid
// etc/machine-id wins over it.
TEST(MachineUuid, FallsBackToTheDbusMachineId)
{
    TempDir root;
    EXPECT_EQ(ReadMachineUuid(root.Path()), std::nullopt);
    WriteFile(root / "var/lib/dbus/machine-id", "00112233445566778899aabbccddeeff\n");
    WriteFile(root / "etc/machine-id", "uninitialized\n");
    EXPECT_THAT(ReadMachineUuid(root.Path()), Optional(std::string("00112233-4455-6677-8899-AABBCCDDEEFF")));
    WriteFile(root / "etc/machine-id", "ffeeddccbbaa99887766554433221100\n");
    EXPECT_THAT(ReadMachineUuid(root.Path()), Optional(std::string("FFEEDDCC-BBAA-9988-7766-554433221100")));
}

// The leading 5 of the third group in the expected value is the name-based SHA-1 version nibble.
// The second and third checks show that both the name and the namespace UUID change the result.
TEST(AccountUuid, IsTheStandardNameBasedUuid)
{
    // The RFC 4122 example: www.example.com in the DNS namespace.
    EXPECT_EQ(NameBasedUuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
              "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
    const std::string machine = "3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4";
    EXPECT_NE(NameBasedUuid(machine, "ada"), NameBasedUuid(machine, "bob"));
    EXPECT_NE(NameBasedUuid(machine, "ada"), NameBasedUuid("00112233-4455-6677-8899-AABBCCDDEEFF", "ada"));
}

TEST(LoginDefs, ReadsThePeopleUidRange)
{
    // The "#" line is skipped, tabs and extra spaces around keys and values are tolerated, and
    // unrelated keys such as MAIL_DIR are ignored.
    UidRange range = ParseLoginDefsUidRange("# UID_MIN 1\nUID_MIN\t\t 500\nMAIL_DIR /var/mail\n  UID_MAX 2000 \n");
    EXPECT_EQ(range.min, 500u);
    EXPECT_EQ(range.max, 2000u);
    // A non-numeric UID_MIN leaves the defaults 1000 and 60000.
    range = ParseLoginDefsUidRange("UID_MIN many\n");
    EXPECT_EQ(range.min, 1000u);
    EXPECT_EQ(range.max, 60000u);
}

// With UID_MIN 500 and the default maximum 60000, uids 0, 1 and 65534 fall outside the range and
// are hidden. nologin and /bin/false shells are disabled. The full name is the comment field up to
// its first comma, and an empty field gives nullopt.
TEST(LocalAccounts, EnabledHiddenAndNamesAsALoginScreenSeesThem)
{
    TempDir dir;
    const std::string passwdPath = Written(dir / "passwd",
                                             "root:x:0:0:root:/root:/bin/bash\n"
                                             "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                                             "ada:x:1000:1000:Ada Lovelace,Room 1,,:/home/ada:/bin/bash\n"
                                             "bob:x:1001:1001::/home/bob:/bin/zsh\n"
                                             "svc:x:1002:1002:Service:/srv:/bin/false\n"
                                             "old:x:600:600:Old Timer:/home/old:\n"
                                             "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n");
    const std::string machine = "3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4";
    FILE* file = std::fopen(passwdPath.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // The producer lambda feeds entries from the prepared file instead of the system's account
    // database. fgetpwent returns null at the file's end.
    const std::vector<LocalAccount> accounts =
        AccountsFrom([file] { return fgetpwent(file); }, ParseLoginDefsUidRange("UID_MIN 500\n"), machine);
    // Closed only after AccountsFrom has returned, since the lambda reads from `file` until then.
    std::fclose(file);

    struct Expected {
        bool enabled;
        bool hidden;
        std::optional<std::string> fullName;
    };
    const std::map<std::string, Expected> expected = {
        {"root", {true, true, "root"}},
        {"daemon", {false, true, "daemon"}},
        {"ada", {true, false, "Ada Lovelace"}},
        {"bob", {true, false, std::nullopt}},
        {"svc", {false, false, "Service"}},
        {"old", {true, false, "Old Timer"}},  // empty shell: /bin/sh
        {"nobody", {false, true, "nobody"}},
    };
    // Checking the count first, together with `at` throwing on an unknown name, makes the loop
    // match the accounts one to one against `expected`.
    ASSERT_EQ(accounts.size(), expected.size());
    for (const LocalAccount& account : accounts) {
        ASSERT_TRUE(account.posixName);
        const Expected& e = expected.at(*account.posixName);
        EXPECT_EQ(account.enabled, e.enabled) << *account.posixName;
        EXPECT_EQ(account.hidden, e.hidden) << *account.posixName;
        EXPECT_EQ(account.fullName, e.fullName) << *account.posixName;
        // Each account's uuid is derived from the machine UUID and the login name.
        EXPECT_EQ(account.uuid, NameBasedUuid(machine, *account.posixName)) << *account.posixName;
    }
}

TEST(LocalAccounts, NoMachineIdMeansNoAccountUuid)
{
    // The entry is zero-initialized, so every field but name, uid and shell is null or zero.
    passwd entry{};
    entry.pw_name = const_cast<char*>("ada");
    entry.pw_uid = 1000;
    entry.pw_shell = const_cast<char*>("/bin/bash");
    // Without a machine id there is no namespace for NameBasedUuid, so the uuid stays empty.
    EXPECT_EQ(AccountFromPasswd(entry, UidRange{}, std::nullopt).uuid, std::nullopt);
}

TEST(OsRelease, PrettyNameWithItsQuotingRemoved)
{
    // Double quotes are stripped. A single-quoted value with '\'' yields an apostrophe. A plain
    // value passes unchanged. A missing PRETTY_NAME or an unterminated quote gives "Linux".
    EXPECT_EQ(ParseOsReleasePrettyName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ParseOsReleasePrettyName("PRETTY_NAME='It'\\''s \"quoted\"'\n"), "It's \"quoted\"");
    EXPECT_EQ(ParseOsReleasePrettyName("PRETTY_NAME=Plain\n"), "Plain");
    EXPECT_EQ(ParseOsReleasePrettyName("NAME=Fedora\n"), "Linux");
    EXPECT_EQ(ParseOsReleasePrettyName("PRETTY_NAME=\"unterminated\n"), "Linux");

    TempDir root;
    EXPECT_EQ(ReadOsPrettyName(root.Path()), "Linux");
    // With only usr/lib/os-release present it is used. Once etc/os-release exists, it takes
    // precedence.
    WriteFile(root / "usr/lib/os-release", "PRETTY_NAME=\"Vendor Linux 3\"\n");
    EXPECT_EQ(ReadOsPrettyName(root.Path()), "Vendor Linux 3");
    WriteFile(root / "etc/os-release", "PRETTY_NAME=\"Admin's Linux 4\"\n");
    EXPECT_EQ(ReadOsPrettyName(root.Path()), "Admin's Linux 4");
}

TEST(PreferredLanguages, FromTheLocaleSettings)
{
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> languages;
    };
    // The LANGUAGE list is split at ":" with duplicates dropped, and the effective locale is
    // appended. "_" becomes "-", and the codeset after "." and the modifier after "@" are removed.
    // LC_ALL overrides LC_MESSAGES, which overrides LANG.
    const Case cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
        {{{"LANGUAGE", "fr:en_GB:fr"}, {"LANG", "de_DE.UTF-8"}}, {"fr", "en-GB", "de-DE"}},
        {{{"LC_MESSAGES", "pt_BR.utf8@euro"}, {"LANG", "en_US.UTF-8"}}, {"pt-BR"}},
        {{{"LC_ALL", "sv_SE"}, {"LC_MESSAGES", "pt_BR"}}, {"sv-SE"}},
        // The C locale names no language, and gettext then ignores LANGUAGE too.
        {{{"LC_ALL", "C"}, {"LANGUAGE", "fr"}, {"LANG", "de_DE"}}, {}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANG", "POSIX"}}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // Stands in for getenv using the case's map and returns nullptr for absent names, so the
        // real process environment plays no part.
        const auto getEnv = [&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(LanguagesFromLocale(getEnv), c.languages) << ::testing::PrintToString(c.env);
    }
}

TEST(PropertyLists, XmlDictionaryScalarsAsText)
{
    TempDir dir;
    // The expected dictionary shows the conversions: "&amp;" becomes "&", the integer becomes
    // "42", and booleans become "true" or "false". The array entry is dropped and the empty string
    // is kept.
    const std::string path = Written(dir / "config.plist",
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<plist version=\"1.0\"><dict>"
                                       "<key>installTool</key><string>setup tool &amp; co</string>"
                                       "<key>count</key><integer>42</integer>"
                                       "<key>flag</key><true/>"
                                       "<key>off</key><false/>"
                                       "<key>list</key><array><string>a</string></array>"
                                       "<key>empty</key><string></string>"
                                       "</dict></plist>\n");
    const std::optional<Dictionary> dict = ReadPropertyListDictionary(path);
    ASSERT_TRUE(dict);
    EXPECT_EQ(*dict, (Dictionary{{"installTool", "setup tool & co"},
                                 {"count", "42"},
                                 {"flag", "true"},
                                 {"off", "false"},
                                 {"empty", ""}}));
}

TEST(PropertyLists, BinaryDictionary)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleShortVersionString", plist_new_string("115.6.0"));
    plist_dict_set_item(root, "CFBundleVersion", plist_new_uint(11560));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    TempDir dir;
    // The bytes are copied into a std::string before plist_to_bin_free releases the buffer. An
    // unsigned integer comes back as decimal text.
    const std::string path = Written(dir / "Info.plist", std::string(bin, length));
    plist_to_bin_free(bin);
    plist_free(root);

    EXPECT_THAT(ReadPropertyListDictionary(path),
                Optional(Dictionary{{"CFBundleShortVersionString", "115.6.0"}, {"CFBundleVersion", "11560"}}));
}

TEST(PropertyLists, AnythingButADictionaryIsNone)
{
    TempDir dir;
    // A missing file, an empty file, plain text, an array root and a directory path all give
    // nullopt.
    EXPECT_EQ(ReadPropertyListDictionary(dir.Path() + "/missing.plist"), std::nullopt);
    EXPECT_EQ(ReadPropertyListDictionary(Written(dir / "empty.plist", "")), std::nullopt);
    EXPECT_EQ(ReadPropertyListDictionary(Written(dir / "text.plist", "installTool=setuptool\n")), std::nullopt);
    EXPECT_EQ(ReadPropertyListDictionary(Written(dir / "array.plist",
                                                   "<?xml version=\"1.0\"?><plist version=\"1.0\">"
                                                   "<array><string>a</string></array></plist>")),
              std::nullopt);
    EXPECT_EQ(ReadPropertyListDictionary(dir.Path()), std::nullopt);
}

TEST(FirefoxProbe, VersionAndProgramOfAnInstalledFirefox)
{
    TempDir root;
    EXPECT_FALSE(FindFirefox(root.Path()));
    WriteFile(root / "usr/lib/firefox/application.ini", "[App]\nVendor=Mozilla\nName=Firefox\n");
    // An application.ini without a Version line is not a usable install.
    EXPECT_FALSE(FindFirefox(root.Path()));  // no version: not a usable install
    // The ";" comment line and the missing Vendor do not matter. The executable expected below is
    // named after its folder, firefox-esr.
    WriteFile(root / "usr/lib/firefox-esr/application.ini", "; comment\n[App]\nName=Firefox\nVersion=115.6.0esr\n");
    const std::optional<FirefoxInstall> firefox = FindFirefox(root.Path());
    ASSERT_TRUE(firefox);
    EXPECT_EQ(firefox->version, "115.6.0esr");
    EXPECT_EQ(firefox->executable, root.Path() + "/usr/lib/firefox-esr/firefox-esr");
}
