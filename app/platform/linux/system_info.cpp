/*
 * Gathers machine facts for the Linux platform from plain files and from the passwd entries it is
 * handed: the machine ID as an upper-case UUID, the login UID range, local accounts, the OS name,
 * preferred languages from locale variables, and installed Firefox copies. Each Read function puts
 * a root directory in front of its paths and passes the file's text to a matching Parse or From
 * function that works on text or structures alone. Missing files fall back to defaults or
 * std::nullopt rather than errors.
 */
#include "app/platform/linux/system_info.h"

#include <glib.h>
#include <pwd.h>

#include <Poco/AutoPtr.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/SHA1Engine.h>
#include <Poco/String.h>
#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>
#include <Poco/Util/IniFileConfiguration.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace SetupApp::Linux {

namespace {

// std::nullopt only when the file cannot be opened; binary mode keeps the bytes as they are.
std::optional<std::string> ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first path that opens wins, even if that file is empty.
std::optional<std::string> ReadFirstFile(const std::string& root, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        if (std::optional<std::string> text = ReadTextFile(root + path))
            return text;
    }
    return std::nullopt;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Accepts digits only, so "1000" gives 1000 while "-1", " 5" and "10a" give std::nullopt.
std::optional<uid_t> ParseUid(const std::string& text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return static_cast<uid_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// Judged by the file name alone, so "/usr/sbin/nologin" and "/bin/false" mark an account as
// disabled.
bool IsLoginShell(const char* shell)
{
    // An empty shell field means /bin/sh.
    if (shell == nullptr || *shell == '\0')
        return true;
    const std::string name = Poco::Path(shell).getFileName();
    return name != "nologin" && name != "false";
}

std::optional<std::string> NonEmpty(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

}  // namespace

// Trims surrounding whitespace such as the file's trailing newline, requires 32 hex digits and
// regroups them 8-4-4-4-12 in upper case: "0123456789abcdef0123456789abcdef\n" gives
// "01234567-89AB-CDEF-0123-456789ABCDEF".
std::optional<std::string> FormatMachineUuid(const std::string& machineId)
{
    const std::string id = Poco::trim(machineId);
    if (id.size() != 32 || !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    const std::string upper = Poco::toUpper(id);
    return upper.substr(0, 8) + "-" + upper.substr(8, 4) + "-" + upper.substr(12, 4) + "-" + upper.substr(16, 4) +
           "-" + upper.substr(20);
}

std::optional<std::string> ReadMachineUuid(const std::string& root)
{
    // A file that exists but holds no valid ID falls through to the next path.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (std::optional<std::string> text = ReadTextFile(root + path)) {
            if (std::optional<std::string> uuid = FormatMachineUuid(*text))
                return uuid;
        }
    }
    return std::nullopt;
}

// SHA-1 name-based UUID in upper case, so the same machine UUID and login give the same account
// UUID on every run.
std::string NameBasedUuid(const std::string& namespaceUuid, const std::string& name)
{
    Poco::SHA1Engine sha1;
    const Poco::UUID uuid =
        Poco::UUIDGenerator().createFromName(Poco::UUID(namespaceUuid), name, sha1, Poco::UUID::UUID_NAME_BASED_SHA1);
    return Poco::toUpper(uuid.toString());
}

// Lines with fewer than two words, or whose first word starts with "#", are skipped. A value that
// is not a number keeps the earlier bound, and a later line overrides an earlier one: "UID_MIN
// 1000" sets min to 1000.
UidRange ParseLoginDefsUidRange(const std::string& loginDefsText)
{
    UidRange range;
    for (const std::string& line : Lines(loginDefsText)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        if (!(words >> key >> value) || key.front() == '#')
            continue;
        if (key == "UID_MIN")
            range.min = ParseUid(value).value_or(range.min);
        else if (key == "UID_MAX")
            range.max = ParseUid(value).value_or(range.max);
    }
    return range;
}

// A missing login.defs leaves UidRange's defaults.
UidRange ReadLoginUidRange(const std::string& root)
{
    return ParseLoginDefsUidRange(ReadTextFile(root + "/etc/login.defs").value_or(""));
}

// An account counts as hidden outside the people range, with both bounds inclusive. It gets a UUID
// only when both a machine UUID and a login exist. The full name is the GECOS text before the
// first comma, so "Admin,,," gives "Admin", and empty text becomes std::nullopt.
LocalAccount AccountFromPasswd(const passwd& entry, const UidRange& people,
                               const std::optional<std::string>& machineUuid)
{
    LocalAccount account;
    const std::string login = entry.pw_name ? entry.pw_name : "";
    account.enabled = IsLoginShell(entry.pw_shell);
    account.hidden = entry.pw_uid < people.min || entry.pw_uid > people.max;
    if (machineUuid && !login.empty())
        account.uuid = NameBasedUuid(*machineUuid, login);
    const std::string gecos = entry.pw_gecos ? entry.pw_gecos : "";
    account.fullName = NonEmpty(gecos.substr(0, gecos.find(',')));
    account.posixName = NonEmpty(login);
    return account;
}

// Calls next until it returns null; each entry is converted at once, because getpwent may reuse
// its storage on the next call.
std::vector<LocalAccount> AccountsFrom(const std::function<passwd*()>& next, const UidRange& people,
                                       const std::optional<std::string>& machineUuid)
{
    std::vector<LocalAccount> accounts;
    while (passwd* entry = next())
        accounts.push_back(AccountFromPasswd(*entry, people, machineUuid));
    return accounts;
}

// Starts from "Linux". The value is shell-unquoted, so PRETTY_NAME="Example OS 1" gives Example OS
// 1. A value that is empty or cannot be unquoted keeps the earlier name, and the last good line
// wins.
std::string ParseOsReleasePrettyName(const std::string& osReleaseText)
{
    std::string prettyName = "Linux";
    for (const std::string& line : Lines(osReleaseText)) {
        const std::string key = "PRETTY_NAME=";
        if (line.compare(0, key.size(), key) != 0)
            continue;
        gchar* unquoted = g_shell_unquote(line.substr(key.size()).c_str(), nullptr);
        if (unquoted != nullptr && *unquoted != '\0')
            prettyName = unquoted;
        g_free(unquoted);
    }
    return prettyName;
}

std::string ReadOsPrettyName(const std::string& root)
{
    return ParseOsReleasePrettyName(ReadFirstFile(root, {"/etc/os-release", "/usr/lib/os-release"}).value_or(""));
}

// Drops the codeset and modifier and swaps "_" for "-": "pt_BR.UTF-8@x" gives "pt-BR". An empty
// name, "C" and "POSIX" give std::nullopt.
std::optional<std::string> LanguageCodeFromLocaleName(const std::string& localeName)
{
    const std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;
    std::string code = name;
    std::replace(code.begin(), code.end(), '_', '-');
    return code;
}

// The first non-empty variable of LC_ALL, LC_MESSAGES and LANG picks the messages locale.
// LANGUAGE, a list split on ":", is read only when that locale maps to a code, and the messages
// code comes last, with duplicates dropped. With LANG=de_DE.UTF-8 and LANGUAGE=fr:de_DE the result
// is ["fr", "de-DE"].
std::vector<std::string> LanguagesFromLocale(const std::function<const char*(const char*)>& getEnv)
{
    auto setting = [&](const char* name) -> std::string {
        const char* value = getEnv(name);
        return value ? value : "";
    };
    std::string messages;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = setting(name);
        if (!messages.empty())
            break;
    }
    const std::optional<std::string> messagesCode = LanguageCodeFromLocaleName(messages);

