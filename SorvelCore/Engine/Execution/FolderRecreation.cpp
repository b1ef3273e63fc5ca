// Moving an item back to a former place: the folders above that place are made again when they are
// gone, and a folder that stands there again takes back the contents of the one that returns; also the
// general move of an item back to a former place, on any provider, and of a trashed item out of the Trash.
#include "SorvelCore/Engine/Execution/FolderRecreation.h"

#include <cerrno>
#include <system_error>
#include <unordered_map>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Engine/Execution/BatchTransfer.h"
#include "SorvelCore/Engine/Execution/Replacement.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Helpers/NameKey.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelPlatform/Trash/Trash.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core {

namespace {
using Entries = std::unordered_map<std::string, FileItem>;

// One answer on letter case serves every level of a merge: it is asked once, of the destination.
Entries entries(FileProvider& provider, const FileLocation& folder, bool ci)
{
    Entries index;
    for (auto& item : provider.list(folder, true)) {
        // When two names give the same key, the one listed last stays in the index.
        index.insert_or_assign(nameKey(item.name, ci), std::move(item));
    }
    return index;
}

// Compares the two trees without changing anything. A shared name is a clash unless both sides are
// folders, and then their contents decide. With "docs/a.txt" in the source and "docs/b.txt" in the
// destination there is no clash; with "a.txt" in both there is.
bool collides(FileProvider& provider, const FileLocation& source, const FileLocation& destination, bool ci)
{
    auto existing = entries(provider, destination, ci);
    for (const auto& child : provider.list(source, true)) {
        auto match = existing.find(nameKey(child.name, ci));
        if (match == existing.end()) {
            continue;
        }
        if (child.kind != FileKind::directory || match->second.kind != FileKind::directory ||
            collides(provider, child.location, match->second.location, ci)) {
            return true;
        }
    }
    return false;
}

// Relies on collides having returned false for the same two folders: a match is taken for a pair
// of folders without looking at its kind, and everything else is moved under its own name.
// Subfolders are emptied and removed before their parent is checked, so the parent can be found
// empty in turn.
void moveContents(FileProvider& provider, const FileLocation& source, const FileLocation& destination,
                  bool ci)
{
    auto existing = entries(provider, destination, ci);
    for (const auto& child : provider.list(source, true)) {
        checkCancellation();
        auto match = existing.find(nameKey(child.name, ci));
        if (match != existing.end()) {
            moveContents(provider, child.location, match->second.location, ci);
        } else {
            provider.move(child.location, destination.appending(child.name));
        }
    }
    // Whatever arrived in the source meanwhile keeps the folder.
    if (provider.list(source, true).empty()) {
        provider.removeItem(source);
    }
}
} // namespace

// Climbs until it meets a folder that exists, then creates on the way back down. With only /a
// present, a call for /a/b/c creates /a/b and then /a/b/c. A location is added to `made` only
// after its creation succeeded, so the list stays correct when a later level throws.
void FolderRecreation::ensureDirectory(const FileLocation& location, std::vector<FileLocation>* made) const
{
    auto owner = engine_.provider(location);
    if (owner->exists(location)) {
        return;
    }
    if (auto parent = location.isApplications() ? std::nullopt : location.parent()) {
        ensureDirectory(*parent, made);
    }
    owner->createDirectory(location);
    if (made) {
        made->push_back(location);
    }
}

bool FolderRecreation::mergeBack(const FileLocation& source, const FileLocation& destination,
                                    FileProvider& provider) const
{
    if (provider.stat(source).kind != FileKind::directory ||
        provider.stat(destination).kind != FileKind::directory) {
        return false;
    }
    const bool ci = FileOperationEngine::isCaseInsensitive(destination);
    // The whole tree is compared before the first move, because a clash found halfway would leave
    // the contents split between two folders.
    if (collides(provider, source, destination, ci)) {
        return false;
    }
    moveContents(provider, source, destination, ci);
    Log::info(LogCategory::fileOps, "Moved contents put back into their folder",
              LogParams{{"from", FileOperationEngine::logPath(source)}, {"to", FileOperationEngine::logPath(destination)}});
    return true;
}

// Within one provider this is a plain move, or a merge if allowed; between providers the item goes
// through a batch transfer. The parent folders are made first, so they can remain when a later
// step throws, and `made` tells the caller which ones they are.
void FolderRecreation::relocate(const FileLocation& from, const FileLocation& to, bool mergingIntoFolder,
                                std::vector<FileLocation>* made) const
{
    auto parent = to.isApplications() ? std::nullopt : to.parent();
    if (!parent) {
        throw SorvelError::unsupported("relocate to /");
    }
    ensureDirectory(*parent, made);
    auto owner = engine_.provider(from);
    if (from.sameProvider(to)) {
        if (owner->exists(to)) {
            // When a rename changes only letter case, as from /x/Report to /x/report, the item
            // found at the destination may be the very one being moved. Equal case keys therefore
            // go on to the move instead of counting as occupied.
            if (NameUtil::caseKey(FileOperationEngine::resolved(from).path()) !=
                NameUtil::caseKey(FileOperationEngine::resolved(to).path())) {
                // A refused merge has moved nothing, so it falls through to the error for an
                // occupied place.
                if (mergingIntoFolder && mergeBack(from, to, *owner)) {
                    return;
                }
                throw OperationError::originalLocationOccupied(to.path());
            }
        }
        owner->move(from, to);
        return;
    }
    ProgressReporter reporter(0, 1, std::nullopt, nullptr, {});
    ExecState state;
    // Takes the current transfer context away until the function returns. The guard needs its
    // name: an unnamed temporary would end at once, before the transfer runs.
    auto unbound = TransferContext::bind(nullptr);
    // The item travels under the name of its destination, so it can arrive renamed. The state is
    // local and dropped afterwards, so the caller gets no undo record or issue list from it.
    BatchTransfer(engine_).run({BatchItem{from, to.name(), std::nullopt, std::nullopt, 1}}, *parent,
                               FileOperationKind::move, state, reporter, false);
}

void FolderRecreation::restoreFromTrash(const FileLocation& inTrash, const FileLocation& original) const
{
    if (!original.isLocal() || !Replacement::inFreedesktopTrash(inTrash)) {
        // Merging is off, so a folder that stands at the original place counts as occupied, even
        // when it is empty.
        relocate(inTrash, original, false);
        return;
    }
    // A freedesktop Trash entry goes back with its .trashinfo, so the Trash no longer lists it.
    if (auto parent = original.parent()) {
        ensureDirectory(*parent);
    }
    try {
        platform::Trash::restore(inTrash.path(), original.path());
    } catch (const std::system_error& error) {
        // Reported with the same error as in relocate, so callers see one kind of failure for an
        // occupied place on either route. Other codes keep their number and are tied to the
        // original path.
        if (error.code().value() == EEXIST) {
            throw OperationError::originalLocationOccupied(original.path());
        }
        throw SorvelErrors::posix(error.code().value(), original.path());
    }
}

} // namespace sorvel::core
