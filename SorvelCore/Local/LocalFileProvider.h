// The file provider of the local disks: listing folders with full metadata, examining one item and
// the existence test. Listing reads the folder once (getdents64) and builds the items in parallel.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/LocalMetadata.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"

namespace sorvel::core {

class LocalFileProvider : public TreeRemoving, public LocalCopying {
public:
    // Reads a folder's entry names; throws on failure. The default reads with getdents64.
    using ContentsReader = std::function<std::vector<std::string>(const std::string& folder)>;

    // A failure injector (a test hook) keeps every copy on the local engine.
    explicit LocalFileProvider(bool allowClone = true, CopyFailureInjector* failureInjector = nullptr)
        : allowClone_(allowClone), failureInjector_(failureInjector)
    {
    }
    static LocalFileProvider& shared();

    bool allowClone() const { return allowClone_; }

    std::string providerID() const override { return "local"; }
    ProviderCapabilities capabilities() const override { return ProviderCapabilities::local(); }
    std::vector<FileItem> list(const FileLocation& folder, bool includeHidden) override;
    FileItem stat(const FileLocation& location) override;
    bool exists(const FileLocation& location) noexcept override;
    void createDirectory(const FileLocation& location) override;
    void move(const FileLocation& source, const FileLocation& destination) override;
    void copy(const FileLocation& source, const FileLocation& destination, const CopyProgress& progress) override;
    void removeItem(const FileLocation& location) override;
    std::optional<FileLocation> moveToTrash(const FileLocation& location) override;
    std::optional<FileLocation> moveToTrashAs(const FileLocation& location,
                                              const FileLocation& original) override;
    std::optional<SpaceInfo> spaceInfo(const FileLocation& location) override;
    RemovalPlan prepareRemoval(const FileLocation& location, const FoundHandler& found) override;
    RemovalOutcome remove(const RemovalPlan& plan, const DeletedHandler& deleted) override;
    LocalCopying* localCopying() noexcept override { return this; }

    // The copy behind the FileProvider copy, with its outcome and the copy's own events.
    LocalCopyOutcome copy(const FileLocation& source, const FileLocation& destination,
                          const LocalCopyListener& events, const CopiedSoFar& before) override;
    std::optional<LocalCopyOutcome> copySMBBatch(const std::vector<std::pair<FileLocation, FileLocation>>& pairs,
                                                 const FileLocation& folder, const LocalCopyListener& events,
                                                 const CopiedSoFar& before) override;

    // The listing of one local folder, blocking; entries that vanish meanwhile are left out and counted.
    static std::vector<FileItem> listSync(const std::string& path, bool includeHidden, bool onNetwork,
                                          const ContentsReader& contents = {});
    // Entry names by a plain directory read, without "." and ".."; never throws.
    static std::variant<std::vector<std::string>, POSIXErrorBox> directoryNames(const std::string& path);
    // The item of the applications view itself; touches no disk.
    static FileItem applicationsItem();
    // After the copy of a moved item: removes the originals that arrived unchanged (ArrivedOriginals);
    // answers what was kept because it changed and the removals that failed. Blocking.
    static ArrivedOriginals::Result removeCopiedOriginals(const LocalCopyOutcome& copy);

private:
    bool allowClone_;
    CopyFailureInjector* failureInjector_;
};

} // namespace sorvel::core
