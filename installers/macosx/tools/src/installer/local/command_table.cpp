/*
 * Maps each supported command name to its local handler. Execute builds this table on every run
 * and looks the command argument up in it, so a name not listed here fails as unsupported.
 */
#include "installer/common/constants.h"
#include "installer/local/commands.h"
#include "installer/local/execute.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {

CommandTable CreateCommandTable()
{
    CommandTable table;
    table[Constants::CMD_INSTALL] = Local::Install;
    table[Constants::CMD_UPGRADE] = Local::Install;
    table[Constants::CMD_REPAIR] = Local::Install;
    table[Constants::CMD_UNINSTALL] = Local::Uninstall;
    table[Constants::CMD_UPDATE] = Local::Update;
    table[Constants::CMD_PRINT_INSTALLED_PRODUCT_INFO] = Local::ReportInstalledProductInfo;
    return table;
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
