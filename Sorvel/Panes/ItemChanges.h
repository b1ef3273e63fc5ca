// What changed from one list a pane showed to the next, as ranges of rows: the entries that went, the
// entries that came and the kept entries whose facts changed. The pane model works it out once, where
// it sorts (off the UI thread for a large listing); the list and the thumbnail grid apply it as row
// signals instead of comparing the lists themselves.
//
//     ItemChanges changes = ItemChanges::between(before, after);
//     if (changes.inOrder) {
//         for (auto range : reversed(changes.removed)) { ... }   // positions in `before`
//         for (auto range : changes.inserted) { ... }            // positions in `after`
//     }
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Sorvel/Panes/ItemList.h"

namespace sorvel::app {

struct ItemRange {
    std::size_t first = 0;
    std::size_t count = 0;
    bool operator==(const ItemRange&) const = default;
};

struct ItemChanges {
    // Held weakly: the list a view shows keeps it alive as long as the view can still apply this, and
    // the pane does not keep a second listing for it.
    std::weak_ptr<const ItemView> before;
    ItemList after;
    // False when entries both lists hold changed their order, which ranges cannot say: a view then
    // takes `after` whole.
    bool inOrder = true;
    // Positions in `before`, ascending and apart; a view removes them last first.
    std::vector<ItemRange> removed;
    // Positions in `after`, ascending and apart; a view inserts them first first, once the removals
    // are done.
    std::vector<ItemRange> inserted;
    // Positions in `after` of kept entries whose facts (size, dates, tags, …) changed.
    std::vector<ItemRange> changed;

    // Whether a view that shows `shown` can reach `after` by these ranges.
    bool appliesTo(const ItemList& shown) const
    {
        return inOrder && shown != nullptr && !before.owner_before(shown) && !shown.owner_before(before) &&
               !before.expired();
    }
    bool empty() const { return removed.empty() && inserted.empty() && changed.empty(); }

    // Where each of the `count` entries of `before` is in `after`; -1 for one removed.
    std::vector<int> targets(std::size_t count) const;

    // Entries are the same entry when their locations are equal. Linear in the sizes of both lists.
    static ItemChanges between(ItemList before, ItemList after);
};

} // namespace sorvel::app
