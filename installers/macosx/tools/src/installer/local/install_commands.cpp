/*
 * Runs the Install and Update commands, which both remove any product in the target directory and
 * lay down a fresh one. Each first builds an FsItemsKeeper that stores the files to carry across.
 * It refuses to uninstall when the keeper failed while a product is present, and it protects the
 * keeper once the uninstall has taken the product directory away. The new product then goes into a
 * directory whose removal is armed as a rollback, the kept files are restored, and the unpacked
 * installer is launched to configure it. Update takes its package from beside the updater inside
 * the old product, so it copies that package to temporary files before the uninstall and installs
 * from those. Only after every step succeeds are the rollbacks disarmed and the keeper committed.
 */
#include <exception>
#include <memory>

#include <Poco/File.h>
#include <Poco/Path.h>

#include "common/exception.h"
#include "installer/common/constants.h"
#include "installer/common/report_factories.h"
#include "installer/common/rollback.h"
#include "installer/local/commands.h"
#include "installer/local/product_root.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::ScopedReportLog;

namespace {

// Joins a file name onto a directory path, for example "/opt/p/" and "x" give "/opt/p/x".
std::string PathIn(const std::string& dir, const char* name)
{
    return Poco::Path(dir).append(Poco::Path(name)).toString();
}

// Whether the uninstall would find a product in the target directory and remove it.
bool HoldsInstalledProduct(const Arguments& arguments)
{
    // With no target-dir argument this is false without touching the file system. Otherwise the
    // product counts as present only when the remote installer exists under the absolute target
    // directory.
    return arguments.HasArgument(Constants::ARG_TARGET_DIR) &&
           FsEntryExists(RemoteInstallerPath(AbsolutePathText(arguments.GetArgument(Constants::ARG_TARGET_DIR))));
}

// A keeper that could not learn what to keep holds nothing: removing the product then
// would take the user's files with it, so the command fails while the product is intact.
void RequireKeeperBeforeRemoval(const std::exception_ptr& keeperFailure, const Arguments& uninstallArguments,
                                Report& report)
{
    // With no failure, the keeper is sound. With a failure but nothing installed, nothing can be
    // lost. In both cases the command goes on.
    if (!keeperFailure || !HoldsInstalledProduct(uninstallArguments)) {
        return;
    }
    const std::string message = "The items to keep are unknown, so the installed product is not removed.";
    report.LogError(message);
    // Ends the command with an exception carrying this message and the keeper's own failure,
    // before any removal has started.
    Exception::Rethrow(Exception::FormatErrorDescription(message, QEV_HERE), keeperFailure);
}

// Once the uninstall has taken the product directory away, the keeper holds the only
// copies of the kept files, and they must survive a failure of what follows.
void UninstallKeepingItems(const Arguments& uninstallArguments, Report& report, FsItemsKeeper& keeper)
{
    // Presence is measured before the uninstall, because afterwards the installer it looks for is
    // gone.
    const bool present = HoldsInstalledProduct(uninstallArguments);
    Uninstall(uninstallArguments, report);
    // Protects the keeper only when a product was there and its directory is now missing. If
    // Uninstall throws, this line is never reached and the keeper stays unprotected.
    if (present && !FsEntryExists(AbsolutePathText(uninstallArguments.GetArgument(Constants::ARG_TARGET_DIR)))) {
        keeper.Protect();
    }
}

// The target directory itself is not passed; the launched installer is the one unpacked inside
// `dir`.
std::string InstallCommandLine(const std::string& dir, const std::string& pid, const std::string& agentId,
                               const std::string& configTemplatePath, const std::string& reportUrl)
{
    return RemoteInstallerCommandLine(RemoteInstallerPath(dir), {{Constants::ARG_COMMAND, Constants::CMD_INSTALL},
                                                                 {Constants::ARG_PID, pid},
                                                                 {Constants::ARG_AGENT_ID, agentId},
                                                                 {Constants::ARG_CONFIG_TEMPLATE_PATH, configTemplatePath},
                                                                 {Constants::ARG_REPORT_URL, reportUrl}});
}

// Poco's copyTo throws on failure, so "ok" is logged only after a finished copy.
void CopyFile(const std::string& source, const std::string& target, Report& report)
{
    report.LogInfo("Copy: '" + source + "' -> '" + target + "'");
    Poco::File(source).copyTo(target);
    report.LogInfo("Copy: ok");
}

// From here on a failure deletes the directory with everything put into it. The undo is
// armed only once the directory is ours: one that was there before is never deleted.
void CreateTargetDirUndoably(const std::string& dir, unsigned percents, RollbackStack& rollbacks, Report& report,
                             Report& stepReport)
{
    // Pushed disabled before the directory is created, and enabled only after CreateTargetDir
    // returns. A throw from CreateTargetDir therefore leaves the entry inert. Removal is
    // recursive, so it also takes the archive, the config and the unpacked files that are added
    // later.
    rollbacks.Push(Rollback(CreateNoThrowRemoveFsEntryAction(dir, true, stepReport), false));
    report.Progress(percents, "Creating target directory...");
    report.LogInfo("Create target dir: '" + dir + "'");
    CreateTargetDir(dir, stepReport);
    report.LogInfo("Create target dir: ok");
    // Top is the entry pushed above, since nothing else is pushed in between.
    rollbacks.Top().Enable();
}

// The arguments install reads once the previous product is gone, in the order it reads them.
struct InstallArguments {
    // Members are initialised in declaration order, so the arguments are read in the order listed.
    // Install builds this object only after the uninstall stage.
    explicit InstallArguments(const Arguments& arguments)
        : pid(arguments.GetArgument(Constants::ARG_PID)),
          agentId(arguments.GetArgument(Constants::ARG_AGENT_ID)),
          targetDir(arguments.GetArgument(Constants::ARG_TARGET_DIR)),
          configTemplateUrl(arguments.GetArgument(Constants::ARG_CONFIG_TEMPLATE_URL)),
          installerUrl(arguments.GetArgument(Constants::ARG_INSTALLER_URL)),
          reportUrl(arguments.GetArgument(Constants::ARG_REPORT_URL))
    {
    }

