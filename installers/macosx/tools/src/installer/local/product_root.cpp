/*
 * Finds the root of an installed product by walking up from the updater's directory and testing
 * each directory for the full product layout. It also reads the agent id from the monitor
 * configuration under that root. A directory qualifies only if it holds the monitor directory, the
 * config template, an executable remote installer and the three service plists. Both lookups log
 * each step on the given report, and both throw when no root is found.
 */
#include "installer/local/product_root.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include "common/exception.h"
#include "config/config_helper.h"
#include "config/xml/xml_config.h"
#include "installer/common/constants.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::Report;
using Platforms::Installer::Reports::ScopedReportLog;

namespace {

Poco::File Below(const Poco::Path& dir, const char* name)
{
    // Poco::Path(dir, name) keeps dir's directories and sets name as the file name, so dir must be
    // in directory form, as parent() gives.
    return Poco::File(Poco::Path(dir, name));
}

bool IsRegularFileBelow(const Poco::Path& dir, const char* name)
{
    const Poco::File file = Below(dir, name);
    return file.exists() && file.isFile();
}

// Checked in this order; the first failing test ends the check.
bool IsProductRoot(const Poco::Path& dir)
{
    const Poco::File self(dir);
    if (!self.exists() || !self.isDirectory()) {
        return false;
    }
    const Poco::File monitorDir = Below(dir, Constants::MONITOR_DIR_NAME);
    if (!monitorDir.exists() || !monitorDir.isDirectory()) {
        return false;
    }
    if (!IsRegularFileBelow(dir, Constants::REMOTE_INSTALLER_CFG_TEMPLATE_NAME)) {
        return false;
    }
    const Poco::File installer = Below(dir, Constants::REMOTE_INSTALLER_EXE_NAME);
    // The installer must also be executable, not merely present.
    if (!installer.exists() || !installer.isFile() || !installer.canExecute()) {
        return false;
    }
    return IsRegularFileBelow(dir, Constants::MONITOR_SERVICE_PLIST_NAME) &&
           IsRegularFileBelow(dir, Constants::MONITOR_SERVICE_UPDATE_PLIST_NAME) &&
           IsRegularFileBelow(dir, Constants::DIAGNOSTICS_REPORTER_PLIST_NAME);
}

}  // namespace

std::string GetProductRootDirByUpdaterFilePath(const std::string& updaterFilePath, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::GetProductRootDirByUpdaterFilePath");
    report.LogInfo("updaterFilePath = '" + updaterFilePath + "'");

    // Starts at the updater's directory. The loop stops at depth 0, so "/" is never tested:
    // "/a/b/c/upd" checks "/a/b/c/", "/a/b/" and "/a/", then throws.
    Poco::Path dir = Poco::Path(updaterFilePath).absolute().parent();
    while (dir.depth() > 0) {
        report.LogInfo("Check '" + dir.toString() + "'");
        if (IsProductRoot(dir)) {
            report.LogInfo("Matched: '" + dir.toString() + "'");
            // A directory path prints with a trailing "/".
            return dir.toString();
        }
        report.LogInfo("Not matched. Go to parent dir.");
        dir = dir.parent();
    }

    const std::string message = "Product root dir is not found (updaterFilePath = '" + updaterFilePath + "').";
    report.LogError(message);
    Exception::ThrowRuntimeError(Exception::FormatErrorDescription(message, QEV_HERE));
}

std::string GetAgentIdByUpdaterPath(const std::string& updaterFilePath, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::GetAgentIdByUpdaterPath");
    report.LogInfo("updaterFilePath = '" + updaterFilePath + "'");

    // Repeats the whole upward search; it throws when no root is found.
    const std::string root = GetProductRootDirByUpdaterFilePath(updaterFilePath, report);
    report.LogInfo("productDirPath = '" + root + "'");

    Poco::Path configPath(root);
    configPath.pushDirectory(Constants::MONITOR_DIR_NAME);
    // Example: root "/a/b/" gives the monitor config file inside "/a/b/" followed by the monitor
    // directory.
    configPath.setFileName(Constants::MONITOR_CFG_NAME);
    const std::string configFile = configPath.toString();
    report.LogInfo("Load config from '" + configFile + "'");

    const Poco::AutoPtr<Poco::Util::AbstractConfiguration> config = Cfg::Xml::CreateXmlConfigFromFile(configFile);
    // Dereferencing a missing configuration throws Poco's null-pointer error.
    const Cfg::ConfigHelper helper(*config, "");
    // The helper has an empty prefix, so this is the full key inside the loaded configuration.
    const std::string agentId = helper.GetString("client_info.agentId");

    report.LogInfo("agentId = '" + agentId + "'");
    return agentId;
}

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
