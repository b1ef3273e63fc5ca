// The one state object of the disk-usage window: volumes and the target, the phase and life of a
// scan, the held result and its growth since the previous snapshot, the outline rows with their
// expansion, sort, folding, highlight and selection, the category segments, the focus that links the
// bar, the treemap and the growth list to the outline, and the treemap's tiles. Every view of the
// window reads it and every action of the window ends in one of its operations.
//
// Lives on the UI thread. What would block (volume discovery, planning, the scan, snapshots) runs on
// the concurrency kit and comes back queued; each scan carries its own run, so the end of a scan that
// a newer one replaced changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QObject>

#include "SorvelDiskUsage/Scan/ScanResult.h"
#include "SorvelDiskUsage/Snapshots/SnapshotDiff.h"
#include "SorvelDiskUsageUI/Model/CategorySegments.h"
#include "SorvelDiskUsageUI/Model/OutlineRow.h"
#include "SorvelDiskUsageUI/Model/OutlineRows.h"
#include "SorvelDiskUsageUI/Model/TreemapTiles.h"
#include "SorvelDiskUsageUI/Source/DiskUsageDataSource.h"

namespace sorvel {
class SettingsStore;
}

namespace sorvel::diskusage {

// How one rebuild changed the rows: the range [first, first + removed) of the old list became
// [first, first + inserted) of the new one; `updated` are rows outside it whose values changed (new
// indexes, ascending).
struct OutlineRowChange {
    int first = 0;
    int removed = 0;
    int inserted = 0;
    std::vector<int> updated;
};

class DiskUsageViewModel : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { failed, idle, loadingVolumes, needsFullDiskAccess, scanning, done };
        Kind kind = Kind::idle;
        // The shown text of a failure, already localised.
        std::string message;

