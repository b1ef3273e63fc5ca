// The drop rules.
#include "Sorvel/FileList/DropLogic.h"

#include <sys/stat.h>

#include <QDropEvent>
#include <QMimeData>

#include "Sorvel/Commands/FilePasteboard.h"
#include "SorvelCore/Local/UnifiedApplications.h"

namespace sorvel::app {

DragOperations DragOperations::from(Qt::DropActions actions)
{
    // Generic stays false here, so only a drag of the program's own, which gets all(), can end as
    // generic.
    return {actions.testFlag(Qt::CopyAction), actions.testFlag(Qt::MoveAction), false};
}

DropInfo DropInfo::from(const QDropEvent& event)
{
    // Qt gives a source object only when the drag began in this same process; a null source
    // therefore means another program.
    return from(*event.mimeData(), event.possibleActions(), event.modifiers(), event.source() != nullptr);
}

DropInfo DropInfo::from(const QMimeData& data, Qt::DropActions actions, Qt::KeyboardModifiers modifiers,
                        bool fromThisProgram)
{
    DropInfo info;
    info.locations = FilePasteboard::locations(data);
    info.allowed = fromThisProgram ? DragOperations::all() : DragOperations::from(actions);
    info.copyKey = modifiers.testFlag(Qt::ControlModifier);
    // Ctrl wins when both keys are held, so copyKey and moveKey are never true together.
    info.moveKey = modifiers.testFlag(Qt::ShiftModifier) && !info.copyKey;
    return info;
}

namespace DropLogic {

QStringList acceptedTypes()
{
    return {QString::fromLatin1(FilePasteboard::locationsType), QStringLiteral("text/uri-list")};
}

bool sameVolume(const FileLocation& source, const FileLocation& destination)
{
    // The provider is compared first because device numbers say something only about local paths;
    // two places on one server count as one volume without any stat.
    if (!source.sameProvider(destination)) {
        return false;
    }
    if (source.isRemote()) {
        return true;
    }
    struct stat a {};
    struct stat b {};
    if (::stat(source.path().c_str(), &a) != 0 || ::stat(destination.path().c_str(), &b) != 0) {
        return true;
    }
    return a.st_dev == b.st_dev;
}

// Refusals come first, so no key can force them; then the keys decide, and only then the volumes.
DragOperation operation(const DropInfo& info, const FileLocation& destination)
{
    // File promises have no form on Linux: a drag without locations is refused.
    if (info.locations.empty()) {
        return DragOperation::none;
    }
    const std::string& target = destination.path();
    for (const auto& source : info.locations) {
        if (source == destination) {
            return DragOperation::none;
        }
        const std::string& path = source.path();
        // The closing slash keeps the match to whole names: "/a/b" becomes "/a/b/", which "/a/b/c"
        // starts with but "/a/bc" does not. A path that already ends in a slash, such as "/", gets
        // no second one.
        std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
        if (source.sameProvider(destination) && target.starts_with(prefix)) {
            return DragOperation::none;
        }
    }
    // One item from elsewhere, or one without a parent, is enough for the drop to go on with all
    // of them.
    bool allThere = true;
    for (const auto& source : info.locations) {
        auto parent = source.parent();
        if (!parent || *parent != destination) {
            allThere = false;
            break;
        }
    }
    if (allThere) {
        return DragOperation::none;
    }
    const auto& allowed = info.allowed;
    if (info.copyKey && allowed.copy) {
        return DragOperation::copy;
    }
    // Shift on a drag that allows neither move nor generic falls through to the volume rule, which
    // can still end in a copy.
    if (info.moveKey) {
        if (allowed.move) {
            return DragOperation::move;
        }
        if (allowed.generic) {
            return DragOperation::generic;
        }
    }
    auto fallback = [&] {
        if (allowed.copy) {
            return DragOperation::copy;
        }
        return allowed.generic ? DragOperation::generic : DragOperation::none;
    };
    // The answer holds for the whole drop: a single source on another volume turns it all into a
    // copy.
    for (const auto& source : info.locations) {
        if (!sameVolume(source, destination)) {
            return fallback();
        }
    }
    // A drag that offers copy alone is copied even within one volume.
    return allowed.move ? DragOperation::move : fallback();
}

Qt::DropAction dropAction(DragOperation operation, const DropInfo& info)
{
    switch (operation) {
    case DragOperation::none:
        return Qt::IgnoreAction;
    case DragOperation::move:
        return Qt::MoveAction;
    case DragOperation::copy:
        return Qt::CopyAction;
    case DragOperation::generic:
        // Qt has no generic action, so it becomes a real one here: move with Shift held, copy
        // without.
        return copies(operation, info.moveKey) ? Qt::CopyAction : Qt::MoveAction;
    }
    return Qt::IgnoreAction;
}

bool copies(DragOperation operation, bool moveKey)
{
    switch (operation) {
    case DragOperation::move:
        return false;
    case DragOperation::generic:
        return !moveKey;
    case DragOperation::none:
    case DragOperation::copy:
        return true;
    }
    return true;
}

DragOperation operationOf(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return DragOperation::copy;
    case Qt::MoveAction:
        return DragOperation::move;
    // dropAction never yields a link, so this comes from a destination that chose it itself.
    case Qt::LinkAction:
        return DragOperation::generic;
    default:
        return DragOperation::none;
    }
}

FileLocation dropFolder(const FileLocation& destination)
{
    if (!destination.isApplications()) {
        return destination;
    }
    auto roots = core::UnifiedApplications::defaultRoots();
    return FileLocation::local(roots.empty() ? std::string("/usr/share/applications") : roots.front());
}

void answerMove(QDragMoveEvent& event, DragOperation operation)
{
    if (operation == DragOperation::none) {
        event.ignore();
        return;
    }
    // The info is built anew from the event because a generic operation needs the state of the
    // move key.
    event.setDropAction(dropAction(operation, DropInfo::from(event)));
    event.accept(QRect());
}

void followEntering(QDragEnterEvent& event)
{
    // An event that answerMove already accepted keeps its action, so this has to run after it.
    if (!event.isAccepted() && !FilePasteboard::locations(*event.mimeData()).empty()) {
        event.setDropAction(Qt::IgnoreAction);
        event.accept(QRect());
    }
}

void answerDrop(QDropEvent& event, DragOperation operation)
{
    if (operation == DragOperation::none) {
        event.ignore();
        return;
    }
    // The drop has been carried out by now; the action set here is what the drag's source learns
    // of it, and operationOf reads it back there.
    event.setDropAction(dropAction(operation, DropInfo::from(event)));
    event.accept();
}

} // namespace DropLogic

} // namespace sorvel::app
