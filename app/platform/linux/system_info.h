#pragma once

// Machine and user lookups of the Linux platform, read from the files a
// Linux desktop itself uses. `root` is prepended to every system path ("" on
// a real system) so that the readers can be pointed at a prepared tree.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/platform.h"

struct passwd;

namespace SetupApp::Linux {

// A machine id (32 hexadecimal digits, as in /etc/machine-id) in the
// upper-case 8-4-4-4-12 UUID form; std::nullopt for anything else.
std::optional<std::string> FormatMachineUuid(const std::string& machineId);

// The machine id from /etc/machine-id, else /var/lib/dbus/machine-id.
std::optional<std::string> ReadMachineUuid(const std::string& root);

// A name-based (SHA-1, version 5) UUID of `name` in the namespace
// `namespaceUuid`, upper case.
std::string NameBasedUuid(const std::string& namespaceUuid, const std::string& name);

// The UIDs of people, as login.defs sets them (UID_MIN, UID_MAX).
struct UidRange {
    uid_t min = 1000;
    uid_t max = 60000;
};
UidRange ParseLoginDefsUidRange(const std::string& loginDefsText);
UidRange ReadLoginUidRange(const std::string& root);

// One account database entry as the platform reports it: enabled when its
// shell is a real login shell, hidden when its UID is outside `people`, a
// stable UUID made from the machine's UUID and the login name, and the full
// name from the first GECOS field.
LocalAccount AccountFromPasswd(const passwd& entry, const UidRange& people,
                               const std::optional<std::string>& machineUuid);

// Every entry `next` gives (a getpwent-like source: null at the end).
std::vector<LocalAccount> AccountsFrom(const std::function<passwd*()>& next, const UidRange& people,
                                       const std::optional<std::string>& machineUuid);

// PRETTY_NAME of an os-release text with its shell quoting removed; "Linux"
// when it has none (the os-release default).
std::string ParseOsReleasePrettyName(const std::string& osReleaseText);
// From /etc/os-release, else /usr/lib/os-release.
std::string ReadOsPrettyName(const std::string& root);

// The language codes ("en", "de-DE") of the locale settings, most preferred
// first: the LANGUAGE list, then the first of LC_ALL, LC_MESSAGES, LANG that
// is set. The C and POSIX locales name no language; LANGUAGE is ignored when
// the message locale is one of them, as gettext does.
std::vector<std::string> LanguagesFromLocale(const std::function<const char*(const char*)>& getEnv);

// "de_DE.UTF-8@euro" -> "de-DE"; std::nullopt for C, POSIX and empty names.
std::optional<std::string> LanguageCodeFromLocaleName(const std::string& localeName);

// Where an installed Firefox lives: its directory (holding application.ini),
// its version ("Version=" in the [App] group) and its executable.
struct FirefoxInstall {
    std::string version;
    std::string executable;
};
std::optional<FirefoxInstall> FindFirefox(const std::string& root);

}  // namespace SetupApp::Linux
