// Tags and the download quarantine of local items: one logged action each, one undo step holding the
// previous values, and the folders announced. The attributes are written on the shared pool, so a
// large selection or a slow disk never holds up the window.
#include "Sorvel/Operations/AttributeCommands.h"

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/State/Localization.h"
#include "SorvelCore/Local/OriginService.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"

namespace sorvel::app {

namespace CS = CommandSupport;
using core::UndoRecord;

namespace {

std::vector<std::string> localPaths(const std::vector<FileItem>& items)
{
    std::vector<std::string> paths;
    for (const auto& item : items) {
        if (auto path = CS::localFilePath(item.location)) {
            paths.push_back(*path);
        }
    }
    return paths;
}

bool carries(const FileItem& item, const std::string& tagName)
{
    return std::any_of(item.tags.begin(), item.tags.end(),
                       [&](const FinderTag& tag) { return core::TagService::sameName(tag.name, tagName); });
}

} // namespace

// Writes the attributes off the main thread, then registers the undo step of the previous values and
// announces the folders of all the items given; a failure is one banner.
template <typename Saved, typename Write>
static void
changeAttributes(OperationCenter& center, const std::vector<FileItem>& items, UndoChain* undoChain,
                 Write write, std::function<UndoRecord(const Saved&)> undoOf, QString undoName,
                 QString failureTitle, TransferIssue::Operation operation, const std::string& firstPath)
{
    runOffMainThread(
        &center, std::stop_token{}, std::move(write),
        [&center, parents = CS::parentsOf(items), chain = QPointer<UndoChain>(undoChain), undoOf, undoName,
         failureTitle, operation, firstPath](Outcome<Saved> outcome) {
            if (outcome.error()) {
                if (auto* banners = operationServices().banners) {
                    banners->report(outcome.error(), failureTitle, operation, FileLocation::local(firstPath),
                                    std::nullopt, TransferIssue::Stage::setAttributes, std::nullopt);
                }
                return;
            }
            center.registerUndo(undoOf(outcome.value()), undoName, chain.data());
            center.notifyChanged(parents, {});
        });
}

void AttributeCommands::applyTag(std::vector<FileItem> items, const FinderTag& tag, UndoChain* undoChain)
{
    const auto paths = localPaths(items);
    if (paths.empty()) {
        return;
    }
    // Decided by the items whose tags are written: a server item, whose tags are not changed, must not
    // turn a removal into an addition.
    bool remove = true;
    for (const auto& item : items) {
        if (!item.location.isRemote()) {
            remove = remove && carries(item, tag.name);
        }
    }
    const LogParams params{{"tag", tag.name}, {"count", std::to_string(paths.size())}};
    changeAttributes<core::SavedTags>(
        center_, items, undoChain,
        [remove, tag, paths, params] {
            return withLoggedActionSync(remove ? "removeTag" : "addTag", LogCategory::tags, params,
                                        [&](ActionToken&) {
                                            return remove ? core::TagService::remove(tag.name, paths)
                                                          : core::TagService::add(tag, paths);
                                        });
        },
        [](const core::SavedTags& saved) { return UndoRecord::tagsChanged(saved); },
        remove ? L("Remove Tag") : L("Add Tag"), L("Cannot change tags"), TransferIssue::Operation::tags,
        paths.front());
}

void AttributeCommands::removeAllTags(std::vector<FileItem> items, UndoChain* undoChain)
{
    const auto paths = localPaths(items);
    if (paths.empty()) {
        return;
    }
    changeAttributes<core::SavedTags>(
        center_, items, undoChain,
        [paths] {
            return withLoggedActionSync("removeAllTags", LogCategory::tags,
                                        {{"count", std::to_string(paths.size())}},
                                        [&](ActionToken&) { return core::TagService::removeAll(paths); });
        },
        [](const core::SavedTags& saved) { return UndoRecord::tagsChanged(saved); }, L("Remove Tags"),
        L("Cannot change tags"), TransferIssue::Operation::tags, paths.front());
}

void AttributeCommands::removeQuarantine(std::vector<FileItem> items, UndoChain* undoChain)
{
    std::vector<FileItem> quarantined;
    for (const auto& item : items) {
        if (item.origin && item.origin->quarantineRaw) {
            quarantined.push_back(item);
        }
    }
    const auto paths = localPaths(quarantined);
    if (paths.empty()) {
        return;
    }
    std::vector<FileLocation> logged;
    for (const auto& path : paths) {
        logged.push_back(FileLocation::local(path));
    }
    changeAttributes<core::SavedQuarantine>(
        center_, items, undoChain,
        [paths, joined = CS::joinedPaths(logged)] {
            return withLoggedActionSync(
                "removeQuarantine", LogCategory::diagnostics,
                {{"count", std::to_string(paths.size())}, {"paths", joined}},
                [&](ActionToken&) { return core::OriginService::removeQuarantine(paths); });
        },
        [](const core::SavedQuarantine& saved) { return UndoRecord::quarantineRemoved(saved); },
        L("Remove Quarantine"), L("Cannot remove the quarantine"), TransferIssue::Operation::quarantine,
        paths.front());
}

} // namespace sorvel::app
