// New folder, rename and batch rename: short engine steps without a record, each ending in one undo
// step and the changed folder, or in a banner. A batch whose new names pass between its items parks
// every item under a hidden temporary name first, recorded in the rename journal until the batch ends.
#include "Sorvel/Operations/NamingCommands.h"

#include <unordered_set>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/RenameJournal.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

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
    return platform::workingName(platform::WorkingKind::renamed);
}

// What a batch rename did, for its ending on the main thread.
struct BatchOutcome {
    std::vector<UndoRecord> done;
    std::unordered_set<FileLocation> select;
    std::exception_ptr error;
    // What going back to the old names after the error did.
    RenameJournal::Recovery rollback;
};

// An item of a batch rename and its new name.
struct RenamePair {
    FileItem item;
    std::string target;
};

// The renames of a batch, off the main thread: written to the journal first, then done directly, or
// through hidden temporary names when a new name is another item's old one; after an error the batch
// goes back to the old names. It catches what it meets, so it always has an outcome.
BatchOutcome renameBatch(const core::FileOperationEngine& engine, const ProviderResolver& resolveProvider,
                         std::vector<RenamePair> pairs)
{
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
    std::vector<RenameJournal::Entry> entries;
    for (const auto& pair : pairs) {
        entries.push_back({batch, pair.item.location.parent().value_or(FileLocation()),
                           twoPhase ? temporaryName() : std::string(), pair.item.name, pair.target,
                           twoPhase ? RenameJournal::Phase::hiding : RenameJournal::Phase::direct});
    }
    auto& journal = RenameJournal::shared();
    try {
        // Written before the first name changes: if the program ends during the batch, the next
        // start brings the folder to one whole state.
        journal.add(entries);
    } catch (...) {
        outcome.error = std::current_exception();
        return outcome;
    }
    try {
        if (twoPhase) {
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                auto result = engine.rename(pairs[i].item, entries[i].temporary);
                if (result.undo) {
                    outcome.done.push_back(*result.undo);
                }
                if (!result.createdLocations.empty()) {
                    pairs[i].item.location = result.createdLocations.front();
                    pairs[i].item.name = entries[i].temporary;
                }
            }
            journal.setPhase(batch, RenameJournal::Phase::naming);
        }
        for (const auto& pair : pairs) {
            auto result = engine.rename(pair.item, pair.target);
            if (result.undo) {
                outcome.done.push_back(*result.undo);
            }
            outcome.select.insert(result.createdLocations.begin(), result.createdLocations.end());
        }
    } catch (...) {
        outcome.error = std::current_exception();
        // Back to the old names by the same steps a start after a crash takes.
        journal.rollBack(batch, engine, resolveProvider, outcome.rollback);
        return outcome;
    }
    journal.finish(batch);
    return outcome;
}

void pushNotice(const QString& title, const QString& message)
{
    Banner banner;
    banner.kind = Banner::Kind::warning;
    banner.title = title;
    banner.message = message;
    Log::info(LogCategory::ui, "Notice shown to user", LogParams{{"title", banner.title.toStdString()}});
    if (auto* b = banners()) {
        b->push(banner);
    }
}

