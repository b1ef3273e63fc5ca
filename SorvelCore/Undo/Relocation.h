// Moving an item back to a former place for the undo: the folders above the place re-created, a folder
// merged back into one that stands there again, a trashed local item restored through the Trash so
// that its ".trashinfo" goes too. Nothing that stands at the place is ever replaced.
#pragma once

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel {
class FileProvider;
}

namespace sorvel::core::Relocation {

// Creates the folder and every missing folder above it, outermost first; whatever already stands at a
// place is accepted.
void ensureDirectory(const FileOperationEngine& engine, const FileLocation& location);

// Moves the contents of the folder `source` into the folder `destination` level by level and removes
// the emptied source folders. False, with nothing moved, when either is not a folder or the trees clash.
bool mergeBack(const FileLocation& source, const FileLocation& destination, FileProvider& provider);

// Throws OperationError::originalLocationOccupied when the place is taken (and, with `mergingIntoFolder`,
// cannot be merged into).
void relocate(const FileOperationEngine& engine, const FileLocation& from, const FileLocation& to,
              bool mergingIntoFolder);

// Puts a trashed item back at `original`; a local item in a freedesktop Trash leaves its ".trashinfo"
// behind no longer.
void restoreFromTrash(const FileOperationEngine& engine, const FileLocation& inTrash, const FileLocation& original);

} // namespace sorvel::core::Relocation
