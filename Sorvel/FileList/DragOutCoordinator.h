// Drags out of the panes: what a dragged set of items carries (DragWriter), and the bookkeeping that
// tells a drop inside the program from one in another application (DragOutCoordinator). File promises
// have no form on Linux: other applications take the local items' file URLs and copy them themselves,
// and one server item is written by the program's own copy when the receiver asks for it by XDS. Those
// requests are gathered per folder and copied together.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>

#include "Sorvel/FileList/DropLogic.h"
#include "SorvelBase/Model/FileItem.h"

class QMimeData;
class QObject;

namespace sorvel::app {

class UndoChain;

namespace DragWriter {
// The drag data of these items, in their order: the program's location list and the file URLs of the
// local ones, and for a single server item on X11 the direct-save offer.
std::unique_ptr<QMimeData> mimeData(const std::vector<FileItem>& items);
} // namespace DragWriter

class DragOutCoordinator {
public:
    using Clock = std::chrono::system_clock;
    // Every new request into a folder pushes its copy back by this much.
    static constexpr std::chrono::milliseconds batchDelay{200};

    static DragOutCoordinator& shared();
    DragOutCoordinator();
    ~DragOutCoordinator();

    // The undo chain the copies register with: the main window's, installed at start-up.
    std::function<UndoChain*()> undoChain;

    // Stamped by a drag source when a drag begins.
    std::optional<Clock::time_point> dragStartedAt;
    // Stamped by every drop target of the program when it accepts a drop.
    std::optional<Clock::time_point> internalDropAt;

    // The moment the last request of a receiver to have an item written reached the program.
    std::optional<Clock::time_point> lastPromiseAt;

    // A dragged item to be written at `path` (a local file path the receiver chose). Requests into one
    // folder within the batch delay of each other become one copy with the origin "drag out";
    // `completion` gets whether that copy succeeded.
    void enqueue(const FileItem& item, const std::string& path, std::function<void(bool)> completion);
    // The folders whose copy waits, for tests.
    std::vector<std::string> pendingFolders() const;

    // A drag out of a pane ended at `point` (screen coordinates) with what the destination did.
    void dragEnded(QPoint point, DragOperation operation);

private:
    struct Entry {
        FileItem item;
        std::string path;
        std::function<void(bool)> completion;
    };
    struct Batch;

    void flush(const std::string& folder);

    std::unique_ptr<QObject> context_;
    std::map<std::string, std::unique_ptr<Batch>> batches_;
};

} // namespace sorvel::app
