// The Trash test over the freedesktop Trash folders and the per-folder answer cache of one selection.
#include "SorvelCore/Deletion/TrashAvailability.h"

#include <map>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelPlatform/Trash/Trash.h"

namespace sorvel::core::TrashAvailability {

bool volumeHasTrash(const std::string& path)
{
    try {
        platform::Trash::trashFolderFor(path);
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<FileItem> itemsWithoutTrash(const std::vector<FileItem>& items,
                                        const std::function<bool(const std::string& folder)>& hasTrash)
{
    std::map<std::string, bool> answers;
    std::vector<FileItem> without;
    for (const auto& item : items) {
        if (!item.location.isLocal()) {
            continue;
        }
        auto folder = RemotePath::parent(item.location.path());
        auto known = answers.find(folder);
        if (known == answers.end()) {
            known = answers.emplace(folder, hasTrash(folder)).first;
        }
        if (!known->second) {
            without.push_back(item);
        }
    }
    return without;
}

} // namespace sorvel::core::TrashAvailability
