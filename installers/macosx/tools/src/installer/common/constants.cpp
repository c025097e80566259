/*
 * Named text constants for the installer tools: argument names, command words, file and service
 * property list names, template placeholder names and a version string. Each is a fixed C string
 * that lives for the whole program run.
 */
#include "installer/common/constants.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Constants {

// The key under which Arguments stores the first command-line word; a later word with the same
// name is rejected as a repeat.
const char* const ARG_APP_PATH = "appPath";
const char* const ARG_COMMAND = "command";
const char* const ARG_PID = "pid";
const char* const ARG_AGENT_ID = "agentId";
const char* const ARG_REPORT_URL = "reportUrl";
const char* const ARG_TARGET_DIR = "targetDir";
const char* const ARG_CONFIG_TEMPLATE_URL = "configTemplateUrl";
const char* const ARG_INSTALLER_URL = "installerUrl";
const char* const ARG_CONFIG_TEMPLATE_PATH = "configTemplatePath";
const char* const ARG_PRINT_INFO_PREFIX = "print_info_prefix";
const char* const ARG_PRINT_INFO_SUFFIX = "print_info_suffix";

const char* const CMD_INSTALL = "install";
const char* const CMD_UPGRADE = "upgrade";
const char* const CMD_REPAIR = "repair";
const char* const CMD_UNINSTALL = "uninstall";
const char* const CMD_UPDATE = "update";
const char* const CMD_PRINT_INSTALLED_PRODUCT_INFO = "print_installed_product_info";

// File names only, with no directory part.
const char* const REMOTE_INSTALLER_ARCH_NAME = "archive.mac.tar.gz";
const char* const REMOTE_INSTALLER_CFG_TEMPLATE_NAME = "config.mac.xml";
const char* const REMOTE_INSTALLER_EXE_NAME = "remote_installer";
const char* const MONITOR_DIR_NAME = "qev";
const char* const MONITOR_CFG_NAME = "config.xml";
const char* const MONITOR_SERVICE_PLIST_NAME = "com.tavrelin.qev.mon_service.plist";
const char* const MONITOR_SERVICE_UPDATE_PLIST_NAME = "com.tavrelin.qev.mon_update_service.plist";
const char* const DIAGNOSTICS_REPORTER_PLIST_NAME = "com.tavrelin.qev.diagnostics_reporter.plist";

const char* const TMPL_AGENT_VERSION = "AGENT_VERSION";
const char* const TMPL_AGENT_ID = "AGENT_ID";
const char* const TMPL_MONITOR_DIR = "MONITOR_DIR";

// Kept as text; no code here parses it.
const char* const VERSION = "1.0.2256.4430";

}  // namespace Constants
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
