// The removals a retry makes of what a move left behind: an original whose move arrived but whose
// removal failed goes only after its copy is checked again by the rule the first run used, and the
// folders a retried move emptied go only while they are empty.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core {

void FileOperationEngine::removeRetriedOriginal(const FileLocation& original,
                                                const RetryPlan::OriginalCheck& check) const
{
    const auto place = resolved(original);
    if (!check.copy) {
        throw copyMismatch(place);
    }
    const auto copy = resolved(*check.copy);
    if (place.isLocal()) {
        // Still the object that was copied, or it stays: a newer original is never given up for an
        // older copy.
        auto copied = check.copiedState ? ArrivedOriginals::stateFromText(*check.copiedState) : std::nullopt;
        struct stat now {};
        if (!copied || ::lstat(place.path().c_str(), &now) != 0) {
            throw copyMismatch(place);
        }
        if (!ArrivedOriginals::unchanged(now, *copied)) {
            throw SorvelErrors::originalChanged(place.path());
        }
        const bool whole = copy.isLocal() && !S_ISDIR(now.st_mode)
                               ? ArrivedOriginals::faithfulCopy({place.path(), copy.path(), *copied})
                               : copyArrived(place, copy);
        if (!whole) {
            throw copyMismatch(place);
        }
    } else if (!copyArrived(place, copy)) {
        throw copyMismatch(place);
    }
    provider(place)->removeItem(place);
}

namespace {

bool atOrInside(const std::string& path, const std::string& top)
{
    return path == top || path.starts_with(top == "/" ? top : top + "/");
}

} // namespace

void FileOperationEngine::removeEmptiedFolders(const FileLocation& moved, const FileLocation& upTo) const noexcept
{
    try {
        const auto top = resolved(upTo);
        auto owner = provider(top);
        if (owner->exists(resolved(moved))) {
            return;
        }
        for (auto folder = resolved(moved).parent(); folder && atOrInside(folder->path(), top.path());
             folder = folder->parent()) {
            if (folder->isLocal()) {
                // rmdir goes only when the folder is empty, whatever arrives in it meanwhile.
                if (::rmdir(folder->path().c_str()) != 0) {
                    return;
                }
            } else {
                if (!owner->list(*folder, true).empty()) {
                    return;
                }
                owner->removeItem(*folder);
            }
            if (folder->path() == top.path()) {
                return;
            }
        }
    } catch (...) {
        Log::warning(LogCategory::fileOps, "Emptied folder not removed",
                     LogParams{{"path", logPath(moved)}}, std::current_exception());
    }
}

} // namespace sorvel::core
