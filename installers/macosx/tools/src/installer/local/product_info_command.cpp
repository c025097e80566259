/*
 * Answers a request for information about the product in a target directory. If the directory or
 * the remote installer inside it is missing, it logs one line marking the directory as not
 * installed, wrapped in the caller's prefix and suffix. Otherwise it forwards the request, with
 * the same prefix, suffix and absolute directory, to that installer and lets it answer. Either
 * path ends with progress 100 and returns 0.
 */
#include <cstdio>
#include <memory>

#include "installer/common/constants.h"
#include "installer/common/report_factories.h"
#include "installer/local/commands.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::ScopedReportLog;

namespace {

// With these defaults, directory "/opt/p/" gives: Installed product info { "dir":"/opt/p/",
// "installed":0 }.
const char* const DEFAULT_PRINT_INFO_PREFIX = "Installed product info {";
const char* const DEFAULT_PRINT_INFO_SUFFIX = "}";
const char* const DONE = "Done.";

// The text of a JSON string without its quotes. A directory name may hold any byte but
// NUL, and one quote or backslash would otherwise make the whole line unreadable.
std::string JsonStringContent(const std::string& text)
{
    std::string content;
    for (const char c : text) {
        switch (c) {
        case '"':
            content += "\\\"";
            break;
        case '\\':
            content += "\\\\";
            break;
        case '\b':
            content += "\\b";
            break;
        case '\f':
            content += "\\f";
            break;
        case '\n':
            content += "\\n";
            break;
        case '\r':
            content += "\\r";
            break;
        case '\t':
            content += "\\t";
            break;
        default:
            // A char may be signed, which makes bytes of 0x80 and above negative. The cast keeps
            // them out of this branch, so UTF-8 text passes through unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                // Here c is 0 to 0x1f, so the result is always six characters plus NUL, which fits
                // the eight-byte buffer.
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned int>(c));
                content += escaped;
            } else {
                content += c;
            }
        }
    }
    return content;
}

// The answer for a directory without a product: prefix, the members "dir" and
// "installed", suffix.
std::string NotInstalledLine(const std::string& prefix, const std::string& dir, const std::string& suffix)
{
    return prefix + " \"dir\":\"" + JsonStringContent(dir) + "\", \"installed\":0 " + suffix;
}

int ReportNotInstalled(Report& report, const std::string& prefix, const std::string& dir, const std::string& suffix)
{
    report.LogInfo(NotInstalledLine(prefix, dir, suffix));
    // An absent product is a valid answer, not a failure, so the command still succeeds.
    report.Progress(100, DONE);
    return 0;
}

}  // namespace

int ReportInstalledProductInfo(const Arguments& arguments, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::ReportInstalledProductInfo");
    report.Progress(0, "Looking for an installed product...");

    const std::string prefix = arguments.GetArgument(Constants::ARG_PRINT_INFO_PREFIX, DEFAULT_PRINT_INFO_PREFIX);
    const std::string suffix = arguments.GetArgument(Constants::ARG_PRINT_INFO_SUFFIX, DEFAULT_PRINT_INFO_SUFFIX);
    // The absolute form is used in the logs, in the not-installed line and in the forwarded
    // request alike.
    const std::string dir = AbsolutePathText(arguments.GetArgument(Constants::ARG_TARGET_DIR));

    report.LogInfo("Check if '" + dir + "' dir exists.");
    if (!FsEntryExists(dir)) {
        report.LogInfo("The '" + dir + "' dir is not found.");
        return ReportNotInstalled(report, prefix, dir, suffix);
    }

    const std::string exe = RemoteInstallerPath(dir);
    report.LogInfo("Check if '" + exe + "' file exists.");
    if (!FsEntryExists(exe)) {
        report.LogInfo("The '" + exe + "' file is not found.");
        return ReportNotInstalled(report, prefix, dir, suffix);
    }

    report.LogInfo("Redirect product info request to remote installer.");
    const std::string command = RemoteInstallerCommandLine(
        exe, {{Constants::ARG_COMMAND, Constants::CMD_PRINT_INSTALLED_PRODUCT_INFO},
              {Constants::ARG_PID, arguments.GetArgument(Constants::ARG_PID)},
              {Constants::ARG_AGENT_ID, arguments.GetArgument(Constants::ARG_AGENT_ID)},
              {Constants::ARG_REPORT_URL, arguments.GetArgument(Constants::ARG_REPORT_URL)},
              {Constants::ARG_TARGET_DIR, dir},
              {Constants::ARG_PRINT_INFO_PREFIX, prefix},
              {Constants::ARG_PRINT_INFO_SUFFIX, suffix}});
    {
        // The step report lives only for the launch and is gone before the final progress is
        // reported.
        const std::unique_ptr<Report> stepReport = CreateLoggingReport(report);
        LaunchCommand(command, *stepReport);
    }
    report.Progress(100, DONE);
    return 0;
}

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