    std::vector<std::string> languages;
    std::set<std::string> seen;
    auto add = [&](const std::optional<std::string>& code) {
        if (code && seen.insert(*code).second)
            languages.push_back(*code);
    };
    if (messagesCode) {
        std::istringstream list(setting("LANGUAGE"));
        for (std::string entry; std::getline(list, entry, ':');)
            add(LanguageCodeFromLocaleName(entry));
    }
    add(messagesCode);
    return languages;
}

// The three directories are tried in order. The first whose application.ini gives a non-empty
// App.Version wins, and its executable path keeps the root prefix.
std::optional<FirefoxInstall> FindFirefox(const std::string& root)
{
    const std::pair<const char*, const char*> installs[] = {
        {"/usr/lib/firefox-esr", "firefox-esr"},
        {"/usr/lib/firefox", "firefox"},
        {"/opt/firefox", "firefox"},
    };
    for (const auto& [dir, program] : installs) {
        const std::string iniPath = root + dir + "/application.ini";
        if (!Poco::File(iniPath).exists())
            continue;
        try {
            Poco::AutoPtr<Poco::Util::IniFileConfiguration> ini(new Poco::Util::IniFileConfiguration(iniPath));
            const std::string version = ini->getString("App.Version", "");
            if (!version.empty())
                return FirefoxInstall{version, root + dir + "/" + program};
        } catch (const Poco::Exception&) {
            // An unreadable file is an absent browser.
        }
    }
    return std::nullopt;
}

}  // namespace SetupApp::Linux
