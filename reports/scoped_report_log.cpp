#include <exception>

#include "reports/report.h"

namespace Platforms {
namespace Installer {
namespace Reports {

ScopedReportLog::ScopedReportLog(Report& report, Report::LogLevel level, const std::string& name)
    : report_(report), level_(level), name_(name)
{
    report_.Log(level_, "+ " + name_);
}

ScopedReportLog::~ScopedReportLog()
{
    try {
        const char* prefix = std::uncaught_exceptions() > 0 ? "!-" : "- ";
        report_.Log(level_, prefix + name_);
    } catch (...) {
        // The exception in flight, if any, matters more than the closing line.
    }
}

}  // namespace Reports
}  // namespace Installer
}  // namespace Platforms
