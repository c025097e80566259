/*
 * Uninstalls a local product in two steps. It resolves the absolute target directory, checks that
 * the remote installer exists inside it, and runs that installer with the uninstall command plus
 * the forwarded pid, agent id and report URL. It then deletes the whole directory. A missing
 * directory or a missing installer ends the work early without an error, so the command still
 * reports success. Progress moves through 0, 20, 40, 60, 90 and 100, and any exception leaves
 * Uninstall unhandled, marked by the scopes' closing lines.
 */
#include <memory>

#include <Poco/File.h>

#include "installer/common/constants.h"
#include "installer/common/report_factories.h"
#include "installer/local/commands.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::ScopedReportLog;

namespace {

// Both nested scopes in Uninstall use this name, so the log shows the same name opened twice.
const char* const SCOPE_NAME = "Local::Uninstall";
const char* const LOOKING_FOR_PRODUCT = "Looking for installed product...";
const char* const NOTHING_TO_DO = "There is nothing to do.";

// Lets the product's installer uninstall itself, then deletes its directory.
// Finding no product is not a failure.
void RemoveInstalledProduct(const Arguments& arguments, Report& report, Report& stepReport)
{
    // The raw argument is logged before it is made absolute, so both forms appear in the report.
    const std::string targetDir = arguments.GetArgument(Constants::ARG_TARGET_DIR);
    report.LogInfo("argTargetDir = '" + targetDir + "'");
    const std::string dir = AbsolutePathText(targetDir);

    report.Progress(20, LOOKING_FOR_PRODUCT);
    report.LogInfo("Check if the '" + dir + "' target dir exists.");
    // Early return: Uninstall still logs and reports success when the directory is absent.
    if (!FsEntryExists(dir)) {
        report.LogInfo("The '" + dir + "' target dir is not found.");
        report.LogInfo(NOTHING_TO_DO);
        return;
    }

    report.Progress(40, LOOKING_FOR_PRODUCT);
    // The remote installer path is derived from the absolute product directory.
    const std::string exe = RemoteInstallerPath(dir);
    report.LogInfo("Check if the '" + exe + "' remote installer exists.");
    // A directory without its installer is also treated as nothing to do, and the directory is
    // left in place.
    if (!FsEntryExists(exe)) {
        report.LogInfo("The '" + exe + "' remote installer is not found.");
        report.LogInfo(NOTHING_TO_DO);
        return;
    }

    report.Progress(60, "Removing installed product...");
    report.LogInfo("Remove installed product.");
    // The braced list is evaluated in order, so the arguments are read in the order of the words.
    LaunchCommand(RemoteInstallerCommandLine(exe, {{Constants::ARG_COMMAND, Constants::CMD_UNINSTALL},
                                                   {Constants::ARG_PID, arguments.GetArgument(Constants::ARG_PID)},
                                                   {Constants::ARG_AGENT_ID, arguments.GetArgument(Constants::ARG_AGENT_ID)},
                                                   {Constants::ARG_REPORT_URL,
                                                    arguments.GetArgument(Constants::ARG_REPORT_URL)}}),
                  stepReport);
    // Reached only if LaunchCommand returns normally.
    report.LogInfo("Remove installed product: ok");

    report.Progress(90, "Removing product directory...");
    report.LogInfo("Remove product dir.");
    // Not the no-throw action: a directory left behind must fail the command.
    Poco::File(dir).remove(true);
    report.LogInfo("Remove product dir: ok");
}

}  // namespace

// Always returns 0 when it returns at all; failures leave as exceptions for the caller to turn
// into a result.
int Uninstall(const Arguments& arguments, Report& report)
{
    ScopedReportLog scope(report, Report::Info, SCOPE_NAME);
    report.Progress(0, "Uninstalling...");
    report.LogInfo("Uninstall started.");
    {
        ScopedReportLog innerScope(report, Report::Info, SCOPE_NAME);
        // Owned by the inner block and destroyed at its end, after RemoveInstalledProduct has used
        // it. The launched command writes through it, while progress stays on report.
        const std::unique_ptr<Report> stepReport = CreateLoggingReport(report);
        RemoveInstalledProduct(arguments, report, *stepReport);
        report.LogInfo("Successfully uninstalled.");
        // Progress reaches 100 even when the early returns above found nothing to remove.
        report.Progress(100, "Successfully uninstalled.");
    }
    return 0;
}

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
