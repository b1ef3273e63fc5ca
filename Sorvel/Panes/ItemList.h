// Entries of a pane's listings in an order of their own, without copies of them: what a pane shows
// (its filtered, sorted items, the sorted children of an unfolded folder, the visible order) refers to
// the entries of the listings the provider returned, which it keeps alive. A listing of a million
// entries is therefore held once, however it is filtered, sorted and shown.
//
//     ItemList sorted = ItemView::ordered(listing, order);  // order: positions in `listing`
//     for (const FileItem& item : *sorted) { ... }
#pragma once

#include <cstddef>
#include <iterator>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel::app {

// A listing shared between the model and the work that filters and sorts it; never changed in place.
using Listing = std::shared_ptr<const std::vector<FileItem>>;

Listing makeListing(std::vector<FileItem> items);
// The one empty listing.
const Listing& emptyListing();
// Drops a reference; the last one of a large listing is freed off the calling thread, since freeing a
// hundred thousand entries would hold the UI thread for tens of milliseconds.
void releaseListing(Listing listing);
// Puts `value` in `slot` and releases what was there.
void assignListing(Listing& slot, Listing value);
template <typename Map> void releaseAll(Map& listings)
{
    for (auto& entry : listings) {
        releaseListing(std::move(entry.second));
    }
    listings.clear();
}

class ItemView {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FileItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const FileItem*;
        using reference = const FileItem&;

        iterator() = default;
        explicit iterator(const FileItem* const* at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return *at_; }
        reference operator[](difference_type n) const { return *at_[n]; }
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { auto was = *this; ++at_; return was; }
        iterator& operator--() { --at_; return *this; }
        iterator operator--(int) { auto was = *this; --at_; return was; }
        iterator& operator+=(difference_type n) { at_ += n; return *this; }
        iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
        friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
        friend auto operator<=>(iterator a, iterator b) { return a.at_ <=> b.at_; }
        // The entry's place in memory, for lookups that must not copy it.
        const FileItem* address() const { return *at_; }

    private:
        const FileItem* const* at_ = nullptr;
    };
    using const_iterator = iterator;
    using value_type = FileItem;

    // What the views and the menus ask of each entry, kept beside it so that they are answered without
    // reading the entry: a view lays out a hundred thousand rows, and the menus are validated over as
    // many selected ones, while the entries lie all over memory.
    enum Mark : std::uint8_t {
        // A folder, or a link to one.
        navigable = 1,
        onServer = 2,
        // A local file whose name is that of an archive the program unpacks.
        archive = 4,
        quarantined = 8,
        // Carries one tag or more.
        tagged = 16,
        // Has an origin record.
        withOrigin = 32,
    };

    ItemView() = default;
    // `entries` point into the `owners`, which they keep alive. Each entry is read once for its marks.
    ItemView(std::vector<Listing> owners, std::vector<const FileItem*> entries);
    // Entries taken from other views with the marks they have there: none is read.
    ItemView(std::vector<Listing> owners, std::vector<const FileItem*> entries,
             std::vector<std::uint8_t> marks);
    // Gives a large listing it held last to a worker to free, as releaseListing does.
    ~ItemView();
    ItemView(const ItemView&) = delete;
    ItemView& operator=(const ItemView&) = delete;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const FileItem& operator[](std::size_t i) const { return *entries_[i]; }
    const FileItem& front() const { return *entries_.front(); }
    const FileItem& back() const { return *entries_.back(); }
    iterator begin() const { return iterator(entries_.data()); }
    iterator end() const { return iterator(entries_.data() + entries_.size()); }

    const std::vector<const FileItem*>& entries() const { return entries_; }
    bool isNavigable(std::size_t i) const { return (marks_[i] & navigable) != 0; }
    std::uint8_t marks(std::size_t i) const { return marks_[i]; }
    // Whether any entry has the mark.
    bool anyMarked(Mark mark) const { return (everyMark_ & mark) != 0; }
    // Whether there are entries and every one has the mark.
    bool allMarked(Mark mark) const { return !entries_.empty() && (commonMarks_ & mark) != 0; }
    // Whether every entry lies in one of the listings (comparing addresses alone).
    bool inOneListing() const;
    // The sizes of the entries added up (none counts 0). A view of entries taken from other views reads
    // them at the first call.
    std::int64_t totalSize() const;
    const std::vector<Listing>& owners() const { return owners_; }
    // Copies of the entries, for work that must own them.
    std::vector<FileItem> copies() const;
    // The entries copies() has copied so far, over every view: what a test reads to know that a step
    // made no copy of a large selection.
    static std::size_t entriesCopied();

    // The position of the entry at `location`; none when no entry is there. The first call hashes
    // every entry's location into an index: the work that filters and sorts a listing makes it
    // (makeIndex) before the list reaches the UI thread, where a hundred thousand hashes would hold
    // the window.
    std::optional<std::size_t> position(const FileLocation& location) const;
    void makeIndex() const;
    bool hasIndex() const { return indexMade_.load(std::memory_order_acquire); }

private:
    std::vector<Listing> owners_;
    std::vector<const FileItem*> entries_;
    std::vector<std::uint8_t> marks_;
    // The marks of any entry, and those every entry has.
    std::uint8_t everyMark_ = 0;
    std::uint8_t commonMarks_ = 0xff;
    mutable std::once_flag summed_;
    mutable std::int64_t totalSize_ = 0;
    // Open addressing over the entries' positions plus one (0 marks a free slot), twice as many slots
    // as entries, rounded up to a power of two.
    mutable std::once_flag indexed_;
    mutable std::vector<std::uint32_t> slots_;
    mutable std::atomic<bool> indexMade_ = false;
};

// A view shared between the model, its views and the work that makes it; never changed in place.
using ItemList = std::shared_ptr<const ItemView>;

// Every entry of a listing, in its order.
ItemList itemsOf(const Listing& listing);
// The entries of `listing` at `positions`, in that order.
ItemList itemsAt(const Listing& listing, const std::vector<std::size_t>& positions);
// The one empty list.
const ItemList& emptyItems();
// A list frees the listings it held last as releaseListing does, so dropping one needs nothing more;
// these keep the listings' way of saying so.
inline void releaseListing(ItemList list)
{
    list.reset();
}
inline void assignListing(ItemList& slot, ItemList value)
{
    slot = std::move(value);
}

} // namespace sorvel::app