// What the next start could not put right, one notice for each kind of leftover rather than one for
// each of thousands of items.
void reportLeftovers(const RenameJournal::Recovery& recovery)
{
    if (const auto& kept = recovery.keptHidden; kept.size() == 1) {
        pushNotice(L("\u201c%@\u201d could not get its name back", kept[0].original),
                   L("A rename was interrupted when the program ended. The item is called \u201c%@\u201d "
                     "in \u201c%@\u201d now, because another item there is named \u201c%@\u201d.",
                     kept[0].temporary, kept[0].folder.name(), kept[0].original));
    } else if (!kept.empty()) {
        pushNotice(L("%d items could not get their names back", Count{static_cast<std::int64_t>(kept.size())}),
                   L("A rename was interrupted when the program ended. The items keep hidden names in "
                     "\u201c%@\u201d, because other items there are named as they were.",
                     kept[0].folder.name()));
    }
    if (const auto& missing = recovery.missing; missing.size() == 1) {
        pushNotice(L("\u201c%@\u201d was not found after an interrupted rename", missing[0].original),
                   L("A rename was interrupted when the program ended, and the item is no longer in "
                     "\u201c%@\u201d under its old, hidden or new name.",
                     missing[0].folder.name()));
    } else if (!missing.empty()) {
        pushNotice(L("%d items were not found after an interrupted rename",
                     Count{static_cast<std::int64_t>(missing.size())}),
                   L("A rename was interrupted when the program ended, and the items are no longer in "
                     "\u201c%@\u201d under their old, hidden or new names.",
                     missing[0].folder.name()));
    }
    if (const auto& unnamed = recovery.unnamed; unnamed.size() == 1) {
        pushNotice(L("\u201c%@\u201d keeps a hidden name", unnamed[0].name()),
                   L("A rename was interrupted when the program ended, and its journal was damaged: the "
                     "item\u2019s name from before is not known. Give it a name in \u201c%@\u201d yourself.",
                     unnamed[0].parent().value_or(FileLocation()).name()));
    } else if (!unnamed.empty()) {
        pushNotice(L("%d items keep hidden names", Count{static_cast<std::int64_t>(unnamed.size())}),
                   L("A rename was interrupted when the program ended, and its journal was damaged: the "
                     "items\u2019 names from before are not known. Give them names in \u201c%@\u201d "
                     "yourself.",
                     unnamed[0].parent().value_or(FileLocation()).name()));
    }
    if (recovery.damaged && recovery.unnamed.empty()) {
        pushNotice(L("The rename journal was damaged"),
                   L("Renames interrupted when the program ended were put right as far as the journal "
                     "could be read. It was kept as \u201c%@\u201d.",
                     std::string(RenameJournal::fileName) + ".bad"));
    }
}

} // namespace

// ---- New folder

void NamingCommands::createFolder(const FileLocation& folder, PaneModel* pane, UndoChain* undoChain,
                                  std::function<void(const FileLocation&)> then)
{
    auto engine = operationServices().engine;
    runOffMainThread(
        &center_, std::stop_token{}, [engine, folder] { return engine->createFolder(folder, ""); },
        [this, folder, pane = QPointer<PaneModel>(pane), chain = QPointer<UndoChain>(undoChain),
         then = std::move(then)](Outcome<core::OperationResult> outcome) {
            if (outcome.error()) {
                // The error's own path when it names another place than the folder, else where the
                // folder was to be made.
                auto location = folder.appending(core::FileOperationEngine::defaultFolderName());
                const auto identity = TransferIssue::identity(outcome.error());
                if (identity.path && *identity.path != folder.path()) {
                    location = folder.isRemote() ? folder.withPath(*identity.path)
                                                 : FileLocation::local(*identity.path);
                }
                if (auto* b = banners()) {
                    b->report(outcome.error(), L("Cannot create the folder"),
                              TransferIssue::Operation::newFolder, location, std::nullopt,
                              TransferIssue::Stage::createFolder, std::nullopt);
                }
                return;
            }
            const auto& result = outcome.value();
            if (result.undo) {
                center_.registerUndo(*result.undo, L("New Folder"), chain.data());
            }
            if (result.createdLocations.empty()) {
                return;
            }
            const auto made = result.createdLocations.front();
            if (pane) {
                pane->select({made});
            }
            center_.notifyChanged({folder}, {made});
            if (then) {
                then(made);
            }
        });
}

// ---- Rename of one item

void NamingCommands::rename(const FileItem& item, const std::string& newName, UndoChain* undoChain)
{
    // Byte for byte: a change of letter case or of Unicode composition is a rename.
    if (newName.empty() || newName == item.name) {
        return;
    }
    auto engine = operationServices().engine;
    const auto parent = item.location.parent();
    const std::vector<FileLocation> folders =
        parent ? std::vector<FileLocation>{*parent} : std::vector<FileLocation>{};
    runOffMainThread(
        &center_, std::stop_token{}, [engine, item, newName] { return engine->rename(item, newName); },
        [this, item, newName, parent, folders,
         chain = QPointer<UndoChain>(undoChain)](Outcome<core::OperationResult> outcome) {
            if (outcome.error()) {
                if (auto* b = banners()) {
                    b->report(outcome.error(), L("Cannot rename \u201c%@\u201d", item.name),
                              TransferIssue::Operation::rename, item.location,
                              parent ? std::optional(parent->appending(newName)) : std::nullopt,
                              TransferIssue::Stage::rename, std::nullopt);
                }
                center_.notifyChanged(folders, {});
                return;
            }
            const auto& result = outcome.value();
            if (result.undo) {
                center_.registerUndo(*result.undo, L("Rename"), chain.data());
            }
            center_.notifyChanged(folders, {result.createdLocations.begin(), result.createdLocations.end()});
        });
}

