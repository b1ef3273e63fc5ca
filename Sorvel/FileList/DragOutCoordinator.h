// Drags out of the panes: what a dragged set of items carries (DragWriter), and the bookkeeping that
// tells a drop inside the program from one in another application (DragOutCoordinator). File promises
// have no form on Linux, so other applications take the items' file URLs and copy them themselves.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QPoint>

#include "Sorvel/FileList/DropLogic.h"
#include "SorvelBase/Model/FileItem.h"

class QMimeData;

namespace sorvel::app {

namespace DragWriter {
// The drag data of these items, in their order: the program's location list, and the file URLs of the
// local ones while the setting "transfers.dragOutIncludesFileURL" is on.
std::unique_ptr<QMimeData> mimeData(const std::vector<FileItem>& items);
} // namespace DragWriter

class DragOutCoordinator {
public:
    using Clock = std::chrono::system_clock;

    static DragOutCoordinator& shared();

    // Stamped by a drag source when a drag begins.
    std::optional<Clock::time_point> dragStartedAt;
    // Stamped by every drop target of the program when it accepts a drop.
    std::optional<Clock::time_point> internalDropAt;

    // A drag out of a pane ended at `point` (screen coordinates) with what the destination did.
    void dragEnded(QPoint point, DragOperation operation);
};

} // namespace sorvel::app
