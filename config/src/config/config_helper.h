#pragma once

#include <set>
#include <string>
#include <vector>

#include <Poco/Util/AbstractConfiguration.h>

namespace Cfg {

// Typed reads from a configuration under a root key path. Every failure of the
// configuration comes out as an error that names the full path.
class ConfigHelper {
public:
    // Marks a string as a full path: the root path is not prefixed.
    struct FullPathTrait {};

    // The configuration is not owned and must outlive the helper.
    ConfigHelper(const Poco::Util::AbstractConfiguration& config, const std::string& rootPath);

    const Poco::Util::AbstractConfiguration& GetConfig() const;
    std::string GetRootPath() const;
    std::string GetFullPath(const std::string& key) const;

    bool Has(const std::string& path, FullPathTrait) const;
    bool Has(const std::string& key) const;

    std::string GetString(const std::string& path, FullPathTrait) const;
    std::string GetString(const std::string& key) const;
    std::string GetString(const std::string& path, const std::string& defaultValue, FullPathTrait) const;
    std::string GetString(const std::string& key, const std::string& defaultValue) const;

    // std::string: the string at the key.
    template <typename T>
    T GetObject(const std::string& key) const;

    // std::vector<std::string>, std::set<std::string>: the texts of all children of
    // the node at the full path, in document order. `out` is left alone on failure.
    template <typename T>
    void GetObject(const std::string& path, FullPathTrait, T& out) const;

    // std::set<std::string>: as GetObject, or the default when the node is missing
    // or anything fails.
    template <typename T>
    T GetObjectAnyWay(const std::string& path, const T& defaultValue, FullPathTrait) const;

private:
    const Poco::Util::AbstractConfiguration& config_;
    std::string rootPath_;
};

template <>
std::string ConfigHelper::GetObject<std::string>(const std::string& key) const;
template <>
void ConfigHelper::GetObject<std::vector<std::string>>(const std::string& path, FullPathTrait,
                                                       std::vector<std::string>& out) const;
template <>
void ConfigHelper::GetObject<std::set<std::string>>(const std::string& path, FullPathTrait,
                                                    std::set<std::string>& out) const;
template <>
std::set<std::string> ConfigHelper::GetObjectAnyWay<std::set<std::string>>(
    const std::string& path, const std::set<std::string>& defaultValue, FullPathTrait) const;

}  // namespace Cfg
