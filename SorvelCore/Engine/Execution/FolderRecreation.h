// Moving an item back to a former place: the folders above that place are made again when they are
// gone, and a folder that stands there again takes back the contents of the one that returns.
#pragma once

#include <vector>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel {
class FileProvider;
}

namespace sorvel::core {

class FileOperationEngine;

class FolderRecreation {
public:
    explicit FolderRecreation(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::relocate and restoreFromTrash.
    void relocate(const FileLocation& from, const FileLocation& to, bool mergingIntoFolder,
                  std::vector<FileLocation>* made = nullptr) const;
    void restoreFromTrash(const FileLocation& inTrash, const FileLocation& original) const;
    // Makes the folder and its missing ancestors; those it made are added to `made`, outermost first.
    void ensureDirectory(const FileLocation& location, std::vector<FileLocation>* made = nullptr) const;
    // Moves the contents of the folder `source` into the folder `destination`; false, with nothing moved,
    // when either is no folder or their trees clash.
    bool mergeBack(const FileLocation& source, const FileLocation& destination, FileProvider& provider) const;

private:
    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
