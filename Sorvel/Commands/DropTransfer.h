// Dropped locations copied or moved into a folder: looked up off the main thread, the ones that
// cannot be found reported in one banner, the rest handed to the operation centre as one transfer
// started in the program. The panes and the sidebar drop through this.
#pragma once

#include <vector>

#include "SorvelBase/Model/FileLocation.h"

class QObject;

namespace sorvel::app {

class UndoChain;

namespace DropTransfer {

// Returns at once; nothing happens once `receiver` is gone. `window` holds the operation's questions.
void start(std::vector<FileLocation> locations, const FileLocation& destination, bool copy, QObject* receiver,
           QObject* window, UndoChain* undoChain);

} // namespace DropTransfer

} // namespace sorvel::app
