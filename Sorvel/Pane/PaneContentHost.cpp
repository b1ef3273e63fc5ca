// The selected items of a pane, as every pane command takes them.
#include "Sorvel/Pane/PaneContentHost.h"

#include "Sorvel/Panes/PaneModel.h"

namespace sorvel::app {

std::vector<FileItem> selectedItems(const PaneModel& model)
{
    std::vector<FileItem> selected;
    const auto& selection = model.selection();
    if (selection.empty()) {
        return selected;
    }
    for (const auto& item : model.visibleItems()) {
        if (selection.contains(item.location)) {
            selected.push_back(item);
        }
    }
    return selected;
}

} // namespace sorvel::app
