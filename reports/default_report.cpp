/*
 * Implements a report that mirrors every event to a local log report and sends it as one request
 * URL through a shared transport. The base URL is built once in the constructor from the report
 * URL, pid, agent id and action, and each event appends its own query suffix. Values are encoded
 * twice: first by Poco, then with every remaining reserved character percent-encoded, so user text
 * cannot add or split query parameters. The transport's status is discarded by SendEvent.
 */
#include "reports/default_report.h"

#include <cstdio>

#include <Poco/URI.h>

namespace Platforms {
namespace Installer {
namespace Reports {
namespace {

const char* GetLevelName(Report::LogLevel level)
{
    static const char* const names[] = {"info", "warning", "error"};
    const unsigned int index = static_cast<unsigned int>(level);
    // A value outside the table is sent as an error rather than read past its end.
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : names[Report::Error];
}

}  // namespace

DefaultReport::DefaultReport(const std::string& url, const std::string& pid, const std::string& agentId,
                             const std::string& action, std::shared_ptr<RequestTransport> transport)
    : baseUrl_(MakeBaseUrl(url, pid, agentId, action)),
      transport_(std::move(transport)),
      local_(CreateLocalLogsReport())
{
}

std::string DefaultReport::MakeBaseUrl(const std::string& url, const std::string& pid, const std::string& agentId,
                                       const std::string& action)
{
    std::string base = url;
    if (!base.empty()) {
        if (base.find('?') == std::string::npos) {
            base += "?";
        } else if (base.back() != '#' && base.back() != '&' && base.back() != '?') {
            base += "&";
        }
    }
    // An empty URL yields a bare "pid=...&agentId=...&action=..." with no leading '?'.
    base += "pid=" + EncodeForUrl(pid);
    base += "&agentId=" + EncodeForUrl(agentId);
    base += "&action=" + EncodeForUrl(action);
    return base;
}

std::string DefaultReport::EncodeForUrl(const std::string& value)
{
    std::string firstPass;
    Poco::URI::encode(value, "", firstPass);
    // Poco leaves the reserved characters of RFC 3986 alone; a value must not carry any.
    static const std::string reserved = "!#$&'()*+,/:;=?@[]";
    std::string encoded;
    encoded.reserve(firstPass.size());
    for (const char c : firstPass) {
        if (reserved.find(c) == std::string::npos) {
            encoded += c;
            continue;
        }
        char triplet[4];
        // For example, '&' is 0x26 and becomes "%26". The buffer holds the three characters plus
        // the terminator.
        std::snprintf(triplet, sizeof(triplet), "%%%02X", static_cast<unsigned int>(static_cast<unsigned char>(c)));
        encoded += triplet;
    }
    return encoded;
}

int DefaultReport::SendRequest(const std::string& url)
{
    // Assumes a transport was given; the result is passed straight through.
    return transport_->Send(url);
}

void DefaultReport::SendEvent(const std::string& suffix)
{
    SendRequest(baseUrl_ + suffix);
}

void DefaultReport::Started()
{
    // Each event goes to the local log first, so it is recorded even if sending it throws.
    local_->Started();
    SendEvent("&event=started");
}

void DefaultReport::Completed()
{
    local_->Completed();
    SendEvent("&event=finished&result=success");
}

void DefaultReport::Failed(const std::string& reason)
{
    local_->Failed(reason);
    std::string suffix = "&event=finished&result=failed";
    // An empty reason sends no failReason parameter at all.
    if (!reason.empty()) {
        suffix += "&failReason=" + EncodeForUrl(reason);
    }
    SendEvent(suffix);
}

void DefaultReport::Cancelled()
{
    local_->Cancelled();
    SendEvent("&event=cancelled");
}

void DefaultReport::Progress(unsigned int percents, const std::string& text)
{
    local_->Progress(percents, text);
    // Percents are sent as given, with no clamping to 100.
    std::string suffix = "&event=progress&percents=" + std::to_string(percents);
    if (!text.empty()) {
        suffix += "&text=" + EncodeForUrl(text);
    }
    SendEvent(suffix);
}

void DefaultReport::Log(LogLevel level, const std::string& text)
{
    local_->Log(level, text);
    // Unlike Progress, an empty text is still sent as an empty "text=" parameter.
    SendEvent(std::string("&event=log&level=") + GetLevelName(level) + "&text=" + EncodeForUrl(text));
}

void DefaultReport::LogInfo(const std::string& text)
{
    Log(Info, text);
}

void DefaultReport::LogWarning(const std::string& text)
{
    Log(Warning, text);
}

void DefaultReport::LogError(const std::string& text)
{
    Log(Error, text);
}

}  // namespace Reports
}  // namespace Installer
}  // namespace Platforms