    const std::string pid;
    const std::string agentId;
    const std::string targetDir;
    const std::string configTemplateUrl;
    const std::string installerUrl;
    const std::string reportUrl;
};

// Creates the target directory, downloads the archive and the config template into it, unpacks the
// archive and restores the kept items. It then launches the unpacked installer. Progress runs 10,
// 20, 70, 80, 90, 100.
void PureInstall(const InstallArguments& arguments, Report& report, FsItemsKeeper& keeper)
{
    ScopedReportLog scope(report, Report::Info, "Local::PureInstall");
    // The rollbacks log on the step report, so it must outlive them.
    const std::unique_ptr<Report> stepReport = CreateLoggingReport(report);
    RollbackStack rollbacks;
    const std::string dir = AbsolutePathText(arguments.targetDir);

    CreateTargetDirUndoably(dir, 10, rollbacks, report, *stepReport);

    const std::string archive = PathIn(dir, Constants::REMOTE_INSTALLER_ARCH_NAME);
    const std::string configTemplate = PathIn(dir, Constants::REMOTE_INSTALLER_CFG_TEMPLATE_NAME);
    report.Progress(20, "Loading product archive...");
    LoadFile(arguments.installerUrl, archive, *stepReport);
    report.Progress(70, "Loading product config...");
    LoadFile(arguments.configTemplateUrl, configTemplate, *stepReport);
    report.Progress(80, "Unpacking product archive...");
    UnpackFile(archive, dir, false, *stepReport);
    // The archive is deleted at once by calling the action directly; a failure is only logged. The
    // config template stays, because the configure command below is given its path.
    CreateNoThrowRemoveFsEntryAction(archive, true, *stepReport)();

    // Runs after unpacking, so the kept files go into the new tree, and before configuring, so the
    // launched installer finds them.
    keeper.RestoreItems();

    report.Progress(90, "Configuring product...");
    // If this throws, the rollback deletes the whole directory, restored items included. The
    // keeper, if protected, still holds its copies, because RestoreItems keeps them until Commit.
    LaunchCommand(InstallCommandLine(dir, arguments.pid, arguments.agentId, configTemplate, arguments.reportUrl),
                  *stepReport);
    // Disarmed only after the last step succeeds; otherwise destroying `rollbacks` at return would
    // delete the fresh install.
    rollbacks.DisableAll();
    report.Progress(100, "Successfully installed.");
}

}  // namespace

