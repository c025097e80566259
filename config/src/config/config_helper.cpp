/*
 * Typed reads over a Poco configuration, relative to a root key path. Each read taking a key
 * prefixes the root path and forwards to the overload tagged with FullPathTrait, which does the
 * lookup and turns any exception into Common::Error holding the path and the caught cause. List
 * reads build a second helper rooted at the list node and read each child through it, so nested
 * lookups reuse the same path joining and error wrapping.
 */
#include "config/config_helper.h"

#include "common/exception.h"

namespace Cfg {

namespace {

// Error positions are part of the texts peers see; they stay fixed whatever this file looks like.
const char* const SOURCE = "config/src/config/config_helper";

}  // namespace

ConfigHelper::ConfigHelper(const Poco::Util::AbstractConfiguration& config, const std::string& rootPath)
    : config_(config), rootPath_(rootPath)
{
}

const Poco::Util::AbstractConfiguration& ConfigHelper::GetConfig() const
{
    return config_;
}

std::string ConfigHelper::GetRootPath() const
{
    return rootPath_;
}

std::string ConfigHelper::GetFullPath(const std::string& key) const
{
    // An empty root leaves a key unchanged; root app with key db.host gives app.db.host.
    return rootPath_.empty() ? key : rootPath_ + "." + key;
}

bool ConfigHelper::Has(const std::string& path, FullPathTrait) const
{
    try {
        return config_.has(path);
    } catch (...) {
        // Called inside the catch, so Rethrow nests the caught exception and the message holds
        // both the path and the configuration's own text.
        Exception::Rethrow(Exception::FormatErrorDescription(
            "Failed to check existence of a value (path = '" + path + "').", SOURCE, "Has", 37));
    }
}

bool ConfigHelper::Has(const std::string& key) const
{
    return Has(GetFullPath(key), FullPathTrait());
}

std::string ConfigHelper::GetString(const std::string& path, FullPathTrait) const
{
    try {
        return config_.getString(path);
    } catch (...) {
        Exception::Rethrow(Exception::FormatErrorDescription(
            "Failed to get string from config (path = '" + path + "').", SOURCE, "GetString", 56));
    }
}

std::string ConfigHelper::GetString(const std::string& key) const
{
    return GetString(GetFullPath(key), FullPathTrait());
}

std::string ConfigHelper::GetString(const std::string& path, const std::string& defaultValue,
                                    FullPathTrait) const
{
    // A missing key gives the default, but a key that exists and then fails to read still throws.
    return Has(path, FullPathTrait()) ? GetString(path, FullPathTrait()) : defaultValue;
}

std::string ConfigHelper::GetString(const std::string& key, const std::string& defaultValue) const
{
    return GetString(GetFullPath(key), defaultValue, FullPathTrait());
}

template <>
std::string ConfigHelper::GetObject<std::string>(const std::string& key) const
{
    return GetString(GetFullPath(key), FullPathTrait());
}

template <>
void ConfigHelper::GetObject<std::vector<std::string>>(const std::string& path, FullPathTrait,
                                                       std::vector<std::string>& out) const
{
    // Checked first so a missing node gives its own message instead of an empty list.
    if (!Has(path, FullPathTrait())) {
        Exception::ThrowRuntimeError(
            Exception::FormatErrorDescription("No '" + path + "' node in config.", SOURCE, "GetObject", 146));
    }
    // Rooted at the list node, so each child name from keys() resolves to path.name.
    const ConfigHelper node(config_, path);
    Poco::Util::AbstractConfiguration::Keys names;
    config_.keys(path, names);
    std::vector<std::string> values;
    values.reserve(names.size());
    for (const auto& name : names) {
        // The first child that fails to read ends the whole read with an error.
        values.push_back(node.GetObject<std::string>(name));
    }
    // out gets the new list only after every child has been read, which keeps it unchanged on any
    // failure.
    out.swap(values);
}

template <>
void ConfigHelper::GetObject<std::set<std::string>>(const std::string& path, FullPathTrait,
                                                    std::set<std::string>& out) const
{
    std::vector<std::string> values;
    GetObject(path, FullPathTrait(), values);
    // Duplicates collapse and the order becomes sorted: b, a, b gives {a, b}.
    std::set<std::string> unique(values.begin(), values.end());
    out.swap(unique);
}

template <>
std::set<std::string> ConfigHelper::GetObjectAnyWay<std::set<std::string>>(
    const std::string& path, const std::set<std::string>& defaultValue, FullPathTrait) const
{
    try {
        // A missing node returns the default without building an error; the catch covers nodes
        // that exist but fail to read.
        if (!Has(path, FullPathTrait())) {
            return defaultValue;
        }
        std::set<std::string> values;
        GetObject(path, FullPathTrait(), values);
        return values;
    } catch (...) {
        return defaultValue;
    }
}

}  // namespace Cfg
