/*
 * Builds the reports a run logs into, and writes argument lists either to the process log or to a
 * report. CreateDefaultReport picks a local-logs report when the URL is empty, and otherwise a URL
 * event report that sends through a bash-script transport. Both LogArguments overloads share one
 * formatter, so the process log and the report show the same text.
 */
#include "installer/common/report_factories.h"

#include "installer/common/bash_scripts_request_transport.h"
#include "log/log.h"
#include "reports/default_report.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace {

// One line per argument, in the order of the names: 'name' = 'value'.
std::string FormatArguments(const Arguments& arguments)
{
    std::string text;
    for (const auto& argument : arguments.GetAllArguments()) {
        // For arguments a=1 and b=2 this yields the two lines 'a' = '1' and 'b' = '2', in the
        // order GetAllArguments returns them.
        text += "'" + argument.first + "' = '" + argument.second + "'\n";
    }
    return text;
}

}  // namespace

std::unique_ptr<Report> CreateLocalLogsReport()
{
    return Platforms::Installer::Reports::CreateLocalLogsReport();
}

std::unique_ptr<Report> CreateLoggingReport(Report& inner)
{
    return std::make_unique<Platforms::Installer::Reports::LoggingReport>(inner);
}

std::unique_ptr<Report> CreateDefaultReport(const std::string& url, const std::string& pid,
                                            const std::string& agentId, const std::string& action)
{
    if (url.empty()) {
        return CreateLocalLogsReport();
    }
    return std::make_unique<Platforms::Installer::Reports::DefaultReport>(
        url, pid, agentId, action, std::make_shared<BashScriptsRequestTransport>());
}

void LogArguments(const Arguments& arguments, const std::string& title)
{
    Log::ScopedLog scope(Log::LevelInfo, title, nullptr);
    Log::LogData(Log::LevelInfo, "%s", FormatArguments(arguments).c_str());
}

void LogArguments(const Arguments& arguments, const std::string& title, Report& report)
{
    Platforms::Installer::Reports::ScopedReportLog scope(report, Report::Info, title);
    report.LogInfo(FormatArguments(arguments));
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
