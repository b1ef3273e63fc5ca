// Undo and redo: a record reversed, returning the record that does the work again.
#pragma once

#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

class UndoOperation {
public:
    explicit UndoOperation(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::undo.
    UndoRecord run(const UndoRecord& record, bool deleteWhereNoTrash, PartialUndo* partial) const;

private:
    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
