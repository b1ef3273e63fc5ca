// Undo and redo: every record reversed through the providers, the Trash and the tag and quarantine
// services, each reversal returning the record that does the work again.
#include "SorvelCore/Engine/Undo/UndoOperation.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Deletion/TrashAvailability.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Helpers/LoggedStep.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/OriginService.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelCore/Local/XAttr.h"
#include "SorvelCore/Undo/UndoNeedsDeletion.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Trash/Trash.h"

namespace sorvel::core {

namespace {

class Undoer {
public:
    Undoer(const FileOperationEngine& engine, bool deleteWhereNoTrash)
        : engine_(engine), deleteWhereNoTrash_(deleteWhereNoTrash)
    {
    }

    // After perform() threw: what it had reverted, when it had reverted anything before the failure.
    const std::optional<PartialUndo>& partial() const { return partial_; }

    UndoRecord perform(const UndoRecord& record) const
    {
        using Kind = UndoRecord::Kind;
        switch (record.kind) {
        case Kind::copied:
            return trashForUndo(record.created);
        case Kind::createdFolder:
        case Kind::archived:
            return trashForUndo({record.to});
        case Kind::moved:
            return undoMoves(record.movePairs, record.emptiedFolders);
        case Kind::renamed:
            moveBack(record.to, record.from, false);
            return UndoRecord::renamed(record.to, record.from);
        case Kind::trashed:
            return undoTrash(record.trashPairs);
        case Kind::tagsChanged:
            return undoTags(record.previousTags);
        case Kind::quarantineRemoved:
            return undoQuarantine(record.previousQuarantine);
        case Kind::composite: {
            std::vector<UndoRecord> inverses;
            for (auto part = record.parts.rbegin(); part != record.parts.rend(); ++part) {
                try {
                    inverses.push_back(perform(*part));
                } catch (...) {
                    auto inner = std::exchange(partial_, std::nullopt);
                    if (inner && inner->reverted) {
                        inverses.push_back(*inner->reverted);
                    }
                    partial_ = PartialUndo{inverses.empty() ? std::nullopt
                                                            : std::optional(UndoRecord::composite(std::move(inverses))),
                                           inner ? inner->failedPart : *part};
                    throw;
                }
            }
            return UndoRecord::composite(std::move(inverses));
        }
        }
        return UndoRecord::composite({});
    }

private:
    // Across providers the move back is a transfer, which would write into whatever stands at the
    // place: a taken place refuses it there too, and is never merged into.
    void moveBack(const FileLocation& from, const FileLocation& to, bool mergingIntoFolder,
                  std::vector<FileLocation>* made = nullptr) const
    {
        if (!from.sameProvider(to) && engine_.provider(to)->exists(to)) {
            throw OperationError::originalLocationOccupied(to.path());
        }
        engine_.relocate(from, to, mergingIntoFolder, made);
    }

    // The folders an undo makes again to put items back (a merge had removed them once they were
    // emptied) go into the redo record, and the redo removes them again once it has emptied them.
    UndoRecord undoMoves(const std::vector<MovePair>& pairs, const std::vector<FileLocation>& emptied) const
    {
        std::vector<MovePair> inverse;
        std::vector<FileLocation> made;
        for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
            try {
                checkCancellation();
                moveBack(pair->to, pair->from, true, &made);
            } catch (...) {
                partial_ = PartialUndo{inverse.empty() ? std::nullopt : std::optional(UndoRecord::moved(inverse, made)),
                                       UndoRecord::moved({*pair})};
                throw;
            }
            inverse.push_back({pair->to, pair->from});
        }
        removeIfEmpty(emptied);
        return UndoRecord::moved(std::move(inverse), std::move(made));
    }

    // Deepest first; a folder that holds anything (put there meanwhile) stays.
    void removeIfEmpty(std::vector<FileLocation> folders) const
    {
        std::stable_sort(folders.begin(), folders.end(), [](const FileLocation& a, const FileLocation& b) {
            return a.path().size() > b.path().size();
        });
        for (const auto& folder : folders) {
            try {
                auto provider = engine_.provider(folder);
                if (provider->exists(folder) && provider->list(folder, true).empty()) {
                    provider->removeItem(folder);
                }
            } catch (...) {
                // A folder left standing loses nothing.
            }
        }
    }

