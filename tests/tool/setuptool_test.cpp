// The real setuptool binary, run as a child process.
#include <gtest/gtest.h>

#include "reports/default_report.h"
#include "tool/support/child_process.h"
#include "shared/http_listener.h"

namespace {

using Platforms::Installer::Reports::DefaultReport;
using QevTest::ProcessResult;

// These two lines are standard output written before argument parsing fails. Each parse failure
// below expects exactly these lines ahead of the LogTailFor text.
const std::string VERSION_LINES = "i : + Local installer\ni :     Version: 1.0.2256.4430\n";

std::string StderrFor(const std::string& message)
{
    // Expected standard error when the failure description is exactly message: a header, a
    // separator line, the "std::exception:" label, the message, and then the trailing line ends.
    return "Failed to execute.\r\n------------------------\r\nstd::exception:\r\n" + message + "\r\n\r\n\n";
}

std::string LogTailFor(const std::string& message)
{
    // Expected end of standard output for that failure: the "!-" line closing "Local installer",
    // then the error in the log's "e : " form. Unlike standard error, it has no separator line.
    return "i : !-Local installer\ne : Failed to execute.\r\nstd::exception:\r\n" + message + "\r\n\n";
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size check must come first: with a shorter text the unsigned subtraction would wrap, and
    // compare would throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class SetupTool : public ::testing::Test {
protected:
    // Every test's listener answers /report with 200 and an empty body, so reporting succeeds
    // whenever a test passes reportUrl.
    SetupTool() { listener_.Answer("/report", 200, ""); }

    ProcessResult Run(const std::vector<std::string>& args) { return QevTest::RunProcess(QevTest::SetupToolPath(), args); }

    std::vector<std::string> ReportUris() const
    {
        std::vector<std::string> uris;
        // Each event reaches the listener as one GET request. Keeping the full URIs lets tests
        // compare the query strings and the order of events.
        for (const QevTest::RecordedRequest& request : listener_.Requests()) {
            EXPECT_EQ("GET", request.method);
            uris.push_back(request.uri);
        }
        return uris;
    }

    std::string ReportUrlArg() const { return "reportUrl=" + listener_.Url("/report"); }

    QevTest::HttpListener listener_;
};

TEST_F(SetupTool, NoArgumentsFailsOnTheMissingCommand)
{
    const ProcessResult result = Run({});
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(StderrFor("Missing argument (name = 'command')."), result.err);
    EXPECT_EQ(VERSION_LINES + LogTailFor("Missing argument (name = 'command')."), result.out);
}

TEST_F(SetupTool, MissingAgentIdSendsNothingEvenWithAReportUrl)
{
    const ProcessResult result = Run({"command=install", "pid=42", ReportUrlArg()});
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(StderrFor("Missing argument (name = 'agentId')."), result.err);
    // The argument block is logged and closed before the missing agentId is detected. Even so, the
    // empty request list shows that no event is sent without an agentId.
    EXPECT_TRUE(EndsWith(result.out, "i :     - Local installer args\n" + LogTailFor("Missing argument (name = 'agentId').")))
        << result.out;
    EXPECT_NE(std::string::npos, result.out.find("'command' = 'install'\n'pid' = '42'\n")) << result.out;
    EXPECT_TRUE(listener_.Requests().empty());
}

// The tool in the build tree lies in no installed product, so the agent id cannot be derived.
TEST_F(SetupTool, UpdateWithoutAgentIdOutsideAProductFailsBeforeAnyEvent)
{
    const ProcessResult result = Run({"command=update", "pid=42", ReportUrlArg()});
    EXPECT_EQ(255, result.exitStatus);
    const std::string message = "Product root dir is not found (updaterFilePath = '" + QevTest::SetupToolPath() + "').";
    EXPECT_NE(std::string::npos, result.err.find("\r\ndescr : " + message + "\r\n")) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("e :     " + message + "\n")) << result.out;
    // The failure comes before the argument block would be logged, so neither its lines nor any
    // event appear.
    EXPECT_EQ(std::string::npos, result.out.find("Local installer args")) << result.out;
    EXPECT_TRUE(listener_.Requests().empty());
}

TEST_F(SetupTool, BadCommandLinesFailWithTheirMessage)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Every case repeats a name. "=a" and "=b" both have the empty name, and so do "" and "\"\"".
    // appPath is filled in by the tool from its own path (see the argument block in the next
    // test), so passing it again counts as a duplicate.
    const std::vector<Case> cases = {
        {{"command=install", "command=install"}, "Argument is already present (name = 'command')."},
        {{"command=install", "=a", "=b"}, "Argument is already present (name = '')."},
        {{"command=install", "", "\"\""}, "Argument is already present (name = '')."},
        {{"appPath=/x", "command=install"}, "Argument is already present (name = 'appPath')."},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.args);
        EXPECT_EQ(255, result.exitStatus) << c.message;
        EXPECT_EQ(StderrFor(c.message), result.err);
        EXPECT_EQ(VERSION_LINES + LogTailFor(c.message), result.out);
    }
    // Parsing failures send no events at all, even across all cases.
    EXPECT_TRUE(listener_.Requests().empty());
}

