// Which of the selected local items lie on a volume without a Trash, asked before anything is trashed
// so that those items can be offered for immediate deletion instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel::core::TrashAvailability {

// Whether the volume of `path` has a Trash the item could go to; creates the Trash folder when it is
// missing and can be made.
bool volumeHasTrash(const std::string& path);

// The local items whose folder's volume has no Trash, in input order; `hasTrash` is asked once per
// folder. Remote items and the applications view are never returned.
std::vector<FileItem> itemsWithoutTrash(const std::vector<FileItem>& items,
                                        const std::function<bool(const std::string& folder)>& hasTrash);

} // namespace sorvel::core::TrashAvailability
