/*
 * Copies the model's current selection into items the caller owns.
 */
#include "Sorvel/Commands/Selection.h"

#include "Sorvel/Panes/PaneModel.h"

namespace sorvel::app {

std::vector<FileItem> selectedItems(const PaneModel& model)
{
    return model.selectedItems()->copies();
}

} // namespace sorvel::app
