// New folder, rename and batch rename: short engine steps without a record, each ending in one undo
// step and the changed folder, or in a banner. A batch whose new names pass between its items parks
// every item under a hidden temporary name first, recorded in the rename journal until the batch ends.
#include "Sorvel/Operations/OperationCenter.h"

#include <unordered_set>

#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/RenameJournal.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace CS = CommandSupport;
using core::UndoRecord;

namespace {

ErrorBanners* banners()
{
    return operationServices().banners;
}

// The lower case every comparison of the batch uses to find names that pass between its items.
std::string lowerCased(const std::string& name)
{
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
}

std::string temporaryName()
{
    return ".sorvel-rename-" + uuidText(QUuid::createUuid());
}

// What a batch rename did, for its ending on the main thread.
struct BatchOutcome {
    std::vector<UndoRecord> done;
    std::unordered_set<FileLocation> select;
    std::exception_ptr error;
    std::exception_ptr rollbackError;
};

} // namespace

// ---- New folder

void OperationCenter::createFolder(const FileLocation& folder, PaneModel* pane, UndoChain* undoChain,
                                   std::function<void(const FileLocation&)> then)
{
    auto engine = operationServices().engine;
    CS::offMain<core::OperationResult>(
        this, [engine, folder] { return engine->createFolder(folder, ""); },
        [this, folder, pane = QPointer<PaneModel>(pane), chain = QPointer<UndoChain>(undoChain),
         then = std::move(then)](OperationTask::Outcome<core::OperationResult> outcome) {
            if (outcome.error) {
                // The error's own path when it names another place than the folder, else where the
                // folder was to be made.
                auto location = folder.appending(core::FileOperationEngine::defaultFolderName());
                const auto identity = TransferIssue::identity(outcome.error);
                if (identity.path && *identity.path != folder.path()) {
                    location = folder.isRemote() ? folder.withPath(*identity.path)
                                                 : FileLocation::local(*identity.path);
                }
                if (auto* b = banners()) {
                    b->report(outcome.error, L("Cannot create the folder"),
                              TransferIssue::Operation::newFolder, location, std::nullopt,
                              TransferIssue::Stage::createFolder, std::nullopt);
                }
                return;
            }
            const auto& result = *outcome.value;
            if (result.undo) {
                registerUndo(*result.undo, L("New Folder"), chain.data());
            }
            if (result.createdLocations.empty()) {
                return;
            }
            const auto made = result.createdLocations.front();
            if (pane) {
                pane->select({made});
            }
            notifyChanged({folder}, {made});
            if (then) {
                then(made);
            }
        });
}

// ---- Rename of one item

void OperationCenter::rename(const FileItem& item, const std::string& newName, UndoChain* undoChain)
{
    // Byte for byte: a change of letter case or of Unicode composition is a rename.
    if (newName.empty() || newName == item.name) {
        return;
    }
    auto engine = operationServices().engine;
    const auto parent = item.location.parent();
    const std::vector<FileLocation> folders =
        parent ? std::vector<FileLocation>{*parent} : std::vector<FileLocation>{};
    CS::offMain<core::OperationResult>(
        this, [engine, item, newName] { return engine->rename(item, newName); },
        [this, item, newName, parent, folders,
         chain = QPointer<UndoChain>(undoChain)](OperationTask::Outcome<core::OperationResult> outcome) {
            if (outcome.error) {
                if (auto* b = banners()) {
                    b->report(outcome.error, L("Cannot rename \u201c%@\u201d", item.name),
                              TransferIssue::Operation::rename, item.location,
                              parent ? std::optional(parent->appending(newName)) : std::nullopt,
                              TransferIssue::Stage::rename, std::nullopt);
                }
                notifyChanged(folders, {});
                return;
            }
            const auto& result = *outcome.value;
            if (result.undo) {
                registerUndo(*result.undo, L("Rename"), chain.data());
            }
            notifyChanged(folders, {result.createdLocations.begin(), result.createdLocations.end()});
        });
}

// ---- Batch rename

