// The selection as the pane's commands take it.
#pragma once

#include <vector>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel::app {

class PaneModel;

// The selected items of a pane: its visible items whose locations are selected, in their order. Every
// command computes them at the moment it runs.
std::vector<FileItem> selectedItems(const PaneModel& model);

} // namespace sorvel::app
