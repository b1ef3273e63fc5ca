// The sort order of one pane (key, direction, folders first) and the one ordering of file items that
// every view uses. Stored with each pane in the state file.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel {

enum class SortKey { name, modified, created, size, kind, origin };

std::string_view rawValue(SortKey key);
std::optional<SortKey> sortKeyFromRaw(std::string_view raw);
const std::vector<SortKey>& allSortKeys();

void to_json(nlohmann::json& j, SortKey key);
void from_json(const nlohmann::json& j, SortKey& key);

struct SortDescriptor {
    SortKey key = SortKey::name;
    bool ascending = true;
    bool foldersFirst = true;

    // The items in this order; the input is not changed. Text compares with the current locale's
    // collation (case-insensitive, digit runs by value); equal keys fall back to the sort name, always
    // ascending, and items equal in both keep their input order.
    std::vector<FileItem> sort(const std::vector<FileItem>& items) const;
    // The same, taking the items over instead of copying them.
    std::vector<FileItem> sort(std::vector<FileItem>&& items) const;
    // The positions of `items` in this order.
    std::vector<std::size_t> order(const std::vector<FileItem>& items) const;
    // The positions `among` (of entries of `items`) in this order.
    std::vector<std::size_t> order(const std::vector<FileItem>& items, const std::vector<std::size_t>& among) const;

    bool operator==(const SortDescriptor&) const = default;
};

// JSON: {"key": …, "ascending": …, "foldersFirst": …}; all three required, other members ignored.
void to_json(nlohmann::json& j, const SortDescriptor& descriptor);
void from_json(const nlohmann::json& j, SortDescriptor& descriptor);

} // namespace sorvel

template <> struct std::hash<sorvel::SortDescriptor> {
    std::size_t operator()(const sorvel::SortDescriptor& descriptor) const noexcept;
};
