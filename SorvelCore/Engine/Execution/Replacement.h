// Replacing an existing item without losing it: it is set aside under a hidden sibling name before the
// new item is written, put back when the new item does not arrive, and moved to the Trash (deleted where
// there is none) only once the new item stands, so that no crash leaves neither at the place.
#pragma once

#include <exception>
#include <string>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/Execution/ExecState.h"
#include "SorvelCore/Engine/Model/UndoRecord.h"

namespace sorvel::core {

class FileOperationEngine;

class Replacement {
public:
    // An existing item moved out of the way of the one that replaces it: renamed to a hidden sibling
    // (".sorvel-replace-" and a UUID), so that a crash at any moment leaves it at its place or beside
    // it, where the window offers it back. It goes to the Trash only once the new item stands.
    struct SetAside {
        FileLocation staged;
        FileLocation original;
    };

    explicit Replacement(const FileOperationEngine& engine) : engine_(engine) {}

    SetAside setAside(const FileLocation& existing) const;
    // The new item has arrived: the set-aside item goes to the Trash, recorded under its own name and
    // place for undo; where the volume has no Trash it is deleted for good, with a note.
    void commit(const SetAside& aside, ExecState& state) const noexcept;
    // The new item arrived only in part: the set-aside item is all that holds the rest of the old one. It
    // is kept under its hidden name, told as an issue that names it, and recorded as moved there, so that
    // undoing the run puts it back in its place.
    void keep(const SetAside& aside, ExecState& state) const noexcept;
    // The new item could not take the place: the set-aside item goes back, unless something stands there.
    void putBack(const SetAside& aside, ExecState& state) const noexcept;

    static std::string replacedPermanentlyNote(const std::string& name);
    static TrashPair trashPair(const FileLocation& original, const FileLocation& inTrash);
    static bool trashHoldsAnotherItem(const TrashPair& pair);
    static bool isNoTrash(const std::exception_ptr& error);
    // The sibling name under which an item waits while its replacement arrives.
    static std::string stagingName();
    // An entry of the freedesktop Trash, with its .trashinfo beside it; any other Trash is a plain folder.
    static bool inFreedesktopTrash(const FileLocation& location) noexcept;

private:
    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
