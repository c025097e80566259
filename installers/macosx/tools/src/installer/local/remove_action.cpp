/*
 * Builds removal actions that never throw. Each run opens a log scope under the given name, logs
 * the path and the recursive flag, and removes the entry with Poco. Any exception, including one
 * from the logging itself, is caught and logged as an error. A throw while logging that error is
 * also swallowed.
 */
#include "installer/local/remove_action.h"

#include <exception>

#include <Poco/File.h>

#include "common/exception.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::Report;
using Platforms::Installer::Reports::ScopedReportLog;

namespace {

void RemoveFsEntry(const std::string& path, bool recursive, Report& report, const std::string& scopeName)
{
    const std::string flag = recursive ? "'yes'" : "'no'";
    try {
        // Opened inside the try, so a throw from the scope itself is caught too.
        ScopedReportLog scope(report, Report::Info, scopeName);
        report.LogInfo("Remove fs entry (path = '" + path + "', recursive = " + flag + ").");
        Poco::File(path).remove(recursive);
    } catch (...) {
        try {
            report.LogError(Exception::FormatErrorDescription(
                "Failed to remove fs entry. (path = '" + path + "', recursive = " + flag + ").",
                std::current_exception()));
        } catch (...) {
            // Undo must never fail; the report is all we could have told.
        }
    }
}

}  // namespace

std::function<void()> CreateNoThrowRemoveFsEntryAction(const std::string& path, bool recursive, Report& report,
                                                       const std::string& scopeName)
{
    // Path and scope name are held by value, so the caller's strings may go away. The report is
    // held by reference, so it must outlive the action.
    return [path, recursive, &report, scopeName]() noexcept { RemoveFsEntry(path, recursive, report, scopeName); };
}

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
