/*
 * Runs one invocation of the local installer. It parses the command line, fills in a missing pid,
 * an empty report URL and, for update, a derived agent id. It then logs the arguments and
 * dispatches through the command table. Execute drives the report through started, progress,
 * completed or failed. RunLocalInstaller turns any escaping exception into a log entry, a line on
 * standard error and -1.
 */
#include "installer/local/execute.h"

#include <iostream>
#include <memory>

#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

#include "common/exception.h"
#include "installer/common/constants.h"
#include "installer/common/report_factories.h"
#include "installer/local/product_root.h"
#include "log/log.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace {

const char* const SCOPE_NAME = "Local installer";
const char* const ARGUMENTS_TITLE = "Local installer args";
const char* const FAILED_TO_EXECUTE = "Failed to execute.";

std::string CreateRandomPid()
{
    Poco::UUIDGenerator generator;
    // Each call yields a new random UUID text, so every run has an identifier for its report even
    // when the command line gives none.
    return generator.createRandom().toString();
}

// Fills in what may be left out of the command line.
void CompleteArguments(Arguments& arguments)
{
    if (!arguments.HasArgument(Constants::ARG_PID)) {
        arguments.AddArgument(Constants::ARG_PID, CreateRandomPid());
    }
    // An empty report URL makes CreateDefaultReport return a local-logs report.
    arguments.SetDefault(Constants::ARG_REPORT_URL, "");
    if (!arguments.HasArgument(Constants::ARG_AGENT_ID) &&
        arguments.GetArgument(Constants::ARG_COMMAND) == Constants::CMD_UPDATE) {
        // Update derives a missing agent id from the installed product it runs in, through a
        // local report: the report URL hears nothing before the arguments are complete.
        const std::unique_ptr<Report> report = CreateLocalLogsReport();
        arguments.AddArgument(Constants::ARG_AGENT_ID,
                              Local::GetAgentIdByUpdaterPath(arguments.GetArgument(Constants::ARG_APP_PATH), *report));
    }
}

// Everything inside the log scope; the report and the arguments are gone once it returns or throws.
int RunInLogScope(int argc, const char* const* argv, const CommandTableFactory& createTable)
{
    Log::ScopedLog scope(Log::LevelInfo, SCOPE_NAME, nullptr);
    Log::LogData(Log::LevelInfo, "Version: %s", Constants::VERSION);
    Arguments arguments(argc, argv);
    CompleteArguments(arguments);
    LogArguments(arguments, ARGUMENTS_TITLE);

    const std::string command = arguments.GetArgument(Constants::ARG_COMMAND);
    const std::string reportUrl = arguments.GetArgument(Constants::ARG_REPORT_URL);
    const std::string agentId = arguments.GetArgument(Constants::ARG_AGENT_ID);
    const std::string pid = arguments.GetArgument(Constants::ARG_PID);
    // The report is created only once the arguments are complete, because its URL, pid, agent id
    // and command all come from them.
    const std::unique_ptr<Report> report = CreateDefaultReport(reportUrl, pid, agentId, command);
    LogArguments(arguments, ARGUMENTS_TITLE, *report);
    return Execute(arguments, *report, createTable);
}

}  // namespace

int Execute(const Arguments& arguments, Report& report, const CommandTableFactory& createTable)
{
    try {
        report.Started();
        report.LogInfo(std::string("Version: ") + Constants::VERSION);
        const std::string command = arguments.GetArgument(Constants::ARG_COMMAND);
        report.LogInfo("Command = " + command);

        const CommandTable table = createTable();
        const auto entry = table.find(command);
        if (entry == table.end()) {
            Exception::ThrowRuntimeError(
                Exception::FormatErrorDescription("The '" + command + "' command is not supported.", QEV_HERE));
        }
        const int result = entry->second(arguments, report);
        // A non-zero return is a failure reported without an exception, and the code is passed
        // back unchanged: 3 gives the text Completed with error = 3.
        if (result != 0) {
            const std::string text = "Completed with error = " + std::to_string(result) + ".";
            report.LogError(text);
            report.Failed(text);
        } else {
            const std::string text = "Successfully completed.";
            report.LogInfo(text);
            report.Progress(100, text);
            report.Completed();
        }
        return result;
    } catch (...) {
        const std::string text = Exception::FormatException(std::current_exception());
        report.LogError(text);
        report.Failed(text);
        // After Failed, the exception goes on to RunLocalInstaller, which logs it again and
        // returns -1 to the process.
        throw;
    }
}

int RunLocalInstaller(int argc, const char* const* argv, const CommandTableFactory& createTable)
{
    try {
        return RunInLogScope(argc, argv, createTable);
    } catch (...) {
        // This also catches failures from before any report exists, such as argument parsing.
        // Those appear only in the process log and on standard error.
        Log::LogCurrentException(FAILED_TO_EXECUTE);
        std::cerr << Exception::FormatErrorDescription(FAILED_TO_EXECUTE, std::current_exception()) << std::endl;
        return -1;
    }
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
