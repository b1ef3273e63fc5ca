#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"

#include <algorithm>
#include <limits>
#include <stop_token>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelDiskUsage/Presentation/CategoryFocus.h"
#include "SorvelDiskUsage/Presentation/NoiseFolding.h"
#include "SorvelDiskUsage/Scan/ScanError.h"
#include "SorvelDiskUsage/Scan/ScanPlanner.h"
#include "SorvelDiskUsage/Support/PathText.h"
#include "SorvelDiskUsageUI/Model/MainThread.h"
#include "SorvelDiskUsageUI/Model/ProgressChannel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::diskusage {

namespace {

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

// What a failure says to the user: the scanner's own text, else the error's message.
std::string errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ScanError& scanError) {
        return scanError.errorDescription();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "?";
    }
}

} // namespace

// One scan: its cancellation, its progress road and who waits for its end. Shared by the model and the
// scan's worker; `ended` and `waiters` are touched on the UI thread only.
struct DiskUsageViewModel::ScanRun {
    std::stop_source stop;
    std::shared_ptr<ProgressChannel> channel;
    bool ended = false;
    std::vector<std::function<void()>> waiters;
};

// What a scan's worker hands back: the result, its snapshot and the growth since the previous one,
// all computed off the UI thread.
struct DiskUsageViewModel::FinishedScan {
    std::shared_ptr<const ScanResult> result;
    DiskSnapshot snapshot;
    std::shared_ptr<const SnapshotDiff> diff;
    bool hadPrevious = false;
};

std::string DiskUsageViewModel::Phase::description() const
{
    switch (kind) {
    case Kind::failed:
        return "failed(" + message + ")";
    case Kind::idle:
        return "idle";
    case Kind::loadingVolumes:
        return "loadingVolumes";
    case Kind::needsFullDiskAccess:
        return "needsFullDiskAccess";
    case Kind::scanning:
        return "scanning";
    case Kind::done:
        return "done";
    }
    return "idle";
}

DiskUsageViewModel::DiskUsageViewModel(std::shared_ptr<DiskUsageDataSource> dataSource,
                                       std::optional<std::string> initialPath, std::optional<std::string> fixedFolder,
                                       SettingsStore& defaults, PathAction onReveal, PathAction onOpenInPane,
                                       QObject* parent)
    : QObject(parent), dataSource_(std::move(dataSource)), defaults_(defaults), onReveal_(std::move(onReveal)),
      onOpenInPane_(std::move(onOpenInPane))
{
    SettingsKey::registerDefaults(defaults_);
    if (fixedFolder) {
        fixedFolder_ = ScanPlanner::standardize(*fixedFolder);
    }
    noiseFoldingEnabled_ = defaults_.boolValue(SettingsKey::diskUsageNoiseThreshold);
    if (fixedFolder_) {
        recentFolders_ = {*fixedFolder_};
        setTarget(DiskUsageTarget::folder(*fixedFolder_));
    } else if (initialPath) {
        const std::string p = ScanPlanner::standardize(*initialPath);
        recentFolders_ = {p};
        setTarget(DiskUsageTarget::folder(p));
    }
}

DiskUsageViewModel::~DiskUsageViewModel()
{
    if (latestRun_) {
        latestRun_->stop.request_stop();
    }
}

// ---- State

void DiskUsageViewModel::setTarget(std::optional<DiskUsageTarget> target)
{
    if (target == target_) {
        return;
    }
    target_ = std::move(target);
    if (target_) {
        log("targetChange", {{"target", target_->logText()}});
    }
    emit targetChanged();
}

namespace {

// Stores the value when it differs from the member's; whether it did.
template <typename T> bool replaced(T& member, T value)
{
    if (value == member) {
        return false;
    }
    member = std::move(value);
    return true;
}

} // namespace

void DiskUsageViewModel::setPhase(Phase phase)
{
    if (replaced(phase_, std::move(phase))) {
        emit phaseChanged();
    }
}

void DiskUsageViewModel::setProgress(std::optional<ScanProgress> progress)
{
    if (replaced(progress_, std::move(progress))) {
        emit progressChanged();
    }
}

void DiskUsageViewModel::setHighlighted(std::optional<RowID> id)
{
    if (replaced(highlighted_, id)) {
        emit highlightChanged();
    }
}

