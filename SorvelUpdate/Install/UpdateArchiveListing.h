// What an update archive holds, read from bsdtar's two listings before anything is written: the
// names alone (-t) and the long form (-tv) that adds each entry's type and link target. Entries a
// program folder never holds are refused here, so extraction never meets them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::update {

struct UpdateArchiveEntry {
    enum class Type {
        file,
        folder,
        symbolicLink,
        hardLink,
        characterDevice,
        blockDevice,
        fifo,
        socket,
        other
    };
    // The name exactly as the archive gives it, escapes decoded.
    std::string path;
    Type type = Type::other;
    // The target of a symbolic or hard link.
    std::string linkTarget;

    bool operator==(const UpdateArchiveEntry&) const = default;
};

namespace UpdateArchiveListing {

// The most entries and listing bytes an update archive may hold.
inline constexpr std::size_t maxEntries = 200000;
inline constexpr std::size_t maxListingBytes = 64 * 1024 * 1024;

// bsdtar's escapes undone: \\, \a \b \f \n \r \t \v and three octal digits; none for a broken escape.
std::optional<std::string> unescaped(std::string_view text);

// Pairs the lines of `bsdtar -t` (names) with those of `bsdtar -tv` (same order); none when they do not
// pair up line by line or a line cannot be read.
std::optional<std::vector<UpdateArchiveEntry>> parse(const std::vector<std::string>& nameLines,
                                                     const std::vector<std::string>& longLines);

// The first entry a program folder never holds: an absolute name, a "..", an empty or otherwise
// invalid name component, a device, FIFO, socket or unknown type, a hard link to such a name, or a
// symbolic link that leads out of the top-level folder it lies in (followed through the archive's other
// links). None when every entry may be written.
std::optional<std::string> firstRefusedEntry(const std::vector<UpdateArchiveEntry>& entries);

} // namespace UpdateArchiveListing

} // namespace sorvel::update
