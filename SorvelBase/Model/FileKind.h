// The kind of a directory entry, as every provider classifies it.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace sorvel {

enum class FileKind { directory, package, regular, symlink, other };

std::string_view rawValue(FileKind kind);
std::optional<FileKind> fileKindFromRaw(std::string_view raw);
inline bool isContainer(FileKind kind) { return kind == FileKind::directory; }
inline bool isDirectoryLike(FileKind kind) { return kind == FileKind::directory || kind == FileKind::package; }

// JSON: the raw value as a string; any other text fails.
void to_json(nlohmann::json& j, FileKind kind);
void from_json(const nlohmann::json& j, FileKind& kind);

} // namespace sorvel
