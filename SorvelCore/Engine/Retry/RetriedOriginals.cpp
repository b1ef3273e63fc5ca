// The removal a retry makes of an original whose move arrived but whose removal failed: the original
// goes only after its copy is checked again by the rule the first run used.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <cerrno>
#include <sys/stat.h>

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "SorvelCore/Util/SorvelErrors.h"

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
            throw SorvelErrors::posix(EBUSY, place.path());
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

} // namespace sorvel::core