void DiskUsageViewModel::setSelection(std::optional<RowID> id)
{
    if (replaced(selection_, id)) {
        emit selectionChanged();
    }
}

void DiskUsageViewModel::setLastFocus(std::optional<FocusAction> focus)
{
    if (replaced(lastFocus_, std::move(focus))) {
        emit focusChanged();
    }
}

void DiskUsageViewModel::storeVolumes(std::vector<DiskVolume> volumes)
{
    if (replaced(volumes_, std::move(volumes))) {
        emit volumeListChanged();
    }
}

// ---- Derived values

std::optional<DiskVolume> DiskUsageViewModel::selectedVolume() const
{
    if (!target_ || !target_->isVolume()) {
        return std::nullopt;
    }
    for (const auto& volume : volumes_) {
        if (volume.id == target_->value) {
            return volume;
        }
    }
    return std::nullopt;
}

bool DiskUsageViewModel::targetNeedsFullDiskAccess() const
{
    if (!target_) {
        return false;
    }
    if (target_->isFolder()) {
        return !fixedFolder_ && FullDiskAccess::isTCCProtectedLocation(target_->value);
    }
    auto volume = selectedVolume();
    return volume && volume->kind == DiskVolume::Kind::bootContainer;
}

bool DiskUsageViewModel::canRescan() const
{
    if (!result_ || !target_) {
        return false;
    }
    const ScanPlan& plan = result_->plan;
    if (target_->isFolder()) {
        return plan.kind == ScanPlan::Kind::folder && plan.rootPath == ScanPlanner::standardize(target_->value);
    }
    auto volume = selectedVolume();
    return plan.kind == ScanPlan::Kind::volume && volume && volume->snapshotKey == plan.scope.snapshotKey;
}

std::int64_t DiskUsageViewModel::usedBytes() const
{
    return result_ ? result_->usedForPercentages() : 1;
}

std::int64_t DiskUsageViewModel::noiseThreshold() const
{
    return result_ ? NoiseFolding::threshold(result_->usedForPercentages(), 0.01) : 0;
}

std::string DiskUsageViewModel::fixedFolderLabel(const std::string& path, const std::string& home)
{
    if (path == home) {
        return "~";
    }
    const std::string prefix = home.ends_with('/') ? home : home + "/";
    if (path.starts_with(prefix)) {
        return "~/" + path.substr(prefix.size());
    }
    return std::string(PathText::lastComponent(path));
}

// ---- Volumes and targets

std::optional<DiskUsageTarget> DiskUsageViewModel::defaultVolumeTarget() const
{
    if (volumes_.empty()) {
        return std::nullopt;
    }
    auto boot = std::find_if(volumes_.begin(), volumes_.end(),
                             [](const DiskVolume& volume) { return volume.kind == DiskVolume::Kind::bootContainer; });
    return DiskUsageTarget::volume(boot != volumes_.end() ? boot->id : volumes_.front().id);
}

void DiskUsageViewModel::loadVolumes(std::function<void()> done)
{
    if (phase_.kind == Phase::Kind::idle) {
        setPhase(Phase::of(Phase::Kind::loadingVolumes));
    }
    auto source = dataSource_;
    runOffMain(this, [source] { return source->volumes(); },
               [this, done = std::move(done)](WorkOutcome<std::vector<DiskVolume>> outcome) {
                   storeVolumes(outcome.value.value_or(std::vector<DiskVolume>{}));
                   if (!target_ && !fixedFolder_) {
                       setTarget(defaultVolumeTarget());
                   }
                   if (phase_.kind == Phase::Kind::loadingVolumes) {
                       setPhase(Phase::of(Phase::Kind::idle));
                   }
                   log("volumesLoaded", {{"count", std::to_string(volumes_.size())}});
                   if (done) {
                       done();
                   }
               });
}

void DiskUsageViewModel::volumesChanged(std::function<void()> done)
{
    auto source = dataSource_;
    runOffMain(this, [source] { return source->volumes(); },
               [this, done = std::move(done)](WorkOutcome<std::vector<DiskVolume>> outcome) {
                   storeVolumes(outcome.value.value_or(std::vector<DiskVolume>{}));
                   if (!fixedFolder_ && target_ && target_->isVolume() && !volumes_.empty() && !selectedVolume()) {
                       setTarget(defaultVolumeTarget());
                   }
                   log("volumesChanged", {{"count", std::to_string(volumes_.size())}});
                   if (done) {
                       done();
                   }
               });
}

