// Type identifiers (MIME names) and kind descriptions of local items from the shared MIME database,
// judged by name, with a cache that makes a listing of many similar names cheap. A listing takes the
// types unresolved: the database is asked only when a view or a sort first reads one, once per kind of
// name, so a listing that nobody asks about types never opens it.
#pragma once

#include <optional>
#include <string>

#include "SorvelBase/Model/SharedText.h"

namespace sorvel::core::LocalTypes {

struct TypeInfo {
    std::string identifier;
    std::optional<std::string> description;
    bool operator==(const TypeInfo&) const = default;
};

inline constexpr const char* folderType = "inode/directory";
inline constexpr const char* dataType = "application/octet-stream";

// The type of a file name by its glob patterns; application/octet-stream when none matches.
TypeInfo forFileName(const std::string& name);
// The type for a MIME name ("inode/directory", "inode/fifo").
TypeInfo forMimeName(const std::string& mimeName);

// The same types as texts an item holds (its type identifier and kind description), looked up when
// first read, from any thread.
struct TypeTexts {
    SharedText identifier;
    SharedText description;
};
TypeTexts textsForFileName(const std::string& name);
TypeTexts textsForMimeName(const std::string& mimeName);

} // namespace sorvel::core::LocalTypes
