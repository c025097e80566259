#include "installer/common/constants.h"
#include "installer/local/commands.h"
#include "installer/local/execute.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {

CommandTable CreateCommandTable()
{
    CommandTable table;
    // One entry per command, added as its handler is built:
    //   install, upgrade, repair          -> Local::Install
    //   uninstall                         -> Local::Uninstall
    //   update                            -> Local::Update
    //   print_installed_product_info      -> Local::ReportInstalledProductInfo
    // e.g. table[Constants::CMD_INSTALL] = Local::Install;
    table[Constants::CMD_UNINSTALL] = Local::Uninstall;
    table[Constants::CMD_PRINT_INSTALLED_PRODUCT_INFO] = Local::ReportInstalledProductInfo;
    return table;
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
