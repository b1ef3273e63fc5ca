// What a pane shows of its listing: the search text and tag filters and the sort, over the pane's own
// entries and the children of its unfolded folders. Pure functions over shared, immutable listings,
// so the pane model can run them on any thread; what they give refers to the listings' entries.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QString>

#include "Sorvel/Panes/ItemChanges.h"
#include "Sorvel/Panes/ItemList.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/SortDescriptor.h"

namespace sorvel::app {

namespace PaneFilter {

// The search text as it filters: spaces and tabs trimmed at both ends (line breaks stay).
QString trimmedSearchText(const QString& text);

// Whether `name` contains `text`, ignoring case and diacritics ("read" is in "README.md" and in
// "Réadme"). `text` is used as given; an empty text is in every name.
class NameMatcher {
public:
    explicit NameMatcher(const QString& text);
    bool matches(const std::string& name) const;

private:
    QString folded_;
    std::optional<std::string> ascii_; // the folded text when it is plain ASCII
};

// The folded form both sides are compared in: compatibility decomposition, combining marks removed,
// case folded.
QString fold(const QString& text);

struct Input {
    Listing all;
    // The children of unfolded folders as they were listed.
    std::vector<std::pair<FileLocation, Listing>> rawChildren;
    QString filterText;
    std::optional<std::string> tagFilter;
    SortDescriptor sort;
    // What the pane shows now, for the ranges from it to the result.
    ItemList shown;
    std::unordered_map<FileLocation, ItemList> shownChildren;

    // How many entries the work goes over.
    std::size_t size() const;
};

struct SortedChildren {
    FileLocation folder;
    Listing raw; // the listing it was made from
    ItemList sorted;
    ItemChanges changes; // from the children shown when the work began
};

struct Output {
    ItemList items;
    std::vector<SortedChildren> children;
    ItemChanges changes; // from `shown`
};

// The entries of `all` whose name holds the trimmed search text and, with a tag filter, that carry a
// tag of exactly that name, in the sort's order; each child listing sorted, not filtered. Each comes
// with the ranges from what was shown.
Output run(const Input& input);

// The positions of the entries of `items` that pass both filters, in their order.
std::vector<std::size_t> filtered(const std::vector<FileItem>& items, const QString& filterText,
                                  const std::optional<std::string>& tagFilter);
// The entries of `listing` in the sort's order.
ItemList sorted(const Listing& listing, const SortDescriptor& sort);

} // namespace PaneFilter

} // namespace sorvel::app