        static Phase of(Kind kind) { return {kind, {}}; }
        static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }
        // The case name, a failure with its message: "failed(…)".
        std::string description() const;

        bool operator==(const Phase&) const = default;
    };

    // What a focus was made from.
    struct FocusKey {
        enum class Kind { category, tile };
        Kind kind = Kind::tile;
        FileCategory category = FileCategory::other;
        RowID tile;

        static FocusKey ofCategory(FileCategory category) { return {Kind::category, category, {}}; }
        static FocusKey ofTile(RowID id) { return {Kind::tile, FileCategory::other, id}; }
        bool operator==(const FocusKey&) const = default;
    };

    // The latest focus: what it came from, what it opened (and only that), and where it went.
    struct FocusAction {
        FocusKey key;
        std::unordered_set<RowID> added;
        RowID target;
        bool operator==(const FocusAction&) const = default;
    };

    using PathAction = std::function<void(const std::string& path)>;

    static constexpr std::int64_t snapshotMinimumBytes = 1'000'000;
    static constexpr std::int64_t growthLimit = 12;
    static constexpr std::size_t recentFolderLimit = 5;
    static constexpr double focusDominance = 0.5;

    DiskUsageViewModel(std::shared_ptr<DiskUsageDataSource> dataSource, std::optional<std::string> initialPath,
                       std::optional<std::string> fixedFolder, SettingsStore& defaults, PathAction onReveal,
                       PathAction onOpenInPane, QObject* parent = nullptr);
    // A scan still running is cancelled: its end could no longer change anything.
    ~DiskUsageViewModel() override;

    // ---- State
    const std::vector<DiskVolume>& volumes() const { return volumes_; }
    const std::vector<std::string>& recentFolders() const { return recentFolders_; }
    const std::optional<DiskUsageTarget>& target() const { return target_; }
    // The scan header's picker writes it; a new target is logged, and never starts a scan.
    void setTarget(std::optional<DiskUsageTarget> target);
    const Phase& phase() const { return phase_; }
    const std::optional<ScanProgress>& progress() const { return progress_; }
    const ScanResult* result() const { return result_.get(); }
    const SnapshotDiff* diff() const { return diff_.get(); }
    FullDiskAccess::Status fdaStatus() const { return fdaStatus_; }
    DiskUsageDataSource& dataSource() const { return *dataSource_; }

    // ---- Derived values
    bool isScanning() const { return phase_.kind == Phase::Kind::scanning; }
    std::optional<DiskVolume> selectedVolume() const;
    bool targetNeedsFullDiskAccess() const;
    // The held result was made for the current target.
    bool canRescan() const;
    bool isFolderFixed() const { return fixedFolder_.has_value(); }
    const DiskTree* tree() const { return result_ ? result_->tree.get() : nullptr; }
    // The denominator of every share; 1 without a result.
    std::int64_t usedBytes() const;
    // A hundredth of the used bytes; 0 without a result.
    std::int64_t noiseThreshold() const;
    // "~", "~/rest", else the last component.
    static std::string fixedFolderLabel(const std::string& path, const std::string& home);

    // ---- Volumes and targets. `done` runs on the UI thread once the operation has finished.
    void loadVolumes(std::function<void()> done = {});
    // After a mount or unmount: the new list, and a volume target that vanished moves to the default.
    void volumesChanged(std::function<void()> done = {});
    // Asks the privacy gate again; a scan it refused starts once access is granted.
    void reprobeFullDiskAccess();
    // Targets the volume that holds the path; never scans.
    void selectContaining(const std::string& path, std::function<void()> done = {});
    // Targets the folder and puts it first in the recent folders; never scans.
    void chooseFolder(const std::string& path);
    // Targets the path (its volume when it is a mount point) and scans it unless the result is its.
    void show(const std::string& path, std::function<void()> done = {});
    // One "UI action" event with `action` beside the parameters.
    void log(const std::string& action, std::map<std::string, std::string> parameters = {}) const;

    // ---- Scans
    void startScan(bool partial);
    void cancelScan();
    // `done` runs once the current scan has ended (after its snapshot was saved); at once without one.
    void waitForScan(std::function<void()> done);
    // A scan task is held and has not ended yet.
    bool scanTaskRunning() const;

    // ---- Outline
    const OutlineRowList& rows() const { return rows_; }
    const std::unordered_set<RowID>& expanded() const { return expanded_; }
    const std::optional<RowID>& highlighted() const { return highlighted_; }
    const std::optional<RowID>& selection() const { return selection_; }
    const std::optional<ScrollRequest>& scrollRequest() const { return scrollRequest_; }
    OutlineSortKey sortKey() const { return sortKey_; }
    bool sortAscending() const { return sortAscending_; }
    bool noiseFoldingEnabled() const { return noiseFoldingEnabled_; }
    // Stored in the settings; relays out the treemap and rebuilds the rows.
    void setNoiseFoldingEnabled(bool enabled);

    void rebuildRows();
    void setSort(OutlineSortKey key);
    void toggleExpanded(RowID id);
    bool isExpanded(RowID id) const { return expanded_.contains(id); }
    void select(std::optional<RowID> id);
    std::unordered_set<RowID> ensureVisible(RowID id, bool expandTarget);
    std::string describe(RowID id) const;
    std::optional<std::string> path(RowID id) const;
    std::optional<std::int64_t> delta(NodeID node) const;
    std::vector<NodeID> sortedChildren(NodeID node) const;

    // ---- Focus, segments and row actions
    const std::vector<CategorySegment>& segments() const { return segments_; }
    const std::optional<FocusAction>& lastFocus() const { return lastFocus_; }
    std::optional<FileCategory> focusedCategory() const;
    void clickSegment(FileCategory category);
    void clickTile(RowID id);
    void revealPath(const std::string& path);
    void reveal(RowID id);
    void openInPane(RowID id);
    // The path as text (invalid UTF-8 shown replaced) and as a file URL of its exact bytes.
    void copyPath(RowID id);

    // ---- Treemap
    // Laid out again only when the size or the folding changes, or a new result arrives.
    const std::vector<TreemapTileModel>& treemapTiles(double width, double height);
    std::optional<RowID> highlightedTile(const std::unordered_set<RowID>& ids) const;

