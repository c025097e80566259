/*
 * Provides the text substitution used for configuration templates. A variable name is wrapped in
 * dollar signs. LoadSubstituted reads the template file into one string, logs its path and
 * variables, and then runs ReplaceWith once per variable in map order.
 */
#include "installer/common/utils.h"

#include <iterator>

#include <Poco/FileStream.h>

#include "common/exception.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {

using Platforms::Installer::Reports::Report;
using Platforms::Installer::Reports::ScopedReportLog;

std::string FormatTemplateVariable(const std::string& name)
{
    return "$" + name + "$";
}

std::string ReplaceWith(const std::string& str, const std::string& oldStr, const std::string& newStr)
{
    if (oldStr.empty()) {
        // The position is part of the error text peers see; it stays fixed.
        Exception::ThrowRuntimeError(Exception::FormatErrorDescription(
            "Invalid argument (oldStr is empty).", "installers/macosx/tools/src/installer/common/utils",
            "ReplaceWith", 56));
    }
    std::string result;
    std::string::size_type from = 0;
    // Each pass copies the text from the previous match end up to the next match, then appends the
    // replacement. For str a$X$b$X$ with oldStr $X$ and newStr 1, result becomes a1, then a1b1.
    // The search from 8 then finds nothing and appends the empty tail.
    for (;;) {
        const std::string::size_type found = str.find(oldStr, from);
        if (found == std::string::npos) {
            result.append(str, from, std::string::npos);
            return result;
        }
        result.append(str, from, found - from);
        result += newStr;
        from = found + oldStr.size();
    }
}

std::string LoadSubstituted(const std::string& templatePath, const std::map<std::string, std::string>& vars,
                            Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Remote::LoadSubstituted");

    std::string text = "templatePath = '" + templatePath + "'\nVars:\n";
    for (const auto& var : vars) {
        text += "'" + var.first + "' = '" + var.second + "'\n";
    }
    report.LogInfo(text);

    Poco::FileInputStream stream(templatePath);
    std::string content{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    for (const auto& var : vars) {
        content = ReplaceWith(content, FormatTemplateVariable(var.first), var.second);
    }
    return content;
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
