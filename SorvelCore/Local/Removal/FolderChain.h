// The folders from a walk's starting folder down to the one in hand, each opened relative to its parent
// without following a link. Only the deepest few keep a descriptor: the others are opened again by name
// when the walk climbs back to them and must then still be the same folder (device and inode). So a
// tree of any depth costs a bounded number of descriptors, and a folder swapped under the walk is
// never entered in its place.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

#include "SorvelPlatform/Copy/UniqueFd.h"

namespace sorvel::core {

class FolderChain {
public:
    // Folders below the top that keep their descriptors.
    static constexpr std::size_t heldLevels = 32;

    // `top` is an open folder; it stays open for the chain's life.
    explicit FolderChain(platform::UniqueFd top);

    // Opens the folder `name` inside the deepest one (O_DIRECTORY | O_NOFOLLOW) and makes it the
    // deepest. Answers false with errno set when it cannot be opened.
    bool enter(const std::string& name);
    // Makes the folder above the deepest one the deepest again.
    void leave();
    // The descriptor of the deepest folder, opened again when it was let go; -1 with errno set when
    // that is impossible (ESTALE when another folder now stands under its name).
    int current();
    // Levels below the top.
    std::size_t depth() const { return levels_.size() - 1; }
    // The device of the deepest folder, as it was when it was entered.
    dev_t device() const { return levels_.back().device; }

private:
    struct Level {
        std::string name;
        dev_t device = 0;
        ino_t inode = 0;
        platform::UniqueFd fd;
    };
    // Lets go of descriptors above the deepest `heldLevels`, the top excepted.
    void trim();

    std::vector<Level> levels_;
};

} // namespace sorvel::core
