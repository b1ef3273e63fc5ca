#include "Sorvel/Panes/ItemList.h"

#include "SorvelBase/Concurrency/Offload.h"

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

ItemView::ItemView(std::vector<Listing> owners, std::vector<const FileItem*> entries)
    : owners_(std::move(owners)), entries_(std::move(entries))
{
    navigable_.reserve(entries_.size());
    for (const FileItem* entry : entries_) {
        navigable_.push_back(entry->isNavigable());
    }
}

ItemView::~ItemView()
{
    for (auto& owner : owners_) {
        releaseListing(std::move(owner));
    }
}

void ItemView::makeIndex() const
{
    std::call_once(indexed_, [this] {
        std::size_t size = 2;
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
        indexMade_.store(true, std::memory_order_release);
    });
}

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

std::vector<FileItem> ItemView::copies() const
{
    std::vector<FileItem> copied;
    copied.reserve(entries_.size());
    for (const auto* entry : entries_) {
        copied.push_back(*entry);
    }
    return copied;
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
