// Replacing an existing item without losing it: it is set aside under a hidden sibling name before the
// new item is written, put back when the new item does not arrive, and moved to the Trash (deleted where
// there is none) only once the new item stands, so that no crash leaves neither at the place.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Engine/Execution/ExecState.h"
#include "SorvelCore/Engine/Model/UndoRecord.h"

namespace sorvel {
class FileProvider;
}

namespace sorvel::core {

class FileOperationEngine;

class Replacement {
public:
    // An existing item moved out of the way of the one that replaces it: renamed to a hidden sibling
    // (setAsideName), so that a crash at any moment leaves it at its place or beside it, where the
    // window offers it back. It goes to the Trash only once the new item stands.
    struct SetAside {
        FileLocation staged;
        FileLocation original;
    };
    // Why a set-aside item is kept under its hidden name.
    enum class Kept {
        incomplete,  // the new item stands but arrived only in part
        notPutBack,  // the new item did not take the place, and the old one could not go back to it
        unconfirmed, // the move aside was not answered and what it did could not be seen: the old item
                     // is in its place, or waits under its hidden name
    };

    explicit Replacement(const FileOperationEngine& engine) : engine_(engine) {}

    // Throws what the move throws. A move that failed, or whose answer never came (a cancel, a server
    // that stopped answering), may still have happened: what it did is looked at outside the task's
    // cancellation and within the provider's clean-up bound, and an item found moved goes back to its
    // place, or, where it cannot, is kept under its hidden name and told (`state`).
    SetAside setAside(const FileLocation& existing, ExecState& state) const;
    // The new item has arrived: the set-aside item goes to the Trash, recorded under its own name and
    // place for undo; where the volume has no Trash it is deleted for good, with a note.
    void commit(const SetAside& aside, ExecState& state) const noexcept;
    // The new item arrived only in part: the set-aside item is all that holds the rest of the old one. It
    // is kept under its hidden name, told as an issue that names it, its own name noted for Restore
    // (SetAsideNames), and recorded as moved there, so that undoing the run puts it back in its place; a
    // move that is not known to have happened is not recorded.
    void keep(const SetAside& aside, ExecState& state, Kept why = Kept::incomplete) const noexcept;
    // The new item could not take the place: the set-aside item goes back, unless something stands there
    // or the provider cannot be reached; then it is kept and told. Runs outside the task's cancellation,
    // within the provider's clean-up bound.
    void putBack(const SetAside& aside, ExecState& state) const noexcept;

    static std::string replacedPermanentlyNote(const std::string& name);
    static TrashPair trashPair(const FileLocation& original, const FileLocation& inTrash);
    static bool trashHoldsAnotherItem(const TrashPair& pair);
    static bool isNoTrash(const std::exception_ptr& error);
    // The hidden sibling name under which an existing item in `folder` waits while its replacement
    // arrives, of the local or the server family of the local-write kit's working names, so that the
    // folder's left-over scan finds it wherever it is left.
    static std::string setAsideName(const FileLocation& folder);
    // The hidden name under which a replacing item arrives in a server folder until it takes its place.
    static std::string arrivingName();
    // Whether an item stands at `location`, looked at outside the task's cancellation and within the
    // provider's clean-up bound; none when the provider cannot tell.
    static std::optional<bool> standsAt(FileProvider& provider, const FileLocation& location) noexcept;
    // An entry of the freedesktop Trash, with its .trashinfo beside it; any other Trash is a plain folder.
    static bool inFreedesktopTrash(const FileLocation& location) noexcept;

private:
    // `confirmed`: the set-aside item is known to wait under its hidden name.
    void putBack(const SetAside& aside, FileProvider& owner, ExecState& state, bool confirmed) const noexcept;

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
