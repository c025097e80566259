#pragma once

#include <optional>
#include <string>

#include "app/platform/platform.h"

namespace SetupApp {

// The value under `key` in the top-level dictionary of a property-list file;
// std::nullopt when the file or the key is missing. Empty path or key:
// AppError(InvalidArgument).
std::optional<std::string> FindValueInPlistFile(const Platform& platform,
                                                const std::string& path,
                                                const std::string& key);

std::optional<std::string> FindStringInDict(const Dictionary& dict, const std::string& key);

// The value under `key`; AppError(Generic) "Failed to get '<key>' string from
// dictionary (string is not found)." when there is none.
std::string GetStringFromDict(const std::optional<Dictionary>& dict, const std::string& key);

std::string GetPlatformUuid(const Platform& platform);

// Enabled, visible local accounts: UUID -> full name, else POSIX name.
// AppError(Generic) "Failed to get local users.\n<cause>" when the account
// database cannot be queried.
Dictionary GetLocalUsers(const Platform& platform);

// "k=v&k2=v2" -> decoded dictionary (later keys win, "+" stays "+").
// AppError(InvalidArgument) when a key or value cannot be decoded.
Dictionary UrlQueryToDictionary(const std::optional<std::string>& query);

}  // namespace SetupApp
