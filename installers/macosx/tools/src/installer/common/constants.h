/*
 * Declares the string constants that the installer tools share. These are argument names looked up
 * in the parsed command line, command names that key the handler table, names of package and
 * product files, and template variable names. Each is an extern const pointer, so every
 * translation unit uses the one definition.
 */
#pragma once

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Constants {

extern const char* const ARG_APP_PATH;
extern const char* const ARG_COMMAND;
extern const char* const ARG_PID;
extern const char* const ARG_AGENT_ID;
extern const char* const ARG_REPORT_URL;
extern const char* const ARG_TARGET_DIR;
extern const char* const ARG_CONFIG_TEMPLATE_URL;
extern const char* const ARG_INSTALLER_URL;
extern const char* const ARG_CONFIG_TEMPLATE_PATH;
extern const char* const ARG_PRINT_INFO_PREFIX;
extern const char* const ARG_PRINT_INFO_SUFFIX;

// Command names as the command argument carries them. CreateCommandTable maps each one to a
// handler, and install, upgrade and repair share the same handler.
extern const char* const CMD_INSTALL;
extern const char* const CMD_UPGRADE;
extern const char* const CMD_REPAIR;
extern const char* const CMD_UNINSTALL;
extern const char* const CMD_UPDATE;
extern const char* const CMD_PRINT_INSTALLED_PRODUCT_INFO;

extern const char* const REMOTE_INSTALLER_ARCH_NAME;
extern const char* const REMOTE_INSTALLER_CFG_TEMPLATE_NAME;
extern const char* const REMOTE_INSTALLER_EXE_NAME;
extern const char* const MONITOR_DIR_NAME;
extern const char* const MONITOR_CFG_NAME;
extern const char* const MONITOR_SERVICE_PLIST_NAME;
extern const char* const MONITOR_SERVICE_UPDATE_PLIST_NAME;
extern const char* const DIAGNOSTICS_REPORTER_PLIST_NAME;

extern const char* const TMPL_AGENT_VERSION;
extern const char* const TMPL_AGENT_ID;
extern const char* const TMPL_MONITOR_DIR;

// The tool's own version; also the product version in template substitution.
extern const char* const VERSION;

}  // namespace Constants
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
