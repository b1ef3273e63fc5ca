// The one set of rules for dropping dragged items onto a folder, asked by every drop target while a drag
// hovers and again when it lands: nothing onto itself or into its own subfolder, nothing into the folder
// it already lies in; the copy and move keys decide; otherwise a move within one volume and a copy
// across volumes or servers. The keys are the desktop's: Ctrl copies and Shift moves.
#pragma once

#include <vector>

#include <QStringList>
#include <Qt>

#include "SorvelBase/Model/FileLocation.h"

class QMimeData;

namespace sorvel::app {

enum class DragOperation { none, copy, move, generic };

struct DragOperations {
    bool copy = false;
    bool move = false;
    bool generic = false;

    // A drag of this program's own offers all three.
    static DragOperations all() { return {true, true, true}; }
    static DragOperations from(Qt::DropActions actions);
};

struct DropInfo {
    // The dragged locations, as FilePasteboard reads them.
    std::vector<FileLocation> locations;
    DragOperations allowed;
    bool copyKey = false;
    bool moveKey = false;

    // From a drag event: `fromThisProgram` when the drag started in one of the program's own views.
    static DropInfo from(const QMimeData& data, Qt::DropActions actions, Qt::KeyboardModifiers modifiers,
                         bool fromThisProgram);
};

namespace DropLogic {

// What the file views register for: the program's locations, then file URLs.
QStringList acceptedTypes();
// Whether a move between the two stays on one volume: the same server, or the same device; true when
// a local device cannot be read.
bool sameVolume(const FileLocation& source, const FileLocation& destination);
DragOperation operation(const DropInfo& info, const FileLocation& destination);
// The Qt action a drop of that operation shows and performs.
Qt::DropAction dropAction(DragOperation operation, const DropInfo& info);
// Whether a drop with that operation copies: generic copies unless the move key is held.
bool copies(DragOperation operation, bool moveKey);

} // namespace DropLogic

} // namespace sorvel::app