// ---- Batch rename

void NamingCommands::renameMany(std::vector<FileItem> items, std::vector<std::string> names,
                                UndoChain* undoChain)
{
    std::vector<RenamePair> pairs;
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
    auto work = [engine, resolveProvider, pairs = std::move(pairs)]() mutable {
        return renameBatch(*engine, resolveProvider, std::move(pairs));
    };

    runOffMainThread(
        &center_, std::stop_token{}, std::move(work),
        [this, folder = *folder, count,
         chain = QPointer<UndoChain>(undoChain)](Outcome<BatchOutcome> result) {
            // The work catches what it meets, so it always hands an outcome back.
            if (!result.succeeded()) {
                return;
            }
            const auto& outcome = result.value();
            if (!outcome.error) {
                Log::info(LogCategory::fileOps, "Items renamed",
                          LogParams{{"count", std::to_string(count)}, {"folder", folder.path()}});
                if (!outcome.done.empty()) {
                    center_.registerUndo(UndoRecord::composite(outcome.done), L("Rename"), chain.data());
                }
                center_.notifyChanged({folder}, outcome.select);
                return;
            }
            if (auto* b = banners()) {
                b->report(outcome.error, L("Cannot rename %d items", Count{count}), TransferIssue::Operation::rename,
                          folder, std::nullopt, TransferIssue::Stage::rename, std::nullopt);
            }
            const auto& back = outcome.rollback;
            if (!back.deferred.empty() || !back.keptHidden.empty()) {
                // The journal keeps what is not back for the next start, which alone settles it: an undo
                // step beside it could rename items the journal counts on finding where it left them.
                Log::warning(LogCategory::fileOps, "Batch rename not rolled back",
                             LogParams{{"folder", folder.path()},
                                       {"deferred", std::to_string(back.deferred.size())},
                                       {"keptHidden", std::to_string(back.keptHidden.size())}});
            }
            center_.notifyChanged({folder}, {});
        });
}

// ---- Start-up

void NamingCommands::recoverInterruptedRenames(std::function<void()> then)
{
    auto engine = operationServices().engine;
    auto resolveProvider = operationServices().resolveProvider;
    runOffMainThread(
        &center_, std::stop_token{},
        [engine, resolveProvider] { return RenameJournal::shared().recover(*engine, resolveProvider); },
        [then = std::move(then)](Outcome<RenameJournal::Recovery> outcome) {
            if (outcome.error()) {
                Log::warning(LogCategory::fileOps, "Interrupted renames not looked at", std::nullopt,
                             outcome.error());
            } else if (const auto& recovery = outcome.value();
                       !recovery.restored.empty() || !recovery.completed.empty() ||
                       !recovery.keptHidden.empty() || !recovery.missing.empty() ||
                       !recovery.deferred.empty() || !recovery.unnamed.empty() || recovery.damaged) {
                Log::notice(LogCategory::fileOps, "Interrupted renames undone",
                            LogParams{{"restored", std::to_string(recovery.restored.size())},
                                      {"completed", std::to_string(recovery.completed.size())},
                                      {"keptHidden", std::to_string(recovery.keptHidden.size())},
                                      {"missing", std::to_string(recovery.missing.size())},
                                      {"deferred", std::to_string(recovery.deferred.size())},
                                      {"unnamed", std::to_string(recovery.unnamed.size())},
                                      {"damaged", recovery.damaged ? "true" : "false"}});
                reportLeftovers(recovery);
            }
            if (then) {
                then();
            }
        });
}

} // namespace sorvel::app
