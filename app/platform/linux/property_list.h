#pragma once

#include <optional>
#include <string>

#include "app/platform/platform.h"

namespace SetupApp::Linux {

// The top-level dictionary of a property-list file, XML or binary (libplist).
// Strings as they are, integers in decimal, booleans as "true"/"false", reals
// in plain text; dates, data, arrays and dictionaries are left out.
// std::nullopt when the file is missing, unreadable or not a dictionary.
std::optional<Dictionary> ReadPropertyListDictionary(const std::string& path);

}  // namespace SetupApp::Linux
