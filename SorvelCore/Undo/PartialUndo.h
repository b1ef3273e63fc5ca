// What an undo had done when it failed: the redo of the parts it had reverted, and the part whose
// reversal failed. A composite record, or a list of moves, can fail after reverting some of its parts;
// the caller keeps their redo so that the user can do them again.
#pragma once

#include <optional>

#include "SorvelCore/Engine/Model/UndoRecord.h"

namespace sorvel::core {

struct PartialUndo {
    // None when nothing was reverted before the failure.
    std::optional<UndoRecord> reverted;
    // The part (in a list of moves, the one move) whose reversal failed.
    UndoRecord failedPart;
};

} // namespace sorvel::core
