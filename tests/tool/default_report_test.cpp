/*
 * Checks how the HTTP event report turns calls into GET URLs. MakeBaseUrl appends pid, agentId and
 * action to a report URL. EncodeForUrl percent-encodes every byte outside the unreserved set. Each
 * report call then becomes one URL: that base plus event fields. RecordingTransport keeps each URL
 * instead of sending it, so the fixture can compare the exact sequence, and LogCapture shows the
 * same events reach the process log. CreateDefaultReport is also run against a local HttpListener,
 * with an empty URL, and with a closed port.
 */
#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include "installer/common/report_factories.h"
#include "reports/default_report.h"
#include "shared/http_listener.h"
#include "tool/support/log_capture.h"

namespace {

using Platforms::Installer::Reports::DefaultReport;
using Platforms::Installer::Reports::Report;
using Platforms::Installer::Reports::RequestTransport;
namespace Installer = Platforms::MacOsX::Installer;

// Keeps every URL passed to Send in urls, in call order, so a test can compare the whole request
// sequence against an expected list.
class RecordingTransport : public RequestTransport {
public:
    int Send(const std::string& url) override
    {
        urls.push_back(url);
        return 7;  // a failed delivery, which the report must ignore
    }
    std::vector<std::string> urls;
};

// One MakeBaseUrl case: the report URL given, and the full base expected after the fixed values
// pid=42, agentId=A1 and action=install are joined on.
struct BaseUrlCase {
    std::string url;
    std::string expected;
};

class MakeBaseUrl : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(MakeBaseUrl, JoinsTheQueryOnlyWhereNeeded)
{
    EXPECT_EQ(GetParam().expected, DefaultReport::MakeBaseUrl(GetParam().url, "42", "A1", "install"));
}

// A URL without '?' gains '?', even when it ends in '#'. One with a query gains '&', unless it
// already ends in '?' or '&'. As the "?k#" case shows, one ending in '#' after a query gains
// nothing. An empty URL gets the parameters with no separator at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeBaseUrl,
    ::testing::Values(BaseUrlCase{"http://h/r", "http://h/r?pid=42&agentId=A1&action=install"},
                      BaseUrlCase{"http://h/r?k=v", "http://h/r?k=v&pid=42&agentId=A1&action=install"},
                      BaseUrlCase{"http://h/r?", "http://h/r?pid=42&agentId=A1&action=install"},
                      BaseUrlCase{"http://h/r?k=v&", "http://h/r?k=v&pid=42&agentId=A1&action=install"},
                      BaseUrlCase{"http://h/r?k#", "http://h/r?k#pid=42&agentId=A1&action=install"},
                      BaseUrlCase{"http://h/r#", "http://h/r#?pid=42&agentId=A1&action=install"},
                      BaseUrlCase{"", "pid=42&agentId=A1&action=install"}));

// Empty values still produce "name=" with nothing after it. '&', '=' and space inside values are
// percent-encoded, so a value can never split into or add parameters.
TEST(MakeBaseUrlValues, EmptyAndSpecialValuesAreEncoded)
{
    EXPECT_EQ("u?pid=&agentId=&action=", DefaultReport::MakeBaseUrl("u", "", "", ""));
    EXPECT_EQ("u?pid=a%26b&agentId=%3D&action=x%20y", DefaultReport::MakeBaseUrl("u", "a&b", "=", "x y"));
}

// Tries all 256 one-byte strings. A byte stays as it is only if it is one of the 66 unreserved
// characters; any other byte becomes '%' plus two uppercase hex digits, so byte 32 gives "%20".
TEST(EncodeForUrl, EveryByteButTheUnreservedIsATriplet)
{
    const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    for (int byte = 0; byte < 256; ++byte) {
        const std::string value(1, static_cast<char>(byte));
        char triplet[4];
        // The buffer of 4 holds '%', two hex digits and the terminator; "%%" in the format writes
        // the literal percent sign.
        std::snprintf(triplet, sizeof(triplet), "%%%02X", byte);
        const std::string expected = unreserved.find(value) != std::string::npos ? value : triplet;
        EXPECT_EQ(expected, DefaultReport::EncodeForUrl(value)) << "byte " << byte;
    }
    EXPECT_EQ(unreserved, DefaultReport::EncodeForUrl(unreserved));
    // High and multi-byte input is encoded byte by byte, and '%' and '+' are encoded too, so text
    // that already looks encoded is not passed through.
    EXPECT_EQ("%C3%A9%FF%20%25%2B", DefaultReport::EncodeForUrl("\xC3\xA9\xFF %+"));
    EXPECT_EQ("", DefaultReport::EncodeForUrl(""));
}

// Members initialise in declaration order, so transport_ and log_ exist before report_ is built
// with the transport. base_ is the prefix every event URL must start with.
class DefaultReportEvents : public ::testing::Test {
protected:
    std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
    QevTest::LogCapture log_;
    DefaultReport report_{"http://h/r", "42", "A1", "install", transport_};
    const std::string base_ = "http://h/r?pid=42&agentId=A1&action=install";
};