    // Every pair is tested before the first item leaves the Trash, so a refusal changes nothing.
    UndoRecord undoTrash(const std::vector<TrashPair>& pairs) const
    {
        for (const auto& pair : pairs) {
            if (engine_.provider(pair.original)->exists(pair.original)) {
                throw OperationError::originalLocationOccupied(pair.original.path());
            }
            if (!engine_.provider(pair.inTrash)->exists(pair.inTrash) || FileOperationEngine::trashHoldsAnotherItem(pair)) {
                throw OperationError::trashedItemMissing(pair.inTrash.path());
            }
        }
        std::vector<FileLocation> restored;
        for (const auto& pair : pairs) {
            engine_.restoreFromTrash(pair.inTrash, pair.original);
            restored.push_back(pair.original);
        }
        return UndoRecord::copied(std::move(restored));
    }

    // Where nothing can go to the Trash the items would be deleted for good; unless that was confirmed
    // the whole undo is refused before anything moves.
    void refuseDeletionUnlessConfirmed(const std::vector<FileLocation>& locations) const
    {
        if (deleteWhereNoTrash_) {
            return;
        }
        std::vector<FileLocation> withoutTrash;
        for (const auto& location : locations) {
            auto provider = engine_.provider(location);
            if (!provider->exists(location)) {
                continue;
            }
            const bool hasTrash = provider->capabilities().contains(ProviderCapabilities::trash) &&
                                  (!location.isLocal() || TrashAvailability::volumeHasTrash(location.path()));
            if (!hasTrash) {
                withoutTrash.push_back(location);
            }
        }
        if (!withoutTrash.empty()) {
            throw UndoNeedsDeletion(std::move(withoutTrash));
        }
    }

    void deleteInstead(FileProvider& provider, const FileLocation& location) const
    {
        if (!deleteWhereNoTrash_) {
            throw UndoNeedsDeletion({location});
        }
        provider.removeItem(location);
    }

    UndoRecord trashForUndo(const std::vector<FileLocation>& locations) const
    {
        refuseDeletionUnlessConfirmed(locations);
        std::vector<TrashPair> pairs;
        for (auto location = locations.rbegin(); location != locations.rend(); ++location) {
            checkCancellation();
            auto provider = engine_.provider(*location);
            if (!provider->exists(*location)) {
                continue;
            }
            if (!provider->capabilities().contains(ProviderCapabilities::trash)) {
                deleteInstead(*provider, *location);
                continue;
            }
            std::optional<FileLocation> inTrash;
            try {
                inTrash = provider->moveToTrash(*location);
            } catch (...) {
                if (!FileOperationEngine::isNoTrash(std::current_exception())) {
                    throw;
                }
                if (!deleteWhereNoTrash_) {
                    throw UndoNeedsDeletion({*location});
                }
                Log::notice(LogCategory::fileOps, "No Trash on the volume: undone item deleted",
                            LogParams{{"path", FileOperationEngine::logPath(*location)}});
                deleteInstead(*provider, *location);
                continue;
            }
            if (!inTrash) {
                deleteInstead(*provider, *location);
                continue;
            }
            pairs.push_back(FileOperationEngine::trashPair(*location, *inTrash));
        }
        std::reverse(pairs.begin(), pairs.end());
        return UndoRecord::trashed(std::move(pairs));
    }

    static UndoRecord undoTags(const std::map<std::string, std::vector<FinderTag>>& previous)
    {
        SavedTags current;
        for (const auto& [path, tags] : previous) {
            current[path] = TagService::tags(path, std::nullopt);
        }
        TagService::restore(previous);
        return UndoRecord::tagsChanged(std::move(current));
    }

    static UndoRecord undoQuarantine(const std::map<std::string, std::string>& previous)
    {
        SavedQuarantine current;
        for (const auto& [path, value] : previous) {
            auto bytes = XAttr::get(path, "com.apple.quarantine");
            current[path] = bytes ? OriginService::decodeQuarantine(*bytes) : std::string();
        }
        OriginService::restoreQuarantine(previous);
        return UndoRecord::quarantineRemoved(std::move(current));
    }

    const FileOperationEngine& engine_;
    bool deleteWhereNoTrash_;
    // Set when a composite or a list of moves fails after reverting some of its parts.
    mutable std::optional<PartialUndo> partial_;
};

} // namespace

UndoRecord UndoOperation::run(const UndoRecord& record, bool deleteWhereNoTrash, PartialUndo* partial) const
{
    return loggedStep("operation.undo", {{"record", FileOperationEngine::describe(record)}}, [&](ActionToken& action) {
        Undoer undoer(engine_, deleteWhereNoTrash);
        try {
            auto inverse = undoer.perform(record);
            action.succeed({{"redo", FileOperationEngine::describe(inverse)}});
            return inverse;
        } catch (...) {
            if (partial) {
                *partial = undoer.partial().value_or(PartialUndo{std::nullopt, record});
            }
            throw;
        }
    });
}

} // namespace sorvel::core
