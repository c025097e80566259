#pragma once

#include <string>

#include "reports/report.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

// The nearest directory at or above the updater file's directory that holds the whole
// layout of an installed product, in directory form (ending with "/"). "/" itself is
// never a candidate. Throws when there is none.
std::string GetProductRootDirByUpdaterFilePath(const std::string& updaterFilePath,
                                               Platforms::Installer::Reports::Report& report);

// The agent id from the product's own configuration, found as above.
std::string GetAgentIdByUpdaterPath(const std::string& updaterFilePath,
                                    Platforms::Installer::Reports::Report& report);

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
