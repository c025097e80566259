/*
 * Implements the report that only writes to the process log. Lifecycle events become fixed info
 * lines, a failure becomes an error line with its reason, and progress becomes a line with the
 * percentage and text. Log levels are mapped from the report's order to the logger's order through
 * a table.
 */
#include "log/log.h"
#include "reports/report.h"

namespace Platforms {
namespace Installer {
namespace Reports {
namespace {

Log::Level ToLogLevel(Report::LogLevel level)
{
    // The report order (Info 0, Warning 1, Error 2) is the reverse of the logger's, so the table
    // maps rather than casts.
    static const Log::Level levels[] = {Log::LevelInfo, Log::LevelWarning, Log::LevelError};
    const unsigned int index = static_cast<unsigned int>(level);
    // A value outside the table is kept as an error rather than read past its end.
    return index < sizeof(levels) / sizeof(levels[0]) ? levels[index] : Log::LevelError;
}

class LocalLogsReport : public Report {
public:
    void Started() override { Log::LogData(Log::LevelInfo, "Report::Started"); }
    void Completed() override { Log::LogData(Log::LevelInfo, "Report::Completed"); }
    void Failed(const std::string& reason) override
    {
        // The reason is passed as an argument to "%s", so '%' characters in it are printed, not
        // interpreted.
        Log::LogData(Log::LevelError, "Report::Failed: %s", reason.c_str());
    }
    void Cancelled() override { Log::LogData(Log::LevelInfo, "Report::Cancelled"); }
    void Progress(unsigned int percents, const std::string& text) override
    {
        // "%%" prints one '%'. For example, Progress(40, "Removing") logs "Report::Progress: [40%]
        // Removing".
        Log::LogData(Log::LevelInfo, "Report::Progress: [%d%%] %s", static_cast<int>(percents), text.c_str());
    }
    void Log(LogLevel level, const std::string& text) override { Log::LogString(ToLogLevel(level), text); }
    void LogInfo(const std::string& text) override { Log::LogString(Log::LevelInfo, text); }
    void LogWarning(const std::string& text) override { Log::LogString(Log::LevelWarning, text); }
    void LogError(const std::string& text) override { Log::LogString(Log::LevelError, text); }
};

}  // namespace

std::unique_ptr<Report> CreateLocalLogsReport()
{
    return std::make_unique<LocalLogsReport>();
}

}  // namespace Reports
}  // namespace Installer
}  // namespace Platforms