signals:
    void volumeListChanged();
    void recentFoldersChanged();
    void targetChanged();
    void phaseChanged();
    void progressChanged();
    void resultChanged();
    void diffChanged();
    void fdaStatusChanged();
    void rowsAboutToChange(const sorvel::diskusage::OutlineRowChange& change);
    void rowsChanged(const sorvel::diskusage::OutlineRowChange& change);
    void highlightChanged();
    void selectionChanged();
    void scrollRequestChanged();
    void sortChanged();
    void noiseFoldingChanged();
    void segmentsChanged();
    void focusChanged();
    // The tiles must be asked for again (a new result or folding).
    void tilesChanged();

private:
    struct ScanRun;
    struct FinishedScan;

    OutlineRows::Inputs outlineInputs() const;
    TreemapTiles::Inputs treemapInputs() const;
    std::optional<DiskUsageTarget> defaultVolumeTarget() const;
    void storeVolumes(std::vector<DiskVolume> volumes);
    void setPhase(Phase phase);
    void setProgress(std::optional<ScanProgress> progress);
    void setHighlighted(std::optional<RowID> id);
    void setSelection(std::optional<RowID> id);
    void setLastFocus(std::optional<FocusAction> focus);
    void assignRows(OutlineRowList rows);
    void continueScan(const ScanPlan& plan);
    void drainProgress(const std::shared_ptr<ScanRun>& run);
    void finishScan(const std::shared_ptr<ScanRun>& run, const std::shared_ptr<FinishedScan>& finished);
    void scanFailed(const std::shared_ptr<ScanRun>& run, const std::exception_ptr& error);
    void endRun(const std::shared_ptr<ScanRun>& run);
    void highlightAndScroll(RowID id);
    // The row's path, logged as `action` when it has one.
    std::optional<std::string> loggedPath(RowID id, const std::string& action) const;
    void applyFocus(FocusKey key, RowID target);
    void undoFocus(const FocusAction& action);
    bool current(RowID id) const { return OutlineRows::belongs(id, result_.get()); }

    std::shared_ptr<DiskUsageDataSource> dataSource_;
    SettingsStore& defaults_;
    PathAction onReveal_;
    PathAction onOpenInPane_;
    std::optional<std::string> fixedFolder_;

    std::vector<DiskVolume> volumes_;
    std::vector<std::string> recentFolders_;
    std::optional<DiskUsageTarget> target_;
    Phase phase_;
    std::optional<ScanProgress> progress_;
    std::shared_ptr<const ScanResult> result_;
    std::shared_ptr<const SnapshotDiff> diff_;
    FullDiskAccess::Status fdaStatus_ = FullDiskAccess::Status::undetermined;

    OutlineRowList rows_;
    std::unordered_set<RowID> expanded_;
    std::optional<RowID> highlighted_;
    std::optional<RowID> selection_;
    std::optional<ScrollRequest> scrollRequest_;
    int scrollToken_ = 0;
    OutlineSortKey sortKey_ = OutlineSortKey::size;
    bool sortAscending_ = false;
    bool noiseFoldingEnabled_ = true;

    std::vector<CategorySegment> segments_;
    std::optional<FocusAction> lastFocus_;

    struct TreemapCache {
        double width = 0;
        double height = 0;
        std::vector<TreemapTileModel> tiles;
    };
    std::optional<TreemapCache> treemapCache_;
    std::vector<TreemapTileModel> noTiles_;

    // The scan a cancel stops and waitForScan waits for; cleared by cancelScan.
    std::shared_ptr<ScanRun> scanTask_;
    // The newest scan started: every older one is superseded, and its end changes nothing.
    std::shared_ptr<ScanRun> latestRun_;
    // Bumped by every start and cancel, so a plan that arrives after either is dropped.
    std::uint64_t planGeneration_ = 0;
};

} // namespace sorvel::diskusage
