/*
 * Turns command-line words into a map from names to values. The first word is stored whole under
 * the app path key; each later word is split at its first '=' into a trimmed name and value, after
 * one pair of surrounding double quotes is removed. A repeated name among the words is an error.
 * SetArgument overwrites and SetDefault only fills names still missing, so defaults belong after
 * parsing.
 */
#include "installer/common/arguments.h"

#include <utility>

#include "installer/common/constants.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace {

// ASCII white space only: bytes from 0x80 up belong to multi-byte characters.
std::string Trim(const std::string& text)
{
    static const char* const whitespace = " \t\n\v\f\r";
    const std::string::size_type first = text.find_first_not_of(whitespace);
    if (first == std::string::npos) {
        // All-white text gives an empty string, which also covers an empty input.
        return std::string();
    }
    const std::string::size_type last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

std::pair<std::string, std::string> StringToArg(const std::string& word)
{
    std::string text = word;
    // Only a pair that encloses the whole word is removed: "a=b c" becomes a=b c, while a="b"
    // keeps its quotes in the value.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    // The split is at the first '=', so values may hold '=': url=a?b=c gives url and a?b=c. A word
    // with no '=' gives a name with an empty value.
    const std::string::size_type equals = text.find('=');
    if (equals == std::string::npos) {
        return {Trim(text), std::string()};
    }
    return {Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// Every entry is checked before any is used.
std::vector<std::string> CheckedWords(int argc, const char* const* argv)
{
    // A count of zero or less gives no words, so no argument is stored, not even the app path.
    if (argc <= 0) {
        return {};
    }
    if (argv == nullptr) {
        throw Arguments::Error("Bad ctor argument (argv is null).");
    }
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) {
            throw Arguments::Error("Bad ctor argument (argv[" + std::to_string(i) + "] is null).");
        }
    }
    // Copies exactly argc strings; argv needs no null entry after them.
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace

Arguments::Arguments(int argc, const char* const* argv) : Arguments(CheckedWords(argc, argv)) {}

Arguments::Arguments(const std::vector<std::string>& words)
{
    if (words.empty()) {
        return;
    }
    // The first word is stored as given: no quote removal, trimming or splitting.
    AddArgument(Constants::ARG_APP_PATH, words.front());
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::pair<std::string, std::string> argument = StringToArg(words[i]);
        AddArgument(argument.first, argument.second);
    }
}

void Arguments::AddArgument(const std::string& name, const std::string& value)
{
    // emplace leaves an existing value in place and reports it through second: words a=1 a=2 throw
    // on the second.
    if (!arguments_.emplace(name, value).second) {
        throw Error("Argument is already present (name = '" + name + "').");
    }
}

void Arguments::SetArgument(const std::string& name, const std::string& value)
{
    arguments_[name] = value;
}

void Arguments::SetDefault(const std::string& name, const std::string& value)
{
    arguments_.emplace(name, value);
}

std::string Arguments::GetArgument(const std::string& name) const
{
    const auto found = arguments_.find(name);
    if (found == arguments_.end()) {
        throw Error("Missing argument (name = '" + name + "').");
    }
    return found->second;
}

std::string Arguments::GetArgument(const std::string& name, const std::string& defaultValue) const
{
    const auto found = arguments_.find(name);
    return found == arguments_.end() ? defaultValue : found->second;
}

bool Arguments::HasArgument(const std::string& name) const
{
    return arguments_.count(name) != 0;
}

std::map<std::string, std::string> Arguments::GetAllArguments() const
{
    return arguments_;
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
