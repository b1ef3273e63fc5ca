// Drag data, the copies that receivers ask for, and the end of drags.
#include "Sorvel/FileList/DragOutCoordinator.h"

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "Sorvel/FileList/DragOutSource.h"
#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

std::string operationText(DragOperation operation)
{
    switch (operation) {
    case DragOperation::none:
        return "none";
    case DragOperation::copy:
        return "copy";
    case DragOperation::move:
        return "move";
    case DragOperation::generic:
        return "generic";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a new one.
    return "none";
}

} // namespace

std::unique_ptr<QMimeData> DragWriter::mimeData(const std::vector<FileItem>& items)
{
    std::vector<FileLocation> locations;
    locations.reserve(items.size());
    for (const auto& item : items) {
        locations.push_back(item.location);
    }
    auto data = std::make_unique<QMimeData>();
    // Without file promises the file URLs are how every other program takes local items, so they are
    // always there; the setting that would leave them out has nothing to switch here.
    FilePasteboard::write(locations, *data, true);
    // The offer carries one item at most. Two server items, or a single local one, give nullopt;
    // prepare is called in those cases as well.
    const bool oneServerItem = items.size() == 1 && items.front().location.isRemote();
    DragOutSource::shared().prepare(*data, oneServerItem ? std::optional(items.front()) : std::nullopt);
    return data;
}

// The requests into one folder that wait to be copied together.
struct DragOutCoordinator::Batch {
    std::vector<Entry> entries;
    // Owned by the coordinator's context; it goes after the flush it started has returned.
    QTimer* timer = nullptr;
};

DragOutCoordinator& DragOutCoordinator::shared()
{
    static DragOutCoordinator coordinator;
    return coordinator;
}

// The context owns the batch timers and is the receiver of the callbacks that capture `this`, so
// none of them can fire once it is destroyed.
DragOutCoordinator::DragOutCoordinator() : context_(std::make_unique<QObject>()) {}

// Defined here because destroying the map needs the complete Batch type.
DragOutCoordinator::~DragOutCoordinator() = default;

void DragOutCoordinator::enqueue(const FileItem& item, const std::string& path, std::function<void(bool)> completion)
{
    // dragEnded compares this stamp with the start of the drag to tell who did the copying.
    lastPromiseAt = Clock::now();
    auto folder = RemotePath::parent(path);
    Log::info(LogCategory::transfer, "Drag-out promise",
              LogParams{{"source", item.location.isApplications() ? "/Applications" : item.location.path()},
                        {"destination", path}});
    // The first request into a folder finds a null entry here and fills it; later ones reuse its
    // timer.
    auto& batch = batches_[folder];
    if (!batch) {
        batch = std::make_unique<Batch>();
        batch->timer = new QTimer(context_.get());
        batch->timer->setSingleShot(true);
        QObject::connect(batch->timer, &QTimer::timeout, context_.get(), [this, folder] { flush(folder); });
    }
    batch->entries.push_back(Entry{item, path, std::move(completion)});
    // Starting a running timer restarts it. Requests at 0, 150 and 300 ms move the deadline from
    // 200 to 350 to 500 ms, and a single copy then takes all three.
    batch->timer->start(batchDelay);
}

std::vector<std::string> DragOutCoordinator::pendingFolders() const
{
    std::vector<std::string> folders;
    for (const auto& [folder, batch] : batches_) {
        folders.push_back(folder);
    }
    return folders;
}

void DragOutCoordinator::flush(const std::string& folder)
{
    auto found = batches_.find(folder);
    if (found == batches_.end()) {
        return;
    }
    // Moved out first, because erasing the map entry destroys the batch.
    auto entries = std::move(found->second->entries);
    // Deletion must be deferred: this runs inside the timer's own timeout signal, and `folder`
    // refers to the copy held by the connected lambda, which would vanish with the timer while it
    // is still used below.
    found->second->timer->deleteLater();
    // Erased before the copy starts, so a request that arrives from now on opens a new batch.
    batches_.erase(found);
    if (entries.empty()) {
        return;
    }
    std::vector<FileItem> items;
    std::unordered_map<FileLocation, std::string> names;
    for (const auto& entry : entries) {
        items.push_back(entry.item);
        auto name = RemotePath::lastComponent(entry.path);
        // Only names that differ are passed on: an item "a.txt" requested as "a (1).txt" gets an
        // entry, one requested as "a.txt" gets none.
        if (name != entry.item.name) {
            names.emplace(entry.item.location, name);
        }
    }
    Log::info(LogCategory::transfer, "Drag-out copy by Sorvel",
              LogParams{{"count", std::to_string(entries.size())}, {"destination", folder}});
    // Shared, so that copies of the callback refer to one list. The completions are moved out only
    // now that items and names have been read from the entries.
    auto completions = std::make_shared<std::vector<std::function<void(bool)>>>();
    for (auto& entry : entries) {
        completions->push_back(std::move(entry.completion));
    }
    OperationCenter::shared().transferWhole(core::FileOperationKind::copy, std::move(items), FileLocation::local(folder),
                                       nullptr, undoChain ? undoChain() : nullptr,
                                       OperationCenter::TransferOrigin::dragOut, std::move(names),
                                       [completions](bool succeeded) {
                                           // The batch has one outcome: each receiver gets the
                                           // same result, whichever item it asked for.
                                           for (const auto& completion : *completions) {
                                               if (completion) {
                                                   completion(succeeded);
                                               }
                                           }
                                       });
}

void DragOutCoordinator::dragEnded(QPoint, DragOperation operation)
{
    // Told of the end in each case, even when no start was stamped.
    DragOutSource::shared().dragEnded();
    if (!dragStartedAt) {
        return;
    }
    auto start = *dragStartedAt;
    // The stamp is used up here, so a second report for the same drag stops at the test above.
    dragStartedAt.reset();
    if (operation == DragOperation::none) {
        Log::info(LogCategory::ui, "Drag ended without a drop");
        return;
    }
    // The stamp may stem from an earlier drag. With a start at 10:00:05, a drop at 10:00:03 is old
    // and ignored, while one at 10:00:07 landed inside the program and needs no drag-out entry.
    if (internalDropAt && *internalDropAt >= start) {
        return;
    }
    // A receiver asks for a direct save only after the drop, so whether the program copied is told a
    // little later. Which program received the drop cannot be told on Linux.
    QTimer::singleShot(1500, context_.get(), [this, start, operation] {
        const bool promised = lastPromiseAt && *lastPromiseAt >= start;
        Log::info(LogCategory::transfer, "Drag-out dropped",
                  LogParams{{"target", "?"},
                            {"operation", operationText(operation)},
                            {"copiedBy", promised ? "Sorvel" : "receiving application"}});
    });
}

} // namespace sorvel::app
