// UUIDs as stored text: the 36-character hyphenated form, written in upper case, read in either case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QUuid>

namespace sorvel {

std::string uuidText(const QUuid& uuid);
// None unless `text` is exactly 8-4-4-4-12 hexadecimal digits (no braces, no other spellings).
std::optional<QUuid> uuidFromText(std::string_view text);

} // namespace sorvel

template <> struct std::hash<QUuid> {
    std::size_t operator()(const QUuid& uuid) const noexcept;
};
