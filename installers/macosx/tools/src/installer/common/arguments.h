#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Platforms {
namespace MacOsX {
namespace Installer {

// The name=value words of the command line; the first word is kept as "appPath".
class Arguments {
public:
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    Arguments(int argc, const char* const* argv);
    explicit Arguments(const std::vector<std::string>& words);

    void AddArgument(const std::string& name, const std::string& value);
    void SetArgument(const std::string& name, const std::string& value);
    void SetDefault(const std::string& name, const std::string& value);
    std::string GetArgument(const std::string& name) const;
    std::string GetArgument(const std::string& name, const std::string& defaultValue) const;
    bool HasArgument(const std::string& name) const;
    std::map<std::string, std::string> GetAllArguments() const;

private:
    std::map<std::string, std::string> arguments_;
};

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
