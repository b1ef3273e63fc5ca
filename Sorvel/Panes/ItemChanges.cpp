// Two lists of a pane compared as ranges of rows.
#include "Sorvel/Panes/ItemChanges.h"

#include <functional>
#include <unordered_map>
#include <utility>

namespace sorvel::app {

namespace {

// Hashes and compares locations held by the entries themselves, so a hundred thousand are not copied.
struct LocationOf {
    using is_transparent = void;
    std::size_t operator()(const FileLocation* location) const { return std::hash<FileLocation>()(*location); }
    bool operator()(const FileLocation* a, const FileLocation* b) const { return *a == *b; }
};

// The runs of `marks` equal to `wanted`, as ranges offset by `base`.
std::vector<ItemRange> runs(const std::vector<char>& marks, char wanted, std::size_t base)
{
    std::vector<ItemRange> found;
    for (std::size_t i = 0; i < marks.size();) {
        if (marks[i] != wanted) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < marks.size() && marks[j] == wanted) {
            ++j;
        }
        found.push_back({base + i, j - i});
        i = j;
    }
    return found;
}

// How many entries both lists hold at the same places at their start and at their end: a file that
// came or went leaves the rest of a sorted list in place.
struct CommonEnds {
    std::size_t head = 0;
    std::size_t tail = 0;
};

CommonEnds commonEnds(const ItemView& old, const ItemView& fresh)
{
    const std::size_t oldCount = old.size();
    const std::size_t newCount = fresh.size();
    CommonEnds ends;
    while (ends.head < oldCount && ends.head < newCount && old[ends.head].location == fresh[ends.head].location) {
        ++ends.head;
    }
    while (ends.tail < oldCount - ends.head && ends.tail < newCount - ends.head &&
           old[oldCount - 1 - ends.tail].location == fresh[newCount - 1 - ends.tail].location) {
        ++ends.tail;
    }
    return ends;
}

// Which entries of the old middle stay (`staying`), and where each entry of the new middle came from
// (`source`, a position in `old`; -1: it is new). False when kept entries changed their order.
bool matchMiddles(const ItemView& old, const ItemView& fresh, CommonEnds ends, std::vector<char>& staying,
                  std::vector<std::ptrdiff_t>& source)
{
    const std::size_t head = ends.head;
    const std::size_t oldMiddle = staying.size();
    const std::size_t newMiddle = source.size();
    if (oldMiddle == 0 || newMiddle == 0) {
        return true;
    }
    // Lists of the same listings (a new filter or sort of it) hold the very same entries: they are
    // matched by address, which is far cheaper to hash than a location.
    const bool sameListings = old.owners() == fresh.owners();
    std::unordered_map<const FileLocation*, std::size_t, LocationOf, LocationOf> byLocation;
    std::unordered_map<const FileItem*, std::size_t> byAddress;
    if (sameListings) {
        byAddress.reserve(newMiddle);
    } else {
        byLocation.reserve(newMiddle);
    }
    for (std::size_t j = 0; j < newMiddle; ++j) {
        if (sameListings) {
            byAddress.emplace(&fresh[head + j], j);
        } else {
            byLocation.emplace(&fresh[head + j].location, j);
        }
    }
    auto positionOf = [&](const FileItem& item) -> std::ptrdiff_t {
        if (sameListings) {
            auto found = byAddress.find(&item);
            return found == byAddress.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
        }
        auto found = byLocation.find(&item.location);
        return found == byLocation.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
    };
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 0; i < oldMiddle; ++i) {
        const std::ptrdiff_t at = positionOf(old[head + i]);
        if (at < 0) {
            continue;
        }
        const auto to = static_cast<std::size_t>(at);
        if (any && to <= last) {
            return false;
        }
        any = true;
        last = to;
        staying[i] = 1;
        source[to] = static_cast<std::ptrdiff_t>(head + i);
    }
    return true;
}

// The kept entries whose facts differ, as ranges of `fresh`; the same entry of a shared listing needs
// no comparing.
std::vector<ItemRange> changedRanges(const ItemView& old, const ItemView& fresh, CommonEnds ends,
                                     const std::vector<std::ptrdiff_t>& source)
{
    const std::size_t oldCount = old.size();
    const std::size_t newCount = fresh.size();
    std::vector<char> differs(newCount, 0);
    auto compare = [&](std::size_t from, std::size_t to) {
        const FileItem& was = old[from];
        const FileItem& now = fresh[to];
        differs[to] = (&was != &now && !(was == now)) ? 1 : 0;
    };
    for (std::size_t i = 0; i < ends.head; ++i) {
        compare(i, i);
    }
    for (std::size_t j = 0; j < source.size(); ++j) {
        if (source[j] >= 0) {
            compare(static_cast<std::size_t>(source[j]), ends.head + j);
        }
    }
    for (std::size_t t = 0; t < ends.tail; ++t) {
        compare(oldCount - 1 - t, newCount - 1 - t);
    }
    return runs(differs, 1, 0);
}

} // namespace

ItemChanges ItemChanges::between(ItemList before, ItemList after)
{
    ItemChanges changes;
    if (!before) {
        before = emptyItems();
    }
    changes.before = before;
    changes.after = after ? std::move(after) : emptyItems();
    const ItemView& old = *before;
    const ItemView& fresh = *changes.after;
    if (before == changes.after) {
        return changes;
    }
    const CommonEnds ends = commonEnds(old, fresh);
    std::vector<char> staying(old.size() - ends.head - ends.tail, 0);
    std::vector<std::ptrdiff_t> source(fresh.size() - ends.head - ends.tail, -1);
    if (!matchMiddles(old, fresh, ends, staying, source)) {
        changes.inOrder = false;
        return changes;
    }
    changes.removed = runs(staying, 0, ends.head);
    std::vector<char> kept(source.size(), 0);
    for (std::size_t j = 0; j < source.size(); ++j) {
        kept[j] = source[j] >= 0 ? 1 : 0;
    }
    changes.inserted = runs(kept, 0, ends.head);
    changes.changed = changedRanges(old, fresh, ends, source);
    return changes;
}

std::vector<int> ItemChanges::targets(std::size_t count) const
{
    std::vector<int> target(count, -1);
    std::size_t gone = 0;
    std::size_t came = 0;
    int to = 0;
    for (std::size_t from = 0; from < count; ++from) {
        while (gone < removed.size() && removed[gone].first + removed[gone].count <= from) {
            ++gone;
        }
        if (gone < removed.size() && removed[gone].first <= from) {
            continue;
        }
        while (came < inserted.size() && inserted[came].first == static_cast<std::size_t>(to)) {
            to += static_cast<int>(inserted[came].count);
            ++came;
        }
        target[from] = to++;
    }
    return target;
}

} // namespace sorvel::app
