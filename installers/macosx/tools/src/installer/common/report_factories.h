#pragma once

#include <memory>
#include <string>

#include "installer/common/arguments.h"
#include "reports/report.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {

using Platforms::Installer::Reports::Report;

std::unique_ptr<Report> CreateLocalLogsReport();
std::unique_ptr<Report> CreateLoggingReport(Report& inner);

// A local report when url is empty, else the URL event report.
std::unique_ptr<Report> CreateDefaultReport(const std::string& url, const std::string& pid,
                                            const std::string& agentId, const std::string& action);

void LogArguments(const Arguments& arguments, const std::string& title);
void LogArguments(const Arguments& arguments, const std::string& title, Report& report);

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