TEST_F(SetupTool, UnsupportedCommandIsReportedInOrderAndExits255)
{
    // The capital "I" makes the command unsupported. The "&" in the agentId checks URL encoding:
    // base shows it as %26.
    const ProcessResult result = Run({"command=Install", "agentId=A&1", "pid=42", ReportUrlArg()});
    EXPECT_EQ(255, result.exitStatus);

    // curl may add its own notes to standard error; the tool's description comes last.
    const std::string head = "Failed to execute.\r\n------------------------\r\nstd::exception:\r\n";
    // rfind is used because the tool's own block is the last one on standard error, after any
    // notes curl adds.
    const std::string::size_type at = result.err.rfind(head);
    ASSERT_NE(std::string::npos, at) << result.err;
    // Standard error ends with "\r\n\r\n\n". Dropping the last three characters leaves the
    // description with its own trailing "\r\n", matching StderrFor, where message is followed by
    // "\r\n\r\n\n".
    const std::string description = result.err.substr(at + head.size(), result.err.size() - at - head.size() - 3);
    EXPECT_EQ("\r\n\r\n\n", result.err.substr(result.err.size() - 5));
    // A find result of 0 means the description starts with this text. The source line number after
    // "line  : " is left unchecked.
    EXPECT_EQ(0u, description.find("\r\ndescr : The 'Install' command is not supported.\r\n"
                                   "file  : installers/macosx/tools/src/installer/local/execute.cpp\r\n"
                                   "func  : Execute\r\nline  : "))
        << description;

    // The failure reason sent in events is the whole exception text, label included, encoded the
    // same way the tool encodes it.
    const std::string reason = DefaultReport::EncodeForUrl("std::exception:\r\n" + description);
    const std::string block = "'agentId' = 'A&1'\n'appPath' = '" + QevTest::SetupToolPath() +
                              "'\n'command' = 'Install'\n'pid' = '42'\n'reportUrl' = '" + listener_.Url("/report") + "'\n";
    const std::string base = "/report?pid=42&agentId=A%261&action=Install";
    // There are eight events in this order: the argument block as three info logs, then started,
    // the version and the command, then the error log, and finally finished with the same encoded
    // reason. Every URI starts with pid, agentId and action.
    EXPECT_EQ((std::vector<std::string>{base + "&event=log&level=info&text=%2B%20Local%20installer%20args",
                                        base + "&event=log&level=info&text=" + DefaultReport::EncodeForUrl(block),
                                        base + "&event=log&level=info&text=-%20Local%20installer%20args",
                                        base + "&event=started",
                                        base + "&event=log&level=info&text=Version%3A%201.0.2256.4430",
                                        base + "&event=log&level=info&text=Command%20%3D%20Install",
                                        base + "&event=log&level=error&text=" + reason,
                                        base + "&event=finished&result=failed&failReason=" + reason}),
              ReportUris());

    // The Report::Failed line comes just before the closing "!-Local installer", and both carry
    // the same description.
    EXPECT_TRUE(EndsWith(result.out, "e :     Report::Failed: std::exception:\r\n" + description + "\n" +
                                         "i : !-Local installer\ne : Failed to execute.\r\nstd::exception:\r\n" +
                                         description + "\n"))
        << result.out;
}

TEST_F(SetupTool, WithoutReportUrlEverythingStaysInTheProcessLog)
{
    // Without a reportUrl, the Report lines land in standard output, shown by the empty
    // 'reportUrl' value, and the listener receives nothing.
    const ProcessResult result = Run({"command=uninstall_everything", "agentId=A", "pid=7"});
    EXPECT_EQ(255, result.exitStatus);
    for (const std::string line : {"i :     Report::Started\n", "i :     Command = uninstall_everything\n",
                                   "'reportUrl' = ''\n", "e :     Report::Failed: std::exception:\r\n"}) {
        EXPECT_NE(std::string::npos, result.out.find(line)) << line;
    }
    EXPECT_TRUE(listener_.Requests().empty());
}

TEST_F(SetupTool, HugeAndInvalidUtf8ArgumentsNeverCrashIt)
{
    // About a megabyte in all; one argument may not exceed the kernel's per-argument limit.
    std::vector<std::string> args = {"command=nothing", "agentId=\xFF\xFE", "pid=1", ReportUrlArg()};
    for (int i = 0; i < 8; ++i) {
        // Eight values of 128000 'x' characters each, plus their names, make roughly 1,024,000
        // bytes of arguments.
        args.push_back("big" + std::to_string(i) + "=" + std::string(128000, 'x'));
    }
    const ProcessResult result = Run(args);
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("The 'nothing' command is not supported.")) << result.err.substr(0, 2000);

    // The argument block is too long for any command line and is lost; the other events arrive.
    std::vector<std::string> events;
    for (const std::string& uri : ReportUris()) {
        // The invalid bytes of the agentId are percent-encoded one by one, so 0xFF 0xFE becomes
        // %FF%FE.
        ASSERT_EQ(0u, uri.find("/report?pid=1&agentId=%FF%FE&action=nothing&event=")) << uri.substr(0, 200);
        // Twenty characters after "&event=" are enough to tell the events apart, which is why some
        // expected strings below are cut off mid-word.
        events.push_back(uri.substr(uri.find("&event=") + 7, 20));
    }
    // There are only two info logs before "started" here, where the previous test had three: the
    // large argument block is the event that is missing.
    EXPECT_EQ((std::vector<std::string>{"log&level=info&text=", "log&level=info&text=", "started", "log&level=info&text=",
                                        "log&level=info&text=", "log&level=error&text", "finished&result=fail"}),
              events);
}

}  // namespace