// Store, check, uninstall, install, commit, in that order. Any failure propagates as an exception,
// and 0 is returned only on success.
int Install(const Arguments& arguments, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::Install");
    report.Progress(0, "Installing...");
    report.LogInfo("Install started.");

    // Set by the factory when it could not learn what to keep; the keeper is still created and
    // used.
    std::exception_ptr keeperFailure;
    const std::unique_ptr<FsItemsKeeper> keeper =
        CreateStoredFsItemsKeeperInInstallContext(arguments, report, &keeperFailure);
    {
        ScopedReportLog stageScope(report, Report::Info, "Local::Uninstall if installed");
        report.Progress(0, "Preparing...");
        report.LogInfo("Uninstall if installed.");
        // Placed before any removal, so a failed keeper stops the command while the product is
        // untouched.
        RequireKeeperBeforeRemoval(keeperFailure, arguments, report);
        // The stage report lives only for this block, so it is gone before the install starts.
        const std::unique_ptr<Report> stageReport = CreateLoggingReport(report);
        UninstallKeepingItems(arguments, *stageReport, *keeper);
        report.LogInfo("Uninstall if installed: ok");
    }

    PureInstall(InstallArguments(arguments), report, *keeper);

    report.LogInfo("Successfully installed.");
    report.Progress(100, "Successfully installed.");
    // Reached only after full success. An exception before this point leaves a protected keeper
    // uncommitted, so its copies survive destruction.
    keeper->Commit();
    return 0;
}

