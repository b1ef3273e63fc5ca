// Drag data and the end of drags.
#include "Sorvel/FileList/DragOutCoordinator.h"

#include <QMimeData>

#include "Sorvel/FileList/FilePasteboard.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

std::string operationText(DragOperation operation)
{
    switch (operation) {
    case DragOperation::none:
        return "none";
    case DragOperation::copy:
        return "copy";
    case DragOperation::move:
        return "move";
    case DragOperation::generic:
        return "generic";
    }
    return "none";
}

} // namespace

std::unique_ptr<QMimeData> DragWriter::mimeData(const std::vector<FileItem>& items)
{
    std::vector<FileLocation> locations;
    locations.reserve(items.size());
    for (const auto& item : items) {
        locations.push_back(item.location);
    }
    auto data = std::make_unique<QMimeData>();
    FilePasteboard::write(locations, *data,
                          SettingsStore::standard().boolValue(SettingsKey::dragOutIncludesFileURL));
    return data;
}

DragOutCoordinator& DragOutCoordinator::shared()
{
    static DragOutCoordinator coordinator;
    return coordinator;
}

void DragOutCoordinator::dragEnded(QPoint, DragOperation operation)
{
    if (!dragStartedAt) {
        return;
    }
    auto start = *dragStartedAt;
    dragStartedAt.reset();
    if (operation == DragOperation::none) {
        Log::info(LogCategory::ui, "Drag ended without a drop");
        return;
    }
    if (internalDropAt && *internalDropAt >= start) {
        return;
    }
    // Without file promises the receiving application copies from the file URLs itself, and which one
    // it is cannot be told from here.
    Log::info(LogCategory::transfer, "Drag-out dropped",
              LogParams{{"target", "?"}, {"operation", operationText(operation)}, {"copiedBy", "receiving application"}});
}

} // namespace sorvel::app
