#include "reports/report.h"

namespace Platforms {
namespace Installer {
namespace Reports {

LoggingReport::LoggingReport(Report& inner) : inner_(inner) {}

// A nested operation never announces a lifecycle or progress of its own.
void LoggingReport::Started() {}
void LoggingReport::Completed() {}
void LoggingReport::Failed(const std::string&) {}
void LoggingReport::Cancelled() {}
void LoggingReport::Progress(unsigned int, const std::string&) {}

void LoggingReport::Log(LogLevel level, const std::string& text)
{
    inner_.Log(level, text);
}

void LoggingReport::LogInfo(const std::string& text)
{
    inner_.LogInfo(text);
}

void LoggingReport::LogWarning(const std::string& text)
{
    inner_.LogWarning(text);
}

void LoggingReport::LogError(const std::string& text)
{
    inner_.LogError(text);
}

}  // namespace Reports
}  // namespace Installer
}  // namespace Platforms
