#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "installer/common/arguments.h"
#include "installer/local/fs_items_keeper.h"
#include "installer/local/remove_action.h"
#include "reports/report.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

using Platforms::Installer::Reports::Report;

// The steps the commands are built from. Each one but GetUniqueTmpFilePath logs
// inside its own scope on `report`, logs one error line on failure and throws.
// The remove action used for undo comes from remove_action.h
// (CreateNoThrowRemoveFsEntryAction, label "Local::Remove fs entry action").

// Creates the directory with its missing parents; fails if anything is there already
// or if it is a file-system root.
void CreateTargetDir(const std::string& dir, Report& report);
// Downloads `url` into `path`; the directory of `path` must exist.
void LoadFile(const std::string& url, const std::string& path, Report& report);
// Unpacks a gzip-compressed tar archive into `dir`.
void UnpackFile(const std::string& archive, const std::string& dir, bool createDirs, Report& report);
// Runs one command line through the system shell; a non-zero status fails.
void LaunchCommand(const std::string& command, Report& report);
// A "<n>.tmp" name in `base` that did not exist, reserved by creating it as an empty
// file of our own; an entry of any kind already there, a symbolic link included,
// is left alone and the next number is tried.
std::string GetUniqueTmpFilePath(const std::string& base);

// Helpers shared by the commands.
// The absolute form of `path` (against the working directory) as text.
std::string AbsolutePathText(const std::string& path);
// True when there is an entry of any kind at `path`; links are not followed.
bool FsEntryExists(const std::string& path);
// <dir>/remote_installer, the product's own installer.
std::string RemoteInstallerPath(const std::string& dir);

// name=value words for the product's installer, in the order they are passed.
using InstallerWords = std::vector<std::pair<std::string, std::string>>;
// The shell command line that runs `exe` with `words`: every item, the path included,
// one single-quoted shell word, so each reaches the program as one unchanged argument.
std::string RemoteInstallerCommandLine(const std::string& exe, const InstallerWords& words);

// Keepers of the files that the new configuration template names under keeping_fs_entries,
// stored at once. Install downloads the template from configTemplateUrl; update reads the
// config.mac.xml that lies beside the running copy of the tool. They never throw: on any
// failure they log it and return an empty keeper, and `failure`, when given, receives it.
std::unique_ptr<FsItemsKeeper> CreateStoredFsItemsKeeperInInstallContext(const Arguments& arguments, Report& report,
                                                                         std::exception_ptr* failure = nullptr);
std::unique_ptr<FsItemsKeeper> CreateStoredFsItemsKeeperInUpdateContext(const Arguments& arguments, Report& report,
                                                                        std::exception_ptr* failure = nullptr);

// Command handlers: 0 for success, failures by throwing.
// install, upgrade and repair: replaces whatever lies in targetDir by the downloaded product.
int Install(const Arguments& arguments, Report& report);
int Uninstall(const Arguments& arguments, Report& report);
// Run from a copy of the tool inside an installed product: replaces that product by the
// package (archive and template) that lies beside the copy.
int Update(const Arguments& arguments, Report& report);
int ReportInstalledProductInfo(const Arguments& arguments, Report& report);

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
