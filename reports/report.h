#pragma once

#include <memory>
#include <string>

namespace Platforms {
namespace Installer {
namespace Reports {

// The sink of a command's lifecycle events, progress and log lines.
class Report {
public:
    enum LogLevel { Info = 0, Warning = 1, Error = 2 };

    virtual ~Report() = default;
    virtual void Started() = 0;
    virtual void Completed() = 0;
    virtual void Failed(const std::string& reason) = 0;
    virtual void Cancelled() = 0;
    virtual void Progress(unsigned int percents, const std::string& text) = 0;
    virtual void Log(LogLevel level, const std::string& text) = 0;
    virtual void LogInfo(const std::string& text) = 0;
    virtual void LogWarning(const std::string& text) = 0;
    virtual void LogError(const std::string& text) = 0;
};

// Everything to the process log and nowhere else.
std::unique_ptr<Report> CreateLocalLogsReport();

// Log lines pass through to the wrapped report; lifecycle and progress are dropped.
class LoggingReport : public Report {
public:
    explicit LoggingReport(Report& inner);
    void Started() override;
    void Completed() override;
    void Failed(const std::string& reason) override;
    void Cancelled() override;
    void Progress(unsigned int percents, const std::string& text) override;
    void Log(LogLevel level, const std::string& text) override;
    void LogInfo(const std::string& text) override;
    void LogWarning(const std::string& text) override;
    void LogError(const std::string& text) override;

private:
    Report& inner_;
};

// "+ name" on entry, "- name" on exit, "!-name" when left by an exception.
class ScopedReportLog {
public:
    ScopedReportLog(Report& report, Report::LogLevel level, const std::string& name);
    ~ScopedReportLog();
    ScopedReportLog(const ScopedReportLog&) = delete;
    ScopedReportLog& operator=(const ScopedReportLog&) = delete;

private:
    Report& report_;
    Report::LogLevel level_;
    std::string name_;
};

}  // namespace Reports
}  // namespace Installer
}  // namespace Platforms
