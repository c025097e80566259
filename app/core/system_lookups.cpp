/*
 * Reads string values from dictionaries and property lists, lists local accounts by UUID and name,
 * and decodes URL query text into dictionaries. Lookups either return std::nullopt for a missing
 * value or throw AppError with a message naming what was missing. GetLocalUsers and
 * UrlQueryToDictionary also throw AppError when the platform query or the decoding fails.
 */
#include "app/core/system_lookups.h"

#include <exception>
#include <sstream>

#include "app/core/url_text.h"

namespace SetupApp {

namespace {

const char* const kLocalUsersFailed = "Failed to get local users.";

// Example: "a&&b" gives a, an empty piece and b; "a&" gives a and an empty piece; an empty text
// gives one empty piece.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    // getline drops an empty last piece; "a&" holds two components.
    if (text.empty() || text.back() == separator)
        parts.emplace_back();
    return parts;
}

std::string Unescape(const std::string& text)
{
    // Text that cannot be decoded throws instead of being kept raw.
    std::optional<std::string> decoded = UnescapeUrlText(text);
    if (!decoded)
        throw AppError(AppError::Kind::InvalidArgument,
                       "Failed to decode URL query text ('" + text + "').");
    return *decoded;
}

}  // namespace

std::optional<std::string> FindValueInPlistFile(const Platform& platform,
                                                const std::string& path,
                                                const std::string& key)
{
    if (path.empty() || key.empty())
        throw AppError(AppError::Kind::InvalidArgument, "FindValueFromPlistFile: Invalid argument.");
    // A missing or unreadable file gives std::nullopt instead of an error.
    const std::optional<Dictionary> dict = platform.ReadPropertyListFile(path);
    if (!dict)
        return std::nullopt;
    return FindStringInDict(*dict, key);
}

std::optional<std::string> FindStringInDict(const Dictionary& dict, const std::string& key)
{
    const auto found = dict.find(key);
    if (found == dict.end())
        return std::nullopt;
    return found->second;
}

std::string GetStringFromDict(const std::optional<Dictionary>& dict, const std::string& key)
{
    // InvalidArgument for a missing dictionary or an empty key; Generic below for a key that is
    // absent.
    if (!dict || key.empty())
        throw AppError(AppError::Kind::InvalidArgument, "GetStringFromDict: Invalid argument.");
    std::optional<std::string> value = FindStringInDict(*dict, key);
    if (!value)
        throw AppError(AppError::Kind::Generic,
                       "Failed to get '" + key + "' string from dictionary (string is not found).");
    return *value;
}

std::string GetPlatformUuid(const Platform& platform)
{
    // An unreadable UUID is formatted the way a missing object prints.
    return platform.PlatformUuid().value_or("(null)");
}

Dictionary GetLocalUsers(const Platform& platform)
{
    std::vector<LocalAccount> accounts;
    // Any platform failure becomes one Generic AppError starting with kLocalUsersFailed.
    try {
        accounts = platform.LocalAccounts();
    } catch (const std::exception& e) {
        throw AppError(AppError::Kind::Generic, std::string(kLocalUsersFailed) + "\n" + e.what());
    } catch (...) {
        throw AppError(AppError::Kind::Generic, std::string(kLocalUsersFailed) + "\nCannot execute query.");
    }

    Dictionary users;
    for (const LocalAccount& account : accounts) {
        // Disabled, hidden and UUID-less accounts are skipped; the full name is preferred over the
        // POSIX name, and an account with neither is skipped too.
        if (!account.enabled || account.hidden || !account.uuid)
            continue;
        const std::optional<std::string>& name = account.fullName ? account.fullName : account.posixName;
        if (!name)
            continue;
        users[*account.uuid] = *name;
    }
    return users;
}

Dictionary UrlQueryToDictionary(const std::optional<std::string>& query)
{
    if (!query)
        throw AppError(AppError::Kind::InvalidArgument, "UrlQueryToDictionary: Invalid argument.");
    Dictionary result;
    // Split before decoding, so encoded ampersands and equals signs survive in keys and values.
    // Example: "a=1&b&=x&c=2=3" gives a→1, b→empty and c→2; the empty key is skipped and the text
    // after a second = is dropped. A repeated key keeps its last value.
    for (const std::string& component : Split(*query, '&')) {
        const std::vector<std::string> parts = Split(component, '=');
        if (parts.empty() || parts[0].empty())
            continue;
        const std::string value = parts.size() >= 2 ? parts[1] : std::string();
        result[Unescape(parts[0])] = Unescape(value);
    }
    return result;
}

}  // namespace SetupApp
