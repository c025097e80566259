/*
 * Tests the local installer's command dispatch. Execute builds a command table from a factory,
 * finds the handler named by the "command" argument, runs it, and reports the start, the outcome
 * or an exception to the Report. RecordingReport keeps each call as text, so whole call sequences
 * can be compared. ProbeTable and ThrowingTable give one-command tables with a known result or a
 * throw. RunLocalInstaller wraps Execute: it parses argv, logs the arguments in a scoped block,
 * creates a report from reportUrl, and turns an exception into -1 with the text on stderr.
 */
#include <gtest/gtest.h>

#include <regex>

#include "installer/common/constants.h"
#include "installer/local/commands.h"
#include "installer/local/execute.h"
#include "shared/http_listener.h"
#include "tool/support/log_capture.h"
#include "reports/default_report.h"
#include "tool/support/recording_report.h"

namespace {

using namespace Platforms::MacOsX::Installer;

// Its own type lets EXPECT_THROW show that the very exception a handler throws leaves Execute.
struct HandlerFailure : std::runtime_error {
    HandlerFailure() : std::runtime_error("handler broke") {}
};

// A table with one command, "probe", whose handler logs and returns the given value.
CommandTableFactory ProbeTable(int result)
{
    // The factory captures result by value and builds a new table on each call. The handler
    // reports progress 50 and logs the agentId argument, which shows it receives the run's
    // arguments and report.
    return [result] {
        return CommandTable{{"probe", [result](const Arguments& arguments, Report& report) {
                                 report.Progress(50, "half");
                                 report.LogInfo("probe ran for " + arguments.GetArgument("agentId"));
                                 return result;
                             }}};
    };
}

CommandTableFactory ThrowingTable()
{
    return [] {
        // The explicit int return type is needed because a lambda that only throws would deduce
        // void and not fit the handler signature.
        return CommandTable{{"probe", [](const Arguments&, Report&) -> int { throw HandlerFailure(); }}};
    };
}

// The calls Execute makes before any handler runs: Started, the version line, then the command
// name as given.
const std::vector<std::string> PROLOGUE = {"Started()", "LogInfo(Version: 1.0.2256.4430)", "LogInfo(Command = probe)"};

// first is taken by value, so it can be extended and returned without touching the caller's
// vector.
std::vector<std::string> Concat(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// After a zero result Execute logs "Successfully completed.", sends Progress(100) with the same
// text, then calls Completed, and returns 0.
TEST(Execute, SuccessEndsWithProgress100AndCompleted)
{
    QevTest::RecordingReport report;
    EXPECT_EQ(0, Execute(Arguments({"p", "command=probe", "agentId=A"}), report, ProbeTable(0)));
    EXPECT_EQ(Concat(PROLOGUE, {"Progress(50, half)", "LogInfo(probe ran for A)", "LogInfo(Successfully completed.)",
                                "Progress(100, Successfully completed.)", "Completed()"}),
              report.calls);
}

TEST(Execute, NonZeroResultIsAFailureWithThatValue)
{
    // Positive and negative results are both failures. For 3, "Completed with error = 3." is
    // logged as an error and passed to Failed, and Execute returns 3.
    for (const int result : {3, -2}) {
        QevTest::RecordingReport report;
        const std::string text = "Completed with error = " + std::to_string(result) + ".";
        EXPECT_EQ(result, Execute(Arguments({"p", "command=probe", "agentId=A"}), report, ProbeTable(result)));
        EXPECT_EQ(Concat(PROLOGUE, {"Progress(50, half)", "LogInfo(probe ran for A)", "LogError(" + text + ")",
                                    "Failed(" + text + ")"}),
                  report.calls);
    }
}

TEST(Execute, HandlerExceptionIsReportedAndPassedOn)
{
    QevTest::RecordingReport report;
    // The FormatException text of the handler's exception goes to LogError and to Failed, and then
    // the exception itself propagates.
    EXPECT_THROW(Execute(Arguments({"p", "command=probe"}), report, ThrowingTable()), HandlerFailure);
    const std::string text = "std::exception:\r\nhandler broke\r\n";
    EXPECT_EQ(Concat(PROLOGUE, {"LogError(" + text + ")", "Failed(" + text + ")"}), report.calls);
}

// The lookup is case-sensitive, so "Probe" is not found. Execute throws a runtime_error with a
// formatted description, and that same text goes to LogError and Failed. Only the prefix is
// checked, because the line value varies.
TEST(Execute, CommandNamesMatchExactly)
{
    QevTest::RecordingReport report;
    try {
        Execute(Arguments({"p", "command=Probe"}), report, ProbeTable(0));
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        const std::string text = Exception::FormatException(e);
        EXPECT_EQ(0u, text.find("std::exception:\r\n\r\ndescr : The 'Probe' command is not supported.\r\n"
                                "file  : installers/macosx/tools/src/installer/local/execute.cpp\r\n"
                                "func  : Execute\r\nline  : "))
            << text;
        EXPECT_EQ((std::vector<std::string>{"Started()", "LogInfo(Version: 1.0.2256.4430)", "LogInfo(Command = Probe)",
                                            "LogError(" + text + ")", "Failed(" + text + ")"}),
                  report.calls);
    }
}

TEST(Execute, TheTableIsBuiltForEachRun)
{
    int built = 0;
    // Counts calls to the factory; two runs give 2, so Execute keeps no table between runs.
    const CommandTableFactory counting = [&built] {
        ++built;
        return ProbeTable(0)();
    };
    QevTest::RecordingReport report;
    Execute(Arguments({"p", "command=probe", "agentId=A"}), report, counting);
    Execute(Arguments({"p", "command=probe", "agentId=A"}), report, counting);
    EXPECT_EQ(2, built);
}

TEST(CommandTable, HoldsOnlyKnownCommandsWithHandlers)
{
    const std::vector<std::string> known = {Constants::CMD_INSTALL, Constants::CMD_UPGRADE, Constants::CMD_REPAIR,
                                            Constants::CMD_UNINSTALL, Constants::CMD_UPDATE,
                                            Constants::CMD_PRINT_INSTALLED_PRODUCT_INFO};
    // Each entry must be named by one of the six known command constants and hold a non-empty
    // handler.
    for (const auto& entry : CreateCommandTable()) {
        EXPECT_NE(known.end(), std::find(known.begin(), known.end(), entry.first)) << entry.first;
        EXPECT_TRUE(static_cast<bool>(entry.second)) << entry.first;
    }
}

TEST(CommandTable, MapsEveryCommandToItsHandler)
{
    using Handler = int (*)(const Arguments&, Report&);
    const std::map<std::string, Handler> expected = {
        {Constants::CMD_INSTALL, &Local::Install},
        {Constants::CMD_UPGRADE, &Local::Install},
        {Constants::CMD_REPAIR, &Local::Install},
        {Constants::CMD_UNINSTALL, &Local::Uninstall},
        {Constants::CMD_UPDATE, &Local::Update},
        {Constants::CMD_PRINT_INSTALLED_PRODUCT_INFO, &Local::ReportInstalledProductInfo}};
    const CommandTable table = CreateCommandTable();
    // Checking the size first ensures the table holds no entries beyond the six expected ones.
    ASSERT_EQ(expected.size(), table.size());
    for (const auto& entry : expected) {
        const auto found = table.find(entry.first);
        ASSERT_NE(table.end(), found) << entry.first;
        // target<Handler>() is non-null only when the std::function holds a plain function pointer
        // of exactly that type. So this checks which function each command maps to; install,
        // upgrade and repair all share Local::Install.
        const Handler* handler = found->second.target<Handler>();
        ASSERT_NE(nullptr, handler) << entry.first;
        EXPECT_EQ(entry.second, *handler) << entry.first;
    }
}

class RunLocalInstallerTest : public ::testing::Test {
protected:
    // Captures stderr around one call, so err_ holds only the latest run's output.
    int Run(const std::vector<const char*>& argv, const CommandTableFactory& table)
    {
        ::testing::internal::CaptureStderr();
        const int result = RunLocalInstaller(static_cast<int>(argv.size()), argv.data(), table);
        err_ = ::testing::internal::GetCapturedStderr();
        return result;
    }

    // log_ lives as long as the fixture, so it collects every run in a test unless cleared.
    QevTest::LogCapture log_;
    std::string err_;
};

TEST_F(RunLocalInstallerTest, HandlerResultIsTheReturnValue)
{
    // The handler's result comes back unchanged, negative values included, and a normal run writes
    // nothing to stderr.
    EXPECT_EQ(0, Run({"prog", "command=probe", "agentId=A"}, ProbeTable(0)));
    EXPECT_EQ(3, Run({"prog", "command=probe", "agentId=A"}, ProbeTable(3)));
    EXPECT_EQ(-2, Run({"prog", "command=probe", "agentId=A"}, ProbeTable(-2)));
    EXPECT_EQ("", err_);
}

TEST_F(RunLocalInstallerTest, SuccessfulRunLogsEverythingInsideTheScope)
{
    ASSERT_EQ(0, Run({"prog", "command=probe", "agentId=A", "pid=42"}, ProbeTable(0)));
    // The argument block lists the names in order, with appPath taken from argv[0] and reportUrl
    // empty when absent.
    const std::string block = "'agentId' = 'A'\n'appPath' = 'prog'\n'command' = 'probe'\n'pid' = '42'\n'reportUrl' = ''\n";
    // Indent grows by four spaces for each open scope. Only the first line of multi-line text is
    // indented. The argument block appears twice, at two depths.
    EXPECT_EQ("i : + Local installer\n"
              "i :     Version: 1.0.2256.4430\n"
              "i :     + Local installer args\n"
              "i :         " + block + "\n"
              "i :     - Local installer args\n"
              "i :     + Local installer args\n"
              "i :     " + block + "\n"
              "i :     - Local installer args\n"
              "i :     Report::Started\n"
              "i :     Version: 1.0.2256.4430\n"
              "i :     Command = probe\n"
              "i :     Report::Progress: [50%] half\n"
              "i :     probe ran for A\n"
              "i :     Successfully completed.\n"
              "i :     Report::Progress: [100%] Successfully completed.\n"
              "i :     Report::Completed\n"
              "i : - Local installer\n",
              log_.Text());
}

TEST_F(RunLocalInstallerTest, MissingPidBecomesAFreshRandomUuid)
{
    // The regex accepts only a lowercase version-4 UUID, with '4' as the version digit and 8, 9, a
    // or b as the variant digit.
    const std::regex pidLine("'pid' = '[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'");
    std::vector<std::string> pids;
    for (int i = 0; i < 2; ++i) {
        // Clearing the log makes each search see only its own run; the two pids must then differ.
        log_.Clear();
        ASSERT_EQ(0, Run({"prog", "command=probe", "agentId=A"}, ProbeTable(0)));
        std::smatch match;
        const std::string text = log_.Text();
        ASSERT_TRUE(std::regex_search(text, match, pidLine)) << text;
        pids.push_back(match.str());
    }
    EXPECT_NE(pids[0], pids[1]);
}

TEST_F(RunLocalInstallerTest, BadArgvFailsBeforeTheReportExists)
{
    // A null argv[1] fails while the arguments are parsed, before the report exists. The log shows
    // the scope closed with "!-" and the error, and stderr gets "Failed to execute." with the
    // separator, the nested text and a final "\n".
    EXPECT_EQ(-1, Run({"prog", nullptr, "agentId=A"}, ProbeTable(0)));
    EXPECT_EQ("Failed to execute.\r\n------------------------\r\nstd::exception:\r\nBad ctor argument (argv[1] is null).\r\n\r\n\n",
              err_);
    EXPECT_EQ("i : + Local installer\n"
              "i :     Version: 1.0.2256.4430\n"
              "i : !-Local installer\n"
              "e : Failed to execute.\r\nstd::exception:\r\nBad ctor argument (argv[1] is null).\r\n\n",
              log_.Text());
    // With no argv at all, the first failure is the missing 'command' argument.
    EXPECT_EQ(-1, Run({}, ProbeTable(0)));
    EXPECT_EQ("Failed to execute.\r\n------------------------\r\nstd::exception:\r\nMissing argument (name = 'command').\r\n\r\n\n",
              err_);
}

TEST_F(RunLocalInstallerTest, HandlerExceptionEndsWithMinusOne)
{
    // Execute reports Failed and rethrows. RunLocalInstaller then closes the scope with "!-", logs
    // the error and returns -1. Only the tail of the log is compared.
    EXPECT_EQ(-1, Run({"prog", "command=probe", "agentId=A"}, ThrowingTable()));
    EXPECT_EQ("Failed to execute.\r\n------------------------\r\nstd::exception:\r\nhandler broke\r\n\r\n\n", err_);
    const std::string tail = "e :     Report::Failed: std::exception:\r\nhandler broke\r\n\n"
                             "i : !-Local installer\n"
                             "e : Failed to execute.\r\nstd::exception:\r\nhandler broke\r\n\n";
    const std::string text = log_.Text();
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
}

TEST_F(RunLocalInstallerTest, SuccessfulRunSendsItsEventsInOrder)
{
    QevTest::HttpListener listener;
    const std::string reportUrl = "reportUrl=" + listener.Url("/report");
    // With reportUrl set, the events go over HTTP, and action takes the command name "probe". The
    // runner's argument lines are sent as log events before Started. Only one argument block is
    // sent, while the process log shows two.
    ASSERT_EQ(0, Run({"prog", "command=probe", "agentId=A 1", "pid=42", reportUrl.c_str()}, ProbeTable(0)));
    std::vector<std::string> uris;
    for (const QevTest::RecordedRequest& request : listener.Requests()) {
        uris.push_back(request.uri);
    }
    const std::string base = "/report?pid=42&agentId=A%201&action=probe";
    const std::string block = "'agentId' = 'A 1'\n'appPath' = 'prog'\n'command' = 'probe'\n'pid' = '42'\n'reportUrl' = '" +
                              listener.Url("/report") + "'\n";
    EXPECT_EQ((std::vector<std::string>{
                  base + "&event=log&level=info&text=%2B%20Local%20installer%20args",
                  base + "&event=log&level=info&text=" + Platforms::Installer::Reports::DefaultReport::EncodeForUrl(block),
                  base + "&event=log&level=info&text=-%20Local%20installer%20args",
                  base + "&event=started",
                  base + "&event=log&level=info&text=Version%3A%201.0.2256.4430",
                  base + "&event=log&level=info&text=Command%20%3D%20probe",
                  base + "&event=progress&percents=50&text=half",
                  base + "&event=log&level=info&text=probe%20ran%20for%20A%201",
                  base + "&event=log&level=info&text=Successfully%20completed.",
                  base + "&event=progress&percents=100&text=Successfully%20completed.",
                  base + "&event=finished&result=success"}),
              uris);
}

}  // namespace
