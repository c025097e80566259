#pragma once

#include <functional>
#include <map>
#include <string>

#include "installer/common/arguments.h"
#include "reports/report.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {

using Platforms::Installer::Reports::Report;

// 0 for success, any other value for a failure with that code; failures may also throw.
using CommandHandler = std::function<int(const Arguments&, Report&)>;
using CommandTable = std::map<std::string, CommandHandler>;
using CommandTableFactory = std::function<CommandTable()>;

// The command names of this build and their handlers.
CommandTable CreateCommandTable();

// Reports the start, runs the handler of the "command" argument from a freshly built table
// and reports the outcome. An exception is reported as a failure and then passed on.
int Execute(const Arguments& arguments, Report& report,
            const CommandTableFactory& createTable = CreateCommandTable);

// The whole of setuptool's main(): completes and logs the arguments, makes the run's report,
// executes the command and turns a failure into the process log, standard error and -1.
int RunLocalInstaller(int argc, const char* const* argv,
                      const CommandTableFactory& createTable = CreateCommandTable);

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