void OperationCenter::renameMany(std::vector<FileItem> items, std::vector<std::string> names,
                                 UndoChain* undoChain)
{
    struct Pair {
        FileItem item;
        std::string target;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < items.size() && i < names.size(); ++i) {
        if (names[i] != items[i].name) {
            pairs.push_back({items[i], names[i]});
        }
    }
    if (pairs.empty()) {
        return;
    }
    const auto folder = pairs.front().item.location.parent();
    if (!folder) {
        return;
    }
    auto engine = operationServices().engine;
    auto resolveProvider = operationServices().resolveProvider;
    const auto count = static_cast<std::int64_t>(pairs.size());

    auto work = [engine, resolveProvider, pairs]() mutable {
        BatchOutcome outcome;
        std::unordered_set<std::string> current;
        for (const auto& pair : pairs) {
            current.insert(lowerCased(pair.item.name));
        }
        bool twoPhase = false;
        for (const auto& pair : pairs) {
            twoPhase = twoPhase || current.contains(lowerCased(pair.target));
        }
        const auto batch = QUuid::createUuid();
        std::vector<RenameJournal::Entry> hidden;
        try {
            if (twoPhase) {
                for (const auto& pair : pairs) {
                    hidden.push_back({batch, pair.item.location.parent().value_or(FileLocation()),
                                      temporaryName(), pair.item.name});
                }
                // Written before the first item is hidden: if the program ends between the phases, the
                // next start gives the names back.
                RenameJournal::shared().add(hidden);
                for (std::size_t i = 0; i < pairs.size(); ++i) {
                    auto result = engine->rename(pairs[i].item, hidden[i].temporary);
                    if (result.undo) {
                        outcome.done.push_back(*result.undo);
                    }
                    if (!result.createdLocations.empty()) {
                        pairs[i].item.location = result.createdLocations.front();
                        pairs[i].item.name = hidden[i].temporary;
                    }
                }
            }
            for (const auto& pair : pairs) {
                auto result = engine->rename(pair.item, pair.target);
                if (result.undo) {
                    outcome.done.push_back(*result.undo);
                }
                outcome.select.insert(result.createdLocations.begin(), result.createdLocations.end());
            }
        } catch (...) {
            outcome.error = std::current_exception();
            if (!outcome.done.empty()) {
                try {
                    engine->undo(UndoRecord::composite(outcome.done));
                } catch (...) {
                    outcome.rollbackError = std::current_exception();
                }
            }
        }
        if (!hidden.empty()) {
            // Only an item left under its hidden name stays in the journal.
            std::vector<RenameJournal::Entry> stillHidden;
            if (outcome.rollbackError) {
                for (const auto& entry : hidden) {
                    try {
                        if (resolveProvider(entry.folder)->exists(entry.folder.appending(entry.temporary))) {
                            stillHidden.push_back(entry);
                        }
                    } catch (...) {
                        stillHidden.push_back(entry);
                    }
                }
            }
            RenameJournal::shared().finish(batch, stillHidden);
        }
        return outcome;
    };

    CS::offMain<BatchOutcome>(
        this, std::move(work),
        [this, folder = *folder, count,
         chain = QPointer<UndoChain>(undoChain)](OperationTask::Outcome<BatchOutcome> result) {
            const auto& outcome = *result.value;
            if (!outcome.error) {
                Log::info(LogCategory::fileOps, "Items renamed",
                          LogParams{{"count", std::to_string(count)}, {"folder", folder.path()}});
                if (!outcome.done.empty()) {
                    registerUndo(UndoRecord::composite(outcome.done), L("Rename"), chain.data());
                }
                notifyChanged({folder}, outcome.select);
                return;
            }
            if (auto* b = banners()) {
                b->report(outcome.error, L("Cannot rename %d items", count), TransferIssue::Operation::rename,
                          folder, std::nullopt, TransferIssue::Stage::rename, std::nullopt);
            }
            if (outcome.rollbackError) {
                Log::warning(LogCategory::fileOps, "Batch rename not rolled back",
                             LogParams{{"folder", folder.path()}}, outcome.rollbackError);
                // What was renamed can still be undone by hand.
                registerUndo(UndoRecord::composite(outcome.done), L("Rename"), chain.data());
            }
            notifyChanged({folder}, {});
        });
}

// ---- Start-up

void OperationCenter::recoverInterruptedRenames()
{
    auto engine = operationServices().engine;
    auto resolveProvider = operationServices().resolveProvider;
    CS::offMain<RenameJournal::Recovery>(
        this, [engine, resolveProvider] { return RenameJournal::shared().recover(*engine, resolveProvider); },
        [](OperationTask::Outcome<RenameJournal::Recovery> outcome) {
            if (outcome.error) {
                Log::warning(LogCategory::fileOps, "Interrupted renames not looked at", std::nullopt,
                             outcome.error);
                return;
            }
            const auto& recovery = *outcome.value;
            if (recovery.restored.empty() && recovery.keptHidden.empty() && recovery.deferred.empty()) {
                return;
            }
            Log::notice(LogCategory::fileOps, "Interrupted renames undone",
                        LogParams{{"restored", std::to_string(recovery.restored.size())},
                                  {"keptHidden", std::to_string(recovery.keptHidden.size())},
                                  {"deferred", std::to_string(recovery.deferred.size())}});
            for (const auto& entry : recovery.keptHidden) {
                Banner banner;
                banner.kind = Banner::Kind::warning;
                banner.title = L("\u201c%@\u201d could not get its name back", entry.original);
                banner.message =
                    L("A rename was interrupted when the program ended. The item is called \u201c%@\u201d "
                      "in \u201c%@\u201d now, because another item there is named \u201c%@\u201d.",
                      entry.temporary, entry.folder.name(), entry.original);
                Log::info(LogCategory::ui, "Notice shown to user",
                          LogParams{{"title", banner.title.toStdString()}});
                if (auto* b = banners()) {
                    b->push(banner);
                }
            }
        });
}

} // namespace sorvel::app
