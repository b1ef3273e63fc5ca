// The hidden items a copy or a replacement leaves beside their place when it is cut short: a large file
// still being written (".sorvel-part-" and an upper-case UUID) and an existing item set aside for a
// replacement that did not complete (".sorvel-replace-" and an upper-case UUID). The window lists them
// for the folder it shows and offers to restore or remove them; nothing removes them on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core::StaleSetAsides {

inline constexpr std::string_view partPrefix = ".sorvel-part-";
inline constexpr std::string_view replacePrefix = ".sorvel-replace-";

struct Entry {
    enum class Kind {
        partialCopy,  // a file whose copy did not finish; it holds only the start of the file
        replacedItem, // the item a replacement set aside; it may be all that holds the old data
    };
    Kind kind = Kind::partialCopy;
    FileLocation location;
    std::string name;
    bool isFolder = false;
    std::int64_t size = 0; // of a file; 0 for a folder
    std::chrono::system_clock::time_point modified;
    bool operator==(const Entry&) const = default;
};

// A fresh name of the kind: the prefix and a new UUID in upper case.
std::string newName(Entry::Kind kind);
// Whether a name is one of ours: a prefix followed by exactly an upper-case UUID.
bool isSetAsideName(std::string_view name);

// The set-asides among the entries of `folder` (not below them), in name order. Blocking; throws
// SorvelError when the folder cannot be read.
std::vector<Entry> list(const std::string& folder);

} // namespace sorvel::core::StaleSetAsides