void DiskUsageViewModel::reprobeFullDiskAccess()
{
    const auto before = fdaStatus_;
    const auto after = dataSource_->fullDiskAccess();
    if (after != fdaStatus_) {
        fdaStatus_ = after;
        emit fdaStatusChanged();
    }
    Log::info(LogCategory::tcc, "Full Disk Access re-probed",
              LogParams{{"before", std::string(FullDiskAccess::rawValue(before))},
                        {"after", std::string(FullDiskAccess::rawValue(after))},
                        {"phase", phase_.description()}});
    if (phase_.kind == Phase::Kind::needsFullDiskAccess && fdaStatus_ == FullDiskAccess::Status::granted) {
        startScan(false);
    }
}

void DiskUsageViewModel::selectContaining(const std::string& path, std::function<void()> done)
{
    if (fixedFolder_) {
        if (done) {
            done();
        }
        return;
    }
    const std::string p = ScanPlanner::standardize(path);
    auto apply = [this, p, done = std::move(done)] {
        const DiskVolume* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& volume : volumes_) {
            std::optional<std::size_t> length;
            for (const auto& member : volume.members) {
                const std::string& mount = member.mountPoint;
                const std::string prefix = mount.ends_with('/') ? mount : mount + "/";
                if (mount == "/" || mount == p || p.starts_with(prefix)) {
                    if (!length || mount.size() > *length) {
                        length = mount.size();
                    }
                }
            }
            if (length && (best == nullptr || *length > bestLength)) {
                best = &volume;
                bestLength = *length;
            }
        }
        if (best != nullptr) {
            setTarget(DiskUsageTarget::volume(best->id));
            log("selectContaining", {{"path", p}});
        }
        if (done) {
            done();
        }
    };
    if (volumes_.empty()) {
        loadVolumes(std::move(apply));
    } else {
        apply();
    }
}

void DiskUsageViewModel::chooseFolder(const std::string& path)
{
    if (fixedFolder_) {
        return;
    }
    const std::string p = ScanPlanner::standardize(path);
    std::vector<std::string> folders = recentFolders_;
    std::erase(folders, p);
    folders.insert(folders.begin(), p);
    if (folders.size() > recentFolderLimit) {
        folders.resize(recentFolderLimit);
    }
    if (folders != recentFolders_) {
        recentFolders_ = std::move(folders);
        emit recentFoldersChanged();
    }
    setTarget(DiskUsageTarget::folder(p));
    log("chooseFolder", {{"path", p}});
}

void DiskUsageViewModel::show(const std::string& path, std::function<void()> done)
{
    const std::string p = ScanPlanner::standardize(path);
    auto apply = [this, p, done = std::move(done)] {
        if (!fixedFolder_) {
            std::optional<std::string> volumeID;
            for (const auto& volume : volumes_) {
                for (const auto& member : volume.members) {
                    if (!volumeID && member.mountPoint == p) {
                        volumeID = volume.id;
                    }
                }
            }
            if (volumeID) {
                setTarget(DiskUsageTarget::volume(*volumeID));
            } else {
                chooseFolder(p);
            }
        }
        log("show", {{"path", p}});
        if (!canRescan() && !isScanning()) {
            startScan(false);
        }
        if (done) {
            done();
        }
    };
    if (volumes_.empty()) {
        loadVolumes(std::move(apply));
    } else {
        apply();
    }
}

void DiskUsageViewModel::log(const std::string& action, std::map<std::string, std::string> parameters) const
{
    parameters["action"] = action;
    Log::info(LogCategory::diskUsage, "UI action", LogParams(parameters.begin(), parameters.end()));
}

// ---- Scans

