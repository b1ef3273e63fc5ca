// The blocking work behind the local provider's move, rename (also case-only), new folder, removal,
// Trash and free space; the provider wraps each call in its logged action.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "SorvelBase/Providers/SpaceInfo.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelPlatform/Trash/Trash.h"

namespace sorvel::core::LocalMove {

// 0 or the errno of a rename that never replaces.
using RenameFunction = std::function<int(const std::string& source, const std::string& destination)>;
using LookupFunction = std::function<std::optional<struct stat>(const std::string& path)>;
// Moves an item to another volume (copy, then removal of the source); throws on failure.
using CrossVolumeFunction = std::function<void(const std::string& source, const std::string& destination)>;

struct MoveCalls {
    RenameFunction exclusiveRename;      // default: renameat2(RENAME_NOREPLACE) with its fallback
    LookupFunction lookup;               // default: lstat
    CrossVolumeFunction crossVolumeMove; // default: LocalMove::copyThenRemove
};

// Moves or renames without ever replacing an existing item; answers "rename", "caseRename" or
// "copyDelete". Throws SorvelError.
std::string moveSync(const std::string& source, const std::string& destination, const MoveCalls& calls = {});

// The two-step rename of a case-only change: aside under the temporary name, then to the new name,
// both without replacing; a temporary name found taken is drawn again.
void renameThroughTemporaryName(const std::string& source, const std::string& destination, int firstError,
                                const RenameFunction& exclusiveRename);
// "<source> (renaming XXXX)" with four upper-case hexadecimal digits of a fresh UUID.
std::string temporaryName(const std::string& source);

// Copies the item with the local copy engine, then removes of the source exactly what arrived
// unchanged (ArrivedOriginals): an original changed or added to during the copy stays, and the call
// throws (SorvelErrors::originalChanged names a changed one). A copy that fails leaves the source untouched.
void copyThenRemove(const std::string& source, const std::string& destination);
// The same, with the copy's events.
void copyThenRemove(const std::string& source, const std::string& destination, const LocalCopyListener& events);

// One new folder (mode 0777 less the umask); a missing parent is notFound, a taken name alreadyExists.
void createDirectory(const std::string& path);
// Removes an item, a folder with everything in it, by the descriptor walk: what cannot be removed is
// kept with the folders above it and the first such failure is thrown; no permission is widened.
void removeItem(const std::string& path);
// Moves an item to its volume's Trash (recorded as coming from `recordedAs` when given); one at a time
// process-wide.
platform::TrashedItem moveToTrash(const std::string& path,
                                  const std::optional<std::string>& recordedAs = std::nullopt);

// The volume's size and the space the user may still fill (blocks free to unprivileged users); none
// for a volume that reports no size.
std::optional<SpaceInfo> capacity(const std::string& path);

} // namespace sorvel::core::LocalMove
