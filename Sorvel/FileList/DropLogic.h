// The one set of rules for dropping dragged items onto a folder, asked by every drop target while a drag
// hovers and again when it lands: nothing onto itself or into its own subfolder, nothing into the folder
// it already lies in; the copy and move keys decide; otherwise a move within one volume and a copy
// across volumes or servers. The keys are the desktop's: Ctrl copies and Shift moves.
#pragma once

#include <vector>

#include <QStringList>
#include <Qt>

#include "SorvelBase/Model/FileLocation.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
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
    static DropInfo from(const QDropEvent& event);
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
// What a drag from a file view did, by the action its destination took.
DragOperation operationOf(Qt::DropAction action);
// The folder a drop onto `destination` goes into: the applications view is no folder on Linux, so what
// is dropped on it goes where the user's own desktop entries live.
FileLocation dropFolder(const FileLocation& destination);

// How the file views answer drag events, once they know the operation at the pointer. A move is
// answered with an empty rectangle, so that every move is asked again; a drag that enters where it
// cannot drop is still followed when it carries locations, or it would never be asked again once it
// hovers over a folder that takes it.
void answerMove(QDragMoveEvent& event, DragOperation operation);
void followEntering(QDragEnterEvent& event);
void answerDrop(QDropEvent& event, DragOperation operation);

} // namespace DropLogic

} // namespace sorvel::app