void DiskUsageViewModel::startScan(bool partial)
{
    if (!target_) {
        return;
    }
    log(canRescan() ? "rescan" : "scan", {{"target", target_->logText()}, {"partial", boolText(partial)}});
    bool partialPlan = false;
    if (targetNeedsFullDiskAccess()) {
        if (!partial) {
            const auto status = dataSource_->fullDiskAccess();
            if (status != fdaStatus_) {
                fdaStatus_ = status;
                emit fdaStatusChanged();
            }
            if (fdaStatus_ != FullDiskAccess::Status::granted) {
                setPhase(Phase::of(Phase::Kind::needsFullDiskAccess));
                log("fullDiskAccessGuideShown", {{"status", std::string(FullDiskAccess::rawValue(fdaStatus_))}});
                return;
            }
        } else {
            partialPlan = fdaStatus_ != FullDiskAccess::Status::granted;
        }
    }
    // Planning reads the file system (and a folder's last snapshot), so it leaves the UI thread; a
    // newer start or a cancel in the meantime drops its answer.
    const std::uint64_t generation = ++planGeneration_;
    auto source = dataSource_;
    runOffMain(
        this, [source, target = *target_, volumes = volumes_, partialPlan] {
            return source->plan(target, volumes, partialPlan);
        },
        [this, generation, target = *target_](WorkOutcome<std::optional<ScanPlan>> outcome) {
            if (generation != planGeneration_) {
                return;
            }
            if (outcome.error) {
                setPhase(Phase::failed(DiskUsageUILocalization::format("error.scanFailed", {errorText(outcome.error)})));
                Log::error(LogCategory::diskUsage, "Scan failed (UI)", std::nullopt, outcome.error);
                return;
            }
            if (!outcome.value || !*outcome.value) {
                setPhase(Phase::failed(DiskUsageUILocalization::string("error.noTarget")));
                log("scanPlanFailed", {{"target", target.logText()}});
                return;
            }
            continueScan(**outcome.value);
        });
}

void DiskUsageViewModel::continueScan(const ScanPlan& plan)
{
    if (scanTask_) {
        scanTask_->stop.request_stop();
    }
    setPhase(Phase::of(Phase::Kind::scanning));
    ScanProgress initial;
    initial.phase = ScanProgress::Phase::preparing;
    initial.isEstimate = plan.scope.isEstimate;
    initial.totalBytes = plan.scope.scannedVolumesUsed;
    initial.currentPath = plan.rootPath;
    setProgress(initial);

    auto run = std::make_shared<ScanRun>();
    latestRun_ = run;
    scanTask_ = run;
    QPointer<DiskUsageViewModel> guard(this);
    std::weak_ptr<ScanRun> weakRun = run;
    run->channel = std::make_shared<ProgressChannel>([guard, weakRun] {
        postToMain([guard, weakRun] {
            if (auto live = weakRun.lock(); guard && live) {
                guard->drainProgress(live);
            }
        });
    });

    submitToPool([guard, source = dataSource_, plan, run] {
        auto previous = source->previousSnapshot(plan.scope.snapshotKey, plan.rootPath);
        std::shared_ptr<FinishedScan> finished;
        std::exception_ptr error;
        try {
            StopTokenScope scope(run->stop.get_token());
            auto channel = run->channel;
            auto result = std::make_shared<const ScanResult>(
                source->scan(plan, [channel](const ScanProgress& report) { channel->push(report); }));
            finished = std::make_shared<FinishedScan>();
            finished->snapshot = DiskSnapshot::make(*result, snapshotMinimumBytes);
            if (previous) {
                finished->diff = std::make_shared<const SnapshotDiff>(*previous, finished->snapshot, growthLimit);
            }
            finished->hadPrevious = previous.has_value();
            finished->result = std::move(result);
        } catch (...) {
            error = std::current_exception();
        }
        postToMain([guard, run, finished, error] {
            if (!guard) {
                return;
            }
            guard->drainProgress(run);
            if (finished) {
                guard->finishScan(run, finished);
            } else {
                guard->scanFailed(run, error);
            }
        });
    });
}

void DiskUsageViewModel::drainProgress(const std::shared_ptr<ScanRun>& run)
{
    for (auto& report : run->channel->take()) {
        if (run == latestRun_ && isScanning()) {
            setProgress(std::move(report));
        }
    }
}