// Finds the product root from the updater's path and copies the package beside the updater to
// temporary files. It stores the kept items, uninstalls the root and reinstalls from the temporary
// copies. Progress runs 5, 10, 20, 30, 35, 40, 50, 75, 100.
int Update(const Arguments& arguments, Report& report)
{
    ScopedReportLog scope(report, Report::Info, "Local::Update");
    report.Progress(0, "Updating...");
    report.LogInfo("Update started.");
    // Made first, so that everything that logs on it, the rollbacks included, goes before it.
    const std::unique_ptr<Report> stepReport = CreateLoggingReport(report);

    const std::string agentId = arguments.GetArgument(Constants::ARG_AGENT_ID);
    // Made absolute so that the package directory and the root search do not depend on the working
    // directory.
    const Poco::Path updater = Poco::Path(arguments.GetArgument(Constants::ARG_APP_PATH)).absolute();
    const std::string updaterPath = updater.toString();
    const std::string packageDir = updater.parent().toString();
    const std::string newArchive = PathIn(packageDir, Constants::REMOTE_INSTALLER_ARCH_NAME);
    const std::string newConfigTemplate = PathIn(packageDir, Constants::REMOTE_INSTALLER_CFG_TEMPLATE_NAME);
    report.LogInfo("agentId = '" + agentId + "'\n" + "updaterFilePath = '" + updaterPath + "'\n" +
                   "updaterDirPath = '" + packageDir + "'\n" + "newInstallerArchFilePath = '" + newArchive + "'\n" +
                   "newCfgTemplateFilePath = '" + newConfigTemplate + "'\n");

    // Throws when no directory at or above the updater holds a whole product.
    const std::string root = GetProductRootDirByUpdaterFilePath(updaterPath, *stepReport);
    report.LogInfo("productDirPath = '" + root + "'");

    // The package goes down with the product: it is copied away first. Each copy is removed
    // when the command ends, however it ends; the name is reserved before the copy starts.
    const std::string tempDir = Poco::Path::temp();
    report.Progress(5, "Copying archive to temp...");
    const std::string tmpArchive = GetUniqueTmpFilePath(tempDir);
    // Enabled from the start, so a partial copy under the reserved name is also removed when
    // CopyFile throws.
    const Rollback removeTmpArchive(CreateNoThrowRemoveFsEntryAction(tmpArchive, true, *stepReport), true);
    CopyFile(newArchive, tmpArchive, report);
    report.LogInfo("tmpArchFileRollback = '" + tmpArchive + "'");

    report.Progress(10, "Copying config to temp...");
    const std::string tmpConfigTemplate = GetUniqueTmpFilePath(tempDir);
    const Rollback removeTmpConfigTemplate(CreateNoThrowRemoveFsEntryAction(tmpConfigTemplate, true, *stepReport),
                                           true);
    CopyFile(newConfigTemplate, tmpConfigTemplate, report);
    report.LogInfo("tmpCfgTemplateFilePath = '" + tmpConfigTemplate + "'");

    // Locals are destroyed in reverse order, so the keeper goes first, then the config template
    // copy, then the archive copy, and the step report last.
    std::exception_ptr keeperFailure;
    const std::unique_ptr<FsItemsKeeper> keeper =
        CreateStoredFsItemsKeeperInUpdateContext(arguments, report, &keeperFailure);

    {
        // Built from scratch with only these four arguments. The target directory is the found
        // root, so the presence check and the removal both look at the root.
        Arguments uninstallArguments({});
        uninstallArguments.AddArgument(Constants::ARG_PID, arguments.GetArgument(Constants::ARG_PID));
        uninstallArguments.AddArgument(Constants::ARG_REPORT_URL, arguments.GetArgument(Constants::ARG_REPORT_URL));
        uninstallArguments.AddArgument(Constants::ARG_AGENT_ID, agentId);
        uninstallArguments.AddArgument(Constants::ARG_TARGET_DIR, root);
        report.Progress(20, "Removing previous build...");
        report.LogInfo("Remove previous build.");
        RequireKeeperBeforeRemoval(keeperFailure, uninstallArguments, report);
        UninstallKeepingItems(uninstallArguments, *stepReport, *keeper);
        report.LogInfo("Remove previous build: ok");
    }

    {
        ScopedReportLog stageScope(report, Report::Info, "Local::Install update");
        report.LogInfo("Install build.");
        RollbackStack rollbacks;
        // The root removed just above is recreated; its removal is armed, so a later failure
        // deletes the new tree.
        CreateTargetDirUndoably(root, 30, rollbacks, report, *stepReport);

        const std::string archive = PathIn(root, Constants::REMOTE_INSTALLER_ARCH_NAME);
        const std::string configTemplate = PathIn(root, Constants::REMOTE_INSTALLER_CFG_TEMPLATE_NAME);
        report.Progress(35, "Copying archive to target directory...");
        // Copied from the temporary files, because the package directory beside the updater lay
        // inside the removed product.
        CopyFile(tmpArchive, archive, report);
        report.Progress(40, "Copying config to target directory...");
        CopyFile(tmpConfigTemplate, configTemplate, report);

        report.Progress(50, "Unpacking archive to target directory...");
        report.LogInfo("Unpack archive.");
        UnpackFile(archive, root, false, *stepReport);
        // Only the archive is dropped; the config template stays for the configure command.
        CreateNoThrowRemoveFsEntryAction(archive, true, *stepReport)();
        report.LogInfo("Unpack archive: ok");

        // Runs after unpacking and before configuring, just as in PureInstall.
        keeper->RestoreItems();

        report.Progress(75, "Configuring product...");
        report.LogInfo("Launch local installer.");
        LaunchCommand(InstallCommandLine(root, arguments.GetArgument(Constants::ARG_PID), agentId, configTemplate,
                                         arguments.GetArgument(Constants::ARG_REPORT_URL)),
                      *stepReport);
        report.LogInfo("Launch local installer: ok");
        // Disarmed only after the installer ran, so the new tree survives the end of this block.
        rollbacks.DisableAll();
    }

    report.LogInfo("Successfully updated.");
    report.Progress(100, "Successfully updated.");
    // Reached only after full success. The temporary copies are still removed when the function
    // returns.
    keeper->Commit();
    return 0;
}

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
