/*
 * Carries out a drop in two steps: the locations are first resolved into items through
 * FileClipboard, then the items found go to the operation centre as a single transfer.
 */
#include "Sorvel/Commands/DropTransfer.h"

#include <QPointer>

#include "Sorvel/Commands/FileClipboard.h"
#include "Sorvel/Operations/OperationCenter.h"

namespace sorvel::app::DropTransfer {

void start(std::vector<FileLocation> locations, const FileLocation& destination, bool copy, QObject* receiver,
           QObject* window, UndoChain* undoChain)
{
    // The lookup may outlast the window, so the callback holds it weakly and passes null if it has
    // gone by then.
    QPointer<QObject> windowGuard(window);
    FileClipboard::resolve(std::move(locations), receiver,
                           [destination, copy, windowGuard, undoChain](FileClipboard::Resolved resolved) {
                               // Reported before the test for an empty list, so a drop where
                               // nothing was found still shows its banner.
                               FileClipboard::report(resolved.failures, copy, destination);
                               if (resolved.items.empty()) {
                                   return;
                               }
                               OperationCenter::shared().transfer(
                                   copy ? core::FileOperationKind::copy : core::FileOperationKind::move,
                                   std::move(resolved.items), destination, windowGuard.data(), undoChain);
                           });
}

} // namespace sorvel::app::DropTransfer
