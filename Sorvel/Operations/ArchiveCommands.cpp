// Compress and extract as records without a kind: the transfers window never lists them, and their
// failures end in a banner. The archive tools run on the record's task, which cancelling ends.
#include "Sorvel/Operations/ArchiveCommands.h"

#include <filesystem>

#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/OperationTask.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Archives/ArchiveService.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::app {

namespace CS = CommandSupport;
using core::UndoRecord;

namespace {

// The path without "." and ".." steps or a trailing "/", as the panes name the item.
FileLocation standardised(const std::string& path)
{
    auto text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return FileLocation::local(text);
}

TransferProgress startingProgress(std::int64_t items)
{
    TransferProgress progress;
    progress.phase = TransferPhase::transferring;
    progress.strategy = TransferStrategyKind::local;
    progress.itemsTotal = items;
    return progress;
}

// The success of either command: the record names what was made, the step can be undone, and the
// folder shows it selected.
void archiveMade(OperationCenter& center, OperationRecord& record, ActionToken& token,
                 const std::pair<std::string, std::string>& logged, const UndoRecord& undo,
                 const QString& undoName, UndoChain* undoChain, const std::string& folder,
                 const FileLocation& made)
{
    center.succeed(record, QString::fromStdString(made.name()), {});
    token.succeed({logged});
    center.registerUndo(undo, undoName, undoChain);
    center.notifyChanged({standardised(folder)}, {made});
}

} // namespace

void ArchiveCommands::compress(std::vector<FileItem> items, UndoChain* undoChain)
{
    std::vector<std::string> paths;
    for (const auto& item : FileLocation::outermost(items, &FileItem::location)) {
        if (auto path = CS::localFilePath(item.location)) {
            paths.push_back(*path);
        }
    }
    if (paths.empty()) {
        return;
    }
    const auto folder = RemotePath::parent(paths.front());
    auto* record =
        new OperationRecord(L("Compressing %d items", Count{static_cast<std::int64_t>(paths.size())}), std::nullopt);
    center_.insert(record);
    auto token = SorvelLogger::shared().begin("compress", LogCategory::fileOps,
                                              {{"count", std::to_string(paths.size())}, {"dir", folder}});
    const auto start = startingProgress(static_cast<std::int64_t>(paths.size()));
    record->update(start);
    auto progress = center_.progressHandler(*record);
    record->setTask(OperationTask::start<std::string>(
        record,
        [paths, folder, start, progress] {
            // Counted in thousandths, the finest step a fraction is shown in.
            return core::ArchiveService::compress(paths, folder, [start, progress](double fraction) {
                auto p = start;
                p.bytesTotal = 1000;
                p.bytesDone = static_cast<std::int64_t>(fraction * 1000);
                progress(p);
            });
        },
        [this, record, token, folder, first = paths.front(),
         chain = QPointer<UndoChain>(undoChain)](Outcome<std::string> outcome) {
            if (outcome.error()) {
                center_.finish(*record, outcome.error(), *token, L("Compression failed"), first,
                               TransferIssue::Operation::compress, std::nullopt, nullptr);
                return;
            }
            const auto archive = standardised(outcome.value());
            archiveMade(center_, *record, *token, {"archive", outcome.value()}, UndoRecord::archived(archive),
                        L("Compress"), chain.data(), folder, archive);
        }));
}

void ArchiveCommands::extract(const FileItem& archive, UndoChain* undoChain)
{
    const auto path = CS::localFilePath(archive.location);
    if (!path) {
        return;
    }
    const auto folder = RemotePath::parent(*path);
    auto* record = new OperationRecord(L("Extracting \u201c%@\u201d", archive.name), std::nullopt);
    center_.insert(record);
    auto token = SorvelLogger::shared().begin("extract", LogCategory::fileOps, {{"archive", *path}});
    record->update(startingProgress(1));
    record->setTask(OperationTask::start<std::string>(
        record, [path = *path, folder] { return core::ArchiveService::extract(path, folder); },
        [this, record, token, folder, path = *path,
         chain = QPointer<UndoChain>(undoChain)](Outcome<std::string> outcome) {
            if (outcome.error()) {
                center_.finish(*record, outcome.error(), *token, L("Extraction failed"), path,
                               TransferIssue::Operation::extract, std::nullopt, nullptr);
                return;
            }
            const auto output = standardised(outcome.value());
            archiveMade(center_, *record, *token, {"output", outcome.value()}, UndoRecord::copied({output}),
                        L("Extract"), chain.data(), folder, output);
        }));
}

} // namespace sorvel::app