void DiskUsageViewModel::finishScan(const std::shared_ptr<ScanRun>& run,
                                    const std::shared_ptr<FinishedScan>& finished)
{
    if (run != latestRun_) {
        endRun(run);
        return;
    }
    result_ = finished->result;
    emit resultChanged();
    diff_ = finished->diff;
    emit diffChanged();
    expanded_ = {RowID::forNode(result_->tree->root())};
    setHighlighted(std::nullopt);
    setSelection(std::nullopt);
    setLastFocus(std::nullopt);
    treemapCache_.reset();
    emit tilesChanged();
    auto segments = CategorySegments::make(*result_);
    if (segments != segments_) {
        segments_ = std::move(segments);
        emit segmentsChanged();
    }
    setPhase(Phase::of(Phase::Kind::done));
    setProgress(std::nullopt);
    rebuildRows();
    log("scanShown", {{"rows", std::to_string(rows_.size())},
                      {"hasPrevious", boolText(finished->hadPrevious)},
                      {"growers", std::to_string(diff_ ? diff_->topGrowers().size() : 0)}});

    const auto retention = static_cast<int>(
        std::clamp<std::int64_t>(defaults_.integer(SettingsKey::diskUsageSnapshotRetention),
                                 std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    QPointer<DiskUsageViewModel> guard(this);
    submitToPool([guard, run, source = dataSource_, snapshot = finished->snapshot, retention] {
        source->saveSnapshot(snapshot, retention);
        postToMain([guard, run] {
            if (guard) {
                guard->endRun(run);
            }
        });
    });
}

void DiskUsageViewModel::scanFailed(const std::shared_ptr<ScanRun>& run, const std::exception_ptr& error)
{
    if (run != latestRun_) {
        endRun(run);
        return;
    }
    if (isCancellation(error)) {
        if (isScanning()) {
            setPhase(Phase::of(result_ ? Phase::Kind::done : Phase::Kind::idle));
            setProgress(std::nullopt);
        }
    } else {
        setPhase(Phase::failed(DiskUsageUILocalization::format("error.scanFailed", {errorText(error)})));
        Log::error(LogCategory::diskUsage, "Scan failed (UI)", std::nullopt, error);
    }
    endRun(run);
}

void DiskUsageViewModel::endRun(const std::shared_ptr<ScanRun>& run)
{
    run->ended = true;
    auto waiters = std::move(run->waiters);
    for (auto& waiter : waiters) {
        waiter();
    }
}

void DiskUsageViewModel::cancelScan()
{
    ++planGeneration_;
    if (!isScanning()) {
        return;
    }
    log("cancelScan");
    if (scanTask_) {
        scanTask_->stop.request_stop();
        scanTask_.reset();
    }
    setPhase(Phase::of(result_ ? Phase::Kind::done : Phase::Kind::idle));
    setProgress(std::nullopt);
}

bool DiskUsageViewModel::scanTaskRunning() const
{
    return scanTask_ && !scanTask_->ended;
}

void DiskUsageViewModel::waitForScan(std::function<void()> done)
{
    if (!scanTask_ || scanTask_->ended) {
        done();
        return;
    }
    scanTask_->waiters.push_back(std::move(done));
}

// ---- Outline

OutlineRows::Inputs DiskUsageViewModel::outlineInputs() const
{
    OutlineRows::Inputs inputs;
    inputs.result = result_.get();
    inputs.diff = diff_.get();
    inputs.expanded = &expanded_;
    inputs.sortKey = sortKey_;
    inputs.sortAscending = sortAscending_;
    inputs.noiseThreshold = noiseThreshold();
    inputs.noiseFoldingEnabled = noiseFoldingEnabled_;
    return inputs;
}

void DiskUsageViewModel::rebuildRows()
{
    auto rows = OutlineRows::build(outlineInputs());
    rows.keepAlive(result_, diff_);
    assignRows(std::move(rows));
}

void DiskUsageViewModel::assignRows(OutlineRowList rows)
{
    const auto oldCount = static_cast<int>(rows_.size());
    const auto newCount = static_cast<int>(rows.size());
    // Rows of another result or comparison are other rows, whatever their ids.
    const bool comparable = rows_.sameSource(rows);
    int prefix = 0;
    int suffix = 0;
    if (comparable) {
        while (prefix < oldCount && prefix < newCount && rows_.id(prefix) == rows.id(prefix)) {
            ++prefix;
        }
        while (suffix < oldCount - prefix && suffix < newCount - prefix &&
               rows_.id(oldCount - 1 - suffix) == rows.id(newCount - 1 - suffix)) {
            ++suffix;
        }
    }
    OutlineRowChange change;
    change.first = prefix;
    change.removed = oldCount - prefix - suffix;
    change.inserted = newCount - prefix - suffix;
    for (int i = 0; i < prefix; ++i) {
        if (!rows_.sameRow(i, rows, i)) {
            change.updated.push_back(i);
        }
    }
    for (int k = 0; k < suffix; ++k) {
        const int oldIndex = prefix + change.removed + k;
        const int newIndex = prefix + change.inserted + k;
        if (!rows_.sameRow(oldIndex, rows, newIndex)) {
            change.updated.push_back(newIndex);
        }
    }
    if (change.removed == 0 && change.inserted == 0 && change.updated.empty()) {
        rows_ = std::move(rows);
        return;
    }
    emit rowsAboutToChange(change);
    rows_ = std::move(rows);
    emit rowsChanged(change);
}

void DiskUsageViewModel::setNoiseFoldingEnabled(bool enabled)
{
    if (enabled == noiseFoldingEnabled_) {
        return;
    }
    noiseFoldingEnabled_ = enabled;
    defaults_.set(SettingsKey::diskUsageNoiseThreshold, enabled);
    log("noiseFoldingChange", {{"enabled", boolText(enabled)}});
    treemapCache_.reset();
    emit noiseFoldingChanged();
    emit tilesChanged();
    rebuildRows();
}

void DiskUsageViewModel::setSort(OutlineSortKey key)
{
    if (key == sortKey_) {
        sortAscending_ = !sortAscending_;
    } else {
        sortKey_ = key;
        sortAscending_ = key == OutlineSortKey::name;
    }
    log("sortChange", {{"key", std::string(rawValue(sortKey_))}, {"ascending", boolText(sortAscending_)}});
    emit sortChanged();
    rebuildRows();
}

void DiskUsageViewModel::toggleExpanded(RowID id)
{
    if (!current(id)) {
        return;
    }
    if (expanded_.erase(id) > 0) {
        log("collapse", {{"row", describe(id)}});
    } else {
        expanded_.insert(id);
        log("expand", {{"row", describe(id)}});
    }
    rebuildRows();
}

void DiskUsageViewModel::select(std::optional<RowID> id)
{
    if (id == selection_) {
        return;
    }
    if (id && !current(*id)) {
        return;
    }
    setSelection(id);
    setHighlighted(id);
    log("selectRow", {{"row", id ? describe(*id) : std::string("none")}});
}

void DiskUsageViewModel::highlightAndScroll(RowID id)
{
    setHighlighted(id);
    setSelection(id);
    rebuildRows();
    scrollRequest_ = ScrollRequest{id, ++scrollToken_};
    emit scrollRequestChanged();
}

std::unordered_set<RowID> DiskUsageViewModel::ensureVisible(RowID id, bool expandTarget)
{
    return OutlineRows::ensureVisible(id, expandTarget, outlineInputs(), expanded_);
}

std::string DiskUsageViewModel::describe(RowID id) const
{
    return OutlineRows::describe(id, result_.get());
}

std::optional<std::string> DiskUsageViewModel::path(RowID id) const
{
    return OutlineRows::path(id, result_.get());
}

std::optional<std::int64_t> DiskUsageViewModel::delta(NodeID node) const
{
    if (!current(RowID::forNode(node))) {
        return std::nullopt;
    }
    return OutlineRows::delta(node, outlineInputs());
}

std::vector<NodeID> DiskUsageViewModel::sortedChildren(NodeID node) const
{
    if (!current(RowID::forNode(node))) {
        return {};
    }
    return OutlineRows::sortedChildren(node, outlineInputs());
}

// ---- Focus, segments and row actions

std::optional<FileCategory> DiskUsageViewModel::focusedCategory() const
{
    if (lastFocus_ && lastFocus_->key.kind == FocusKey::Kind::category) {
        return lastFocus_->key.category;
    }
    return std::nullopt;
}

void DiskUsageViewModel::clickSegment(FileCategory category)
{
    const std::string name(logName(category));
    log("segmentClick", {{"category", name}});
    if (!result_) {
        return;
    }
    if (lastFocus_ && lastFocus_->key == FocusKey::ofCategory(category)) {
        undoFocus(*lastFocus_);
        return;
    }
    std::optional<NodeID> found;
    if (category != FileCategory::free) {
        found = CategoryFocus::target(category, *result_->tree, std::nullopt, focusDominance);
    }
    if (!found) {
        log("segmentClickNoTarget", {{"category", name}});
        return;
    }
    applyFocus(FocusKey::ofCategory(category), RowID::forNode(*found));
}

void DiskUsageViewModel::clickTile(RowID id)
{
    log("tileClick", {{"tile", describe(id)}});
    if (!result_ || !current(id)) {
        return;
    }
    if (lastFocus_ && lastFocus_->key == FocusKey::ofTile(id)) {
        undoFocus(*lastFocus_);
        return;
    }
    applyFocus(FocusKey::ofTile(id), id);
}

void DiskUsageViewModel::revealPath(const std::string& path)
{
    log("revealPath", {{"path", path}});
    if (!result_) {
        return;
    }
    auto node = result_->tree->node(path);
    if (!node) {
        return;
    }
    const RowID id = RowID::forNode(*node);
    auto added = ensureVisible(id, true);
    setLastFocus(FocusAction{FocusKey::ofTile(id), std::move(added), id});
    highlightAndScroll(id);
}

void DiskUsageViewModel::applyFocus(FocusKey key, RowID target)
{
    auto added = ensureVisible(target, true);
    const auto expandedCount = added.size();
    setLastFocus(FocusAction{key, std::move(added), target});
    highlightAndScroll(target);
    log("focusApplied", {{"target", describe(target)},
                         {"expanded", std::to_string(expandedCount)},
                         {"rows", std::to_string(rows_.size())}});
}

void DiskUsageViewModel::undoFocus(const FocusAction& action)
{
    const FocusAction undone = action;
    for (const auto& id : undone.added) {
        expanded_.erase(id);
    }
    if (highlighted_ == undone.target) {
        setHighlighted(std::nullopt);
    }
    if (selection_ == undone.target) {
        setSelection(std::nullopt);
    }
    setLastFocus(std::nullopt);
    rebuildRows();
    log("focusCollapsed", {{"target", describe(undone.target)},
                           {"collapsed", std::to_string(undone.added.size())},
                           {"rows", std::to_string(rows_.size())}});
}

std::optional<std::string> DiskUsageViewModel::loggedPath(RowID id, const std::string& action) const
{
    auto p = path(id);
    if (p) {
        log(action, {{"path", *p}});
    }
    return p;
}

void DiskUsageViewModel::reveal(RowID id)
{
    if (auto p = loggedPath(id, "revealInFinder"); p && onReveal_) {
        onReveal_(*p);
    }
}

void DiskUsageViewModel::openInPane(RowID id)
{
    if (auto p = loggedPath(id, "openInPane"); p && onOpenInPane_) {
        onOpenInPane_(*p);
    }
}

void DiskUsageViewModel::copyPath(RowID id)
{
    auto p = loggedPath(id, "copyPath");
    if (!p) {
        return;
    }
    // Text cannot carry a name that is not UTF-8; the file URL beside it holds the exact bytes.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(DisplayText::lossyUTF8(*p)));
    data->setData(QStringLiteral("text/uri-list"),
                  QByteArray::fromStdString(*FileLocation::local(*p).fileURL() + "\r\n"));
    QGuiApplication::clipboard()->setMimeData(data);
}

// ---- Treemap

TreemapTiles::Inputs DiskUsageViewModel::treemapInputs() const
{
    return {result_.get(), noiseThreshold(), noiseFoldingEnabled_};
}

const std::vector<TreemapTileModel>& DiskUsageViewModel::treemapTiles(double width, double height)
{
    if (treemapCache_ && treemapCache_->width == width && treemapCache_->height == height) {
        return treemapCache_->tiles;
    }
    if (!result_ || !(width > 4) || !(height > 4)) {
        return noTiles_;
    }
    treemapCache_ = TreemapCache{width, height, TreemapTiles::layout(treemapInputs(), width, height)};
    return treemapCache_->tiles;
}

std::optional<RowID> DiskUsageViewModel::highlightedTile(const std::unordered_set<RowID>& ids) const
{
    return TreemapTiles::highlighted(ids, highlighted_, selection_, treemapInputs());
}

} // namespace sorvel::diskusage
