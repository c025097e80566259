#pragma once

#include <map>
#include <string>

#include "reports/report.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {

// The variable as written in a template: the name between two dollar signs.
std::string FormatTemplateVariable(const std::string& name);

// Every occurrence of oldStr, found left to right without overlap; replaced text is
// not searched again. oldStr must not be empty.
std::string ReplaceWith(const std::string& str, const std::string& oldStr, const std::string& newStr);

// The template file's content with the variables replaced one after another in name
// order; a variable without a value stays as it is.
std::string LoadSubstituted(const std::string& templatePath, const std::map<std::string, std::string>& vars,
                            Platforms::Installer::Reports::Report& report);

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
