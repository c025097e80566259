#pragma once

#include <functional>
#include <string>

#include "reports/report.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

// An action that deletes one file-system entry each time it runs, logs what it does
// on `report` inside a scope named `scopeName`, and never throws: a failed deletion
// is logged as an error. `report` must outlive the action.
std::function<void()> CreateNoThrowRemoveFsEntryAction(const std::string& path, bool recursive,
                                                       Platforms::Installer::Reports::Report& report,
                                                       const std::string& scopeName = "Local::Remove fs entry action");

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