// Shows the event mapping. Progress with empty text drops the text field, while Log keeps an empty
// "text=". An unknown level such as 3 is sent as error. Failed with an empty reason drops
// failReason. Completed becomes finished with result=success.
TEST_F(DefaultReportEvents, OneRequestPerEventInCallOrder)
{
    report_.Started();
    report_.Progress(0, "");
    report_.Progress(40, "Unpacking 50%");
    report_.Log(Report::Info, "");
    report_.LogWarning("disk low");
    report_.LogInfo("a&b=c");
    report_.LogError("e\r\n");
    report_.Log(static_cast<Report::LogLevel>(3), "odd");
    report_.Failed("");
    report_.Failed("why?");
    report_.Cancelled();
    report_.Completed();
    EXPECT_EQ((std::vector<std::string>{
                  base_ + "&event=started",
                  base_ + "&event=progress&percents=0",
                  base_ + "&event=progress&percents=40&text=Unpacking%2050%25",
                  base_ + "&event=log&level=info&text=",
                  base_ + "&event=log&level=warning&text=disk%20low",
                  base_ + "&event=log&level=info&text=a%26b%3Dc",
                  base_ + "&event=log&level=error&text=e%0D%0A",
                  base_ + "&event=log&level=error&text=odd",
                  base_ + "&event=finished&result=failed",
                  base_ + "&event=finished&result=failed&failReason=why%3F",
                  base_ + "&event=cancelled",
                  base_ + "&event=finished&result=success",
              }),
              transport_->urls);
}

// The letter before ':' follows the severity, so Failed is logged at error level. LogWarning text
// appears as is, without a "Report::" label.
TEST_F(DefaultReportEvents, EveryEventAlsoReachesTheProcessLog)
{
    report_.Started();
    report_.Progress(40, "Unpacking");
    report_.LogWarning("disk low");
    report_.Failed("why");
    report_.Completed();
    EXPECT_EQ("i : Report::Started\n"
              "i : Report::Progress: [40%] Unpacking\n"
              "w : disk low\n"
              "e : Report::Failed: why\n"
              "i : Report::Completed\n",
              log_.Text());
}

// With an empty URL the factory returns a Report that is not a DefaultReport, yet its events still
// reach the process log.
TEST(CreateDefaultReport, EmptyUrlGivesALocalReport)
{
    const std::unique_ptr<Report> report = Installer::CreateDefaultReport("", "42", "A1", "install");
    EXPECT_EQ(nullptr, dynamic_cast<DefaultReport*>(report.get()));
    QevTest::LogCapture log;
    report->Started();
    EXPECT_EQ("i : Report::Started\n", log.Text());
}

// The factory URL already has a query, so the parameters join it with '&'. pid "p 1" and agentId
// "A&1" arrive encoded. The warning mixes quotes, shell characters, a newline and a raw high byte,
// and each must reach the server percent-encoded byte for byte.
TEST(CreateDefaultReport, SendsEventsInOrderToTheReportUrl)
{
    QevTest::HttpListener listener;
    QevTest::LogCapture log;
    const std::unique_ptr<Report> report =
        Installer::CreateDefaultReport(listener.Url("/report?site=1"), "p 1", "A&1", "install");
    report->Started();
    report->LogWarning("it's \"quoted\" $HOME `x`; a&b\n\xFF");
    report->Progress(100, "Successfully completed.");
    report->Completed();
    std::vector<std::string> uris;
    // Every recorded request must use GET; only the URIs are compared afterwards.
    for (const QevTest::RecordedRequest& request : listener.Requests()) {
        EXPECT_EQ("GET", request.method);
        uris.push_back(request.uri);
    }
    const std::string base = "/report?site=1&pid=p%201&agentId=A%261&action=install";
    EXPECT_EQ((std::vector<std::string>{
                  base + "&event=started",
                  base + "&event=log&level=warning&text=it%27s%20%22quoted%22%20%24HOME%20%60x%60%3B%20a%26b%0A%FF",
                  base + "&event=progress&percents=100&text=Successfully%20completed.",
                  base + "&event=finished&result=success"}),
              uris);
}

TEST(CreateDefaultReport, UnreachableUrlLosesEventsButNothingElse)
{
    unsigned short closedPort;
    {
        // Port 0 lets the system pick a free port. The socket closes at the end of this block, so
        // connections to that port are expected to be refused.
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        closedPort = socket.address().port();
    }
    QevTest::LogCapture log;
    const std::unique_ptr<Report> report = Installer::CreateDefaultReport(
        "http://127.0.0.1:" + std::to_string(closedPort) + "/report", "1", "A", "install");
    report->Started();
    report->Failed("gone");
    // Delivery fails for both events, yet neither call throws and the process log still gets both
    // lines.
    EXPECT_EQ("i : Report::Started\ne : Report::Failed: gone\n", log.Text());
}

}  // namespace
