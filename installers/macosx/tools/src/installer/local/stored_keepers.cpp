/*
 * Builds a file-system item keeper from an XML configuration template. The target root, a monitor
 * directory derived from it, the agent id and the product version are resolved and logged first.
 * The escaped values are substituted into the template, which is parsed as XML, and each path
 * under the keeping_fs_entries key is added to the keeper before StoreItems runs. The install
 * context first loads the template into a temporary file that a rollback deletes, while the update
 * context reads it from beside the updater and derives the root from the updater's path. Both
 * entry points catch everything and return an empty keeper, passing the error back through an
 * optional pointer.
 */
#include <map>
#include <memory>
#include <set>

#include <Poco/Path.h>

#include "common/exception.h"
#include "config/config_helper.h"
#include "config/xml/xml_config.h"
#include "installer/common/constants.h"
#include "installer/common/rollback.h"
#include "installer/common/utils.h"
#include "installer/local/commands.h"
#include "installer/local/product_root.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::ScopedReportLog;

namespace {

// The configuration key whose values are the paths to keep; they are read with FullPathTrait.
const char* const KEEPING_FS_ENTRIES = "keeping_fs_entries";

// The values go into XML text: escaped, an agent id or a directory name can neither
// break the document nor add entries to keep.
std::string EscapeXmlText(const std::string& value)
{
    // Each character is copied or replaced by its entity, so "a<b" becomes "a&lt;b". '&' is
    // replaced too, so text that already holds an entity is escaped again: "&amp;" becomes
    // "&amp;amp;".
    std::string text;
    for (const char c : value) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        case '\'': text += "&apos;"; break;
        default: text += c;
        }
    }
    return text;
}

// `settings` holds agentId, targetDir and configTemplatePath. Throws on any failure.
std::unique_ptr<FsItemsKeeper> CreateStoredFsItemsKeeper(const Arguments& settings, Report& report)
{
    // The keeper is created empty and gets its paths only after the whole template has been
    // parsed, so a failure below leaves nothing half-stored.
    auto keeper = std::make_unique<FsItemsKeeper>(report);

    const std::string version = Constants::VERSION;
    const std::string agentId = settings.GetArgument(Constants::ARG_AGENT_ID);
    // The monitor directory is the absolute root joined with MONITOR_DIR_NAME, so it is absolute
    // as well.
    const std::string root = AbsolutePathText(settings.GetArgument(Constants::ARG_TARGET_DIR));
    const std::string monitorDir = Poco::Path(root).append(Poco::Path(Constants::MONITOR_DIR_NAME)).toString();
    const std::string templatePath = AbsolutePathText(settings.GetArgument(Constants::ARG_CONFIG_TEMPLATE_PATH));
    // The resolved inputs are logged before the template is loaded, so the report still holds them
    // if substitution or parsing throws below.
    report.LogInfo("productVersion = '" + version + "'\n" + "agentId = '" + agentId + "'\n" + "absRootPath = '" +
                   root + "'\n" + "absMonitorDirPath = '" + monitorDir + "'\n" + "absConfigTemplatePath = '" +
                   templatePath + "'\n");

    // These three placeholders are the only ones substituted, and each value is escaped because it
    // lands in XML text. The root itself is not offered as a variable.
    const std::map<std::string, std::string> vars = {{Constants::TMPL_AGENT_VERSION, EscapeXmlText(version)},
                                                     {Constants::TMPL_AGENT_ID, EscapeXmlText(agentId)},
                                                     {Constants::TMPL_MONITOR_DIR, EscapeXmlText(monitorDir)}};
    // The template is read and substituted into one string, and only that string is parsed as XML.
    const Poco::AutoPtr<Poco::Util::AbstractConfiguration> config =
        Cfg::Xml::CreateXmlConfigFromString(LoadSubstituted(templatePath, vars, report));
    // Dereferencing a missing configuration throws Poco's null-pointer error.
    const Cfg::ConfigHelper helper(*config, "");
    // An empty set is passed as the default. Because the result is a std::set, duplicate paths
    // collapse into one and the paths are added in sorted order.
    const std::set<std::string> entries =
        helper.GetObjectAnyWay(KEEPING_FS_ENTRIES, std::set<std::string>(), Cfg::ConfigHelper::FullPathTrait());

    // With no entries this loop does nothing, and StoreItems below still runs on an empty keeper.
    for (const std::string& entry : entries) {
        keeper->AddItemPath(entry);
    }
    // StoreItems is called once, after every path has been added, and the keeper is returned only
    // when it succeeds.
    keeper->StoreItems();
    return keeper;
}

