#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/exception.h"
#include "installer/common/rollback.h"
#include "reports/report.h"

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace Local {

// Carries named files across a reinstall: StoreItems copies them to the temporary
// directory before the old product goes, RestoreItems copies them back into the new
// one. Every copy is removed at the latest when the keeper is destroyed, unless the
// keeper is protected and not committed (see Protect). A failing item is reported as
// a warning and never stops the others.
class FsItemsKeeper : private Common::NonCopyable {
public:
    // `report` must outlive the keeper, its destruction included.
    explicit FsItemsKeeper(Platforms::Installer::Reports::Report& report);
    ~FsItemsKeeper();

    // A path already added is ignored.
    void AddItemPath(const std::string& path);
    void StoreItems();
    // Newest first; a second call finds nothing to do.
    void RestoreItems();

    // The old product is gone: from now on the copies are the only ones left. Until
    // Commit, RestoreItems keeps the copies, and destruction leaves them in place and
    // says where each one is.
    void Protect();
    // The command has succeeded: the copies may go as usual.
    void Commit();

private:
    using StoredItem = std::pair<std::string, std::string>;  // item path, copy path

    bool KeepsCopies() const;

    Platforms::Installer::Reports::Report& report_;
    std::set<std::string> itemPaths_;
    // Not restored yet, in the order of storing.
    std::vector<StoredItem> storedItems_;
    // Restored while protected; their copies wait for Commit.
    std::vector<StoredItem> restoredItems_;
    // One removal per copy: restoredItems_ at the bottom, storedItems_ above them.
    RollbackStack removalActions_;
    bool protected_ = false;
    bool committed_ = false;
};

}  // namespace Local
}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
