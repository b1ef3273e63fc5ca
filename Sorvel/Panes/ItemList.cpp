/*
 * Builds views that are vectors of pointers into shared listings, with a byte of marks beside each
 * pointer. The owners a view holds keep those pointers valid, and its destructor hands them to
 * releaseListing so that a large listing is freed on the pool. The total size and the location
 * index may be filled in later on a const view, each under its own once flag, so threads sharing a
 * view can ask for them at the same time.
 */
#include "Sorvel/Panes/ItemList.h"

#include <algorithm>
#include <functional>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelCore/Archives/ArchiveService.h"

namespace sorvel::app {

Listing makeListing(std::vector<FileItem> items)
{
    return std::make_shared<const std::vector<FileItem>>(std::move(items));
}

const Listing& emptyListing()
{
    static const Listing empty = makeListing({});
    return empty;
}

// The caller has to move its reference in: a copy left behind keeps the count above 1, and the
// listing is then freed wherever that copy goes. A last reference to 2000 entries is dropped here,
// one to 2001 on the pool.
void releaseListing(Listing listing)
{
    constexpr std::size_t freedHere = 2000;
    if (listing && listing.use_count() == 1 && listing->size() > freedHere) {
        submitToPool([listing = std::move(listing)]() mutable { listing.reset(); });
    }
}

void assignListing(Listing& slot, Listing value)
{
    releaseListing(std::exchange(slot, std::move(value)));
}

namespace {

// The marks are bits added together: a local folder without a dot in its name, with one tag and no
// origin, gets 1 + 16 = 17.
std::uint8_t marksOf(const FileItem& item)
{
    std::uint8_t marks = 0;
    if (item.isNavigable()) {
        marks |= ItemView::navigable;
    }
    if (item.location.isRemote()) {
        marks |= ItemView::onServer;
    } else if (item.name.find('.') != std::string::npos && core::ArchiveService::canExtract(item.name)) {
        // An archive is known by the ending of its name, which a name without a dot lacks.
        marks |= ItemView::archive;
    }
    if (item.origin) {
        marks |= ItemView::withOrigin;
        if (item.origin->isQuarantined()) {
            marks |= ItemView::quarantined;
        }
    }
    if (!item.tags.empty()) {
        marks |= ItemView::tagged;
    }
    return marks;
}

} // namespace

ItemView::ItemView(std::vector<Listing> owners, std::vector<const FileItem*> entries)
    : owners_(std::move(owners)), entries_(std::move(entries))
{
    marks_.reserve(entries_.size());
    std::int64_t total = 0;
    for (const FileItem* entry : entries_) {
        marks_.push_back(marksOf(*entry));
        everyMark_ |= marks_.back();
        // Starts at 0xff and loses each bit some entry lacks: marks 17 and 1 leave 1 here and 17
        // in everyMark_.
        commonMarks_ &= marks_.back();
        total += entry->size.value_or(0);
    }
    // The entries were read anyway, so the sum is stored now; using up the flag keeps totalSize()
    // from adding them a second time.
    std::call_once(summed_, [&] { totalSize_ = total; });
}

// `marks` must match `entries` in length and order, since both are read by the same position.
ItemView::ItemView(std::vector<Listing> owners, std::vector<const FileItem*> entries,
                   std::vector<std::uint8_t> marks)
    : owners_(std::move(owners)), entries_(std::move(entries)), marks_(std::move(marks))
{
    for (auto mark : marks_) {
        everyMark_ |= mark;
        commonMarks_ &= mark;
    }
}

bool ItemView::inOneListing() const
{
    if (entries_.empty() || owners_.size() == 1) {
        return true;
    }
    // std::less orders pointers into different arrays consistently, which the built-in < does not
    // promise.
    const std::less<const FileItem*> before;
    auto in = [&](const Listing& owner, const FileItem* entry) {
        return !owner->empty() && !before(entry, owner->data()) &&
               before(entry, owner->data() + owner->size());
    };
    const auto first = std::find_if(owners_.begin(), owners_.end(),
                                    [&](const Listing& owner) { return in(owner, entries_.front()); });
    return first != owners_.end() && std::all_of(entries_.begin(), entries_.end(),
                                                 [&](const FileItem* entry) { return in(*first, entry); });
}

std::int64_t ItemView::totalSize() const
{
    std::call_once(summed_, [this] {
        for (const FileItem* entry : entries_) {
            totalSize_ += entry->size.value_or(0);
        }
    });
    return totalSize_;
}

ItemView::~ItemView()
{
    // Moved, not copied: a reference left in owners_ would hide from releaseListing that it is the
    // last.
    for (auto& owner : owners_) {
        releaseListing(std::move(owner));
    }
}

void ItemView::makeIndex() const
{
    std::call_once(indexed_, [this] {
        std::size_t size = 2;
        // Three entries take 8 slots (2, 4, 8). At least half the slots stay free, so each probe
        // comes to an end, and the power of two lets the mask replace a division.
        while (size < entries_.size() * 2) {
            size *= 2;
        }
        slots_.assign(size, 0);
        const std::size_t mask = size - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t slot = std::hash<FileLocation>()(entries_[i]->location) & mask;
            while (slots_[slot] != 0) {
                slot = (slot + 1) & mask;
            }
            slots_[slot] = static_cast<std::uint32_t>(i + 1);
        }
        // Pairs with the acquire in hasIndex(): a thread that reads true also sees the filled
        // slots.
        indexMade_.store(true, std::memory_order_release);
    });
}

// Probes from the hashed slot to the first free one, comparing locations since different ones can
// share a slot. Of entries with equal locations the first is found, as it was put in first.
std::optional<std::size_t> ItemView::position(const FileLocation& location) const
{
    makeIndex();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<FileLocation>()(location) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t i = slots_[slot] - 1;
        if (entries_[i]->location == location) {
            return i;
        }
    }
    return std::nullopt;
}

namespace {

std::atomic<std::size_t> copiedEntries{0};

} // namespace

std::vector<FileItem> ItemView::copies() const
{
    copiedEntries.fetch_add(entries_.size(), std::memory_order_relaxed);
    std::vector<FileItem> copied;
    copied.reserve(entries_.size());
    for (const auto* entry : entries_) {
        copied.push_back(*entry);
    }
    return copied;
}

std::size_t ItemView::entriesCopied()
{
    return copiedEntries.load(std::memory_order_relaxed);
}

ItemList itemsOf(const Listing& listing)
{
    std::vector<const FileItem*> entries;
    entries.reserve(listing->size());
    for (const auto& item : *listing) {
        entries.push_back(&item);
    }
    return std::make_shared<const ItemView>(std::vector<Listing>{listing}, std::move(entries));
}

// Positions are not checked and must be below the listing's size; {2, 0} gives its third entry,
// then its first.
ItemList itemsAt(const Listing& listing, const std::vector<std::size_t>& positions)
{
    std::vector<const FileItem*> entries;
    entries.reserve(positions.size());
    for (auto position : positions) {
        entries.push_back(&(*listing)[position]);
    }
    return std::make_shared<const ItemView>(std::vector<Listing>{listing}, std::move(entries));
}

const ItemList& emptyItems()
{
    static const ItemList empty = std::make_shared<const ItemView>();
    return empty;
}

} // namespace sorvel::app
