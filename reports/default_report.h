#pragma once

#include <memory>
#include <string>

#include "reports/report.h"
#include "reports/request_transport.h"

namespace Platforms {
namespace Installer {
namespace Reports {

// Sends every event as one GET to the report URL and also writes it to the process log.
// Delivery is fire-and-forget: a failed request changes nothing.
class DefaultReport : public Report {
public:
    DefaultReport(const std::string& url, const std::string& pid, const std::string& agentId,
                  const std::string& action, std::shared_ptr<RequestTransport> transport);

    static std::string MakeBaseUrl(const std::string& url, const std::string& pid, const std::string& agentId,
                                   const std::string& action);
    static std::string EncodeForUrl(const std::string& value);

    int SendRequest(const std::string& url);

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
    void SendEvent(const std::string& suffix);

    const std::string baseUrl_;
    std::shared_ptr<RequestTransport> transport_;
    std::unique_ptr<Report> local_;
};

}  // namespace Reports
}  // namespace Installer
}  // namespace Platforms