// For the catch blocks of the context factories: the command goes on without keeping anything.
std::unique_ptr<FsItemsKeeper> EmptyKeeperAfterFailure(Report& report, std::exception_ptr* failure)
{
    // This must run inside a catch block, because outside a handler std::current_exception yields
    // a null pointer.
    const std::exception_ptr error = std::current_exception();
    try {
        report.LogError(Exception::FormatException(error));
    } catch (...) {
        // The factories never fail; the error still reaches the caller through `failure`.
    }
    // The pointer is optional. When it is null, the logged line is the only trace of the error.
    if (failure != nullptr) {
        *failure = error;
    }
    // The fallback keeper has no paths, so the command goes on as if nothing needed keeping.
    return std::make_unique<FsItemsKeeper>(report);
}

}  // namespace

// Install context: the template comes from the URL argument, and the root comes from the
// target-directory argument.
std::unique_ptr<FsItemsKeeper> CreateStoredFsItemsKeeperInInstallContext(const Arguments& arguments, Report& report,
                                                                         std::exception_ptr* failure)
{
    try {
        ScopedReportLog scope(report, Report::Info, "CreateStoredFsItemsKeeperInInstallContext");
        // A unique name in the system temp directory, so concurrent runs do not share the template
        // file.
        const std::string templatePath = GetUniqueTmpFilePath(Poco::Path::temp());
        // The downloaded template never outlives this block.
        const Rollback removeTemplate(CreateNoThrowRemoveFsEntryAction(templatePath, true, report), true);
        // This is declared after the rollback, so even a load that fails halfway leaves the
        // removal pending.
        LoadFile(arguments.GetArgument(Constants::ARG_CONFIG_TEMPLATE_URL), templatePath, report);

        // A fresh argument set carries only the three settings that CreateStoredFsItemsKeeper
        // reads.
        Arguments settings({});
        settings.AddArgument(Constants::ARG_AGENT_ID, arguments.GetArgument(Constants::ARG_AGENT_ID));
        settings.AddArgument(Constants::ARG_TARGET_DIR, arguments.GetArgument(Constants::ARG_TARGET_DIR));
        settings.AddArgument(Constants::ARG_CONFIG_TEMPLATE_PATH, templatePath);
        // The builder finishes before the return leaves the block, so the rollback deletes the
        // template only after it has been parsed.
        return CreateStoredFsItemsKeeper(settings, report);
    } catch (...) {
        return EmptyKeeperAfterFailure(report, failure);
    }
}

// Update context: the template sits beside the updater executable, under
// REMOTE_INSTALLER_CFG_TEMPLATE_NAME.
std::unique_ptr<FsItemsKeeper> CreateStoredFsItemsKeeperInUpdateContext(const Arguments& arguments, Report& report,
                                                                        std::exception_ptr* failure)
{
    try {
        ScopedReportLog scope(report, Report::Info, "CreateStoredFsItemsKeeperInUpdateContext");
        // Made absolute so that parent() names a real directory even when the app path was given
        // relative to the working directory.
        const Poco::Path updater = Poco::Path(arguments.GetArgument(Constants::ARG_APP_PATH)).absolute();
        const std::string templatePath =
            Poco::Path(updater.parent(), Constants::REMOTE_INSTALLER_CFG_TEMPLATE_NAME).toString();

        Arguments settings({});
        settings.AddArgument(Constants::ARG_AGENT_ID, arguments.GetArgument(Constants::ARG_AGENT_ID));
        // Here the root is derived from the updater's location instead of being taken from an
        // argument.
        settings.AddArgument(Constants::ARG_TARGET_DIR, GetProductRootDirByUpdaterFilePath(updater.toString(), report));
        settings.AddArgument(Constants::ARG_CONFIG_TEMPLATE_PATH, templatePath);
        return CreateStoredFsItemsKeeper(settings, report);
    } catch (...) {
        return EmptyKeeperAfterFailure(report, failure);
    }
}

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
