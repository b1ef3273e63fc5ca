/*
 * Turns the two listings into entries and judges them by their text alone, without looking at the
 * disk. parse pairs the lines by index, and entryOf uses the bare name to find where the name lies
 * in the long line, matching both while still escaped and decoding afterwards. firstRefusedEntry
 * then makes two passes: the first checks names and types and collects the symbolic links, the
 * second checks paths and link targets against that complete map. A link therefore counts wherever
 * it stands in the archive.
 */
#include "SorvelUpdate/Install/UpdateArchiveListing.h"

#include <map>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::update::UpdateArchiveListing {

namespace {

// The fields before the name in a long line: mode, links, owner, group, size (or device), and the
// three of the date.
constexpr int fieldsBeforeName = 8;
// How many links one resolution may pass through before it counts as leading nowhere.
constexpr int maxLinkHops = 40;

// An unknown letter becomes `other`, which firstRefusedEntry refuses, so a new kind of entry is
// not let through by default.
UpdateArchiveEntry::Type typeOfMode(char mode)
{
    using Type = UpdateArchiveEntry::Type;
    switch (mode) {
    case '-':
        return Type::file;
    case 'd':
        return Type::folder;
    case 'l':
        return Type::symbolicLink;
    case 'h':
        return Type::hardLink;
    case 'c':
        return Type::characterDevice;
    case 'b':
        return Type::blockDevice;
    case 'p':
        return Type::fifo;
    case 's':
        return Type::socket;
    default:
        return Type::other;
    }
}

// The part of a long line after its first `fieldsBeforeName` fields and the one blank that follows.
std::optional<std::string_view> afterFields(std::string_view line)
{
    std::size_t at = 0;
    for (int field = 0; field < fieldsBeforeName; ++field) {
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
        if (at == line.size()) {
            return std::nullopt;
        }
        while (at < line.size() && line[at] != ' ') {
            ++at;
        }
    }
    if (at == line.size()) {
        return std::nullopt;
    }
    // Blanks before a field are skipped as a run, but only one is dropped here, so a name that
    // begins with a blank keeps it. In "-rw-r--r-- 0 u g 5 Jan 1 12:00 x" the eighth field is
    // "12:00" and the rest is "x".
    return line.substr(at + 1);
}

std::optional<UpdateArchiveEntry> entryOf(const std::string& nameLine, const std::string& longLine)
{
    const auto path = unescaped(nameLine);
    if (!path || longLine.empty()) {
        return std::nullopt;
    }
    UpdateArchiveEntry entry{*path, typeOfMode(longLine.front()), {}};
    const bool isLink = entry.type == UpdateArchiveEntry::Type::symbolicLink ||
                        entry.type == UpdateArchiveEntry::Type::hardLink;
    if (!isLink) {
        // The name ends the line; whatever the owner's name holds, the end is unambiguous.
        if (!std::string_view(longLine).ends_with(" " + nameLine)) {
            return std::nullopt;
        }
        return entry;
    }
    const auto rest = afterFields(longLine);
    const std::string_view separator =
        entry.type == UpdateArchiveEntry::Type::symbolicLink ? " -> " : " link to ";
    // The known name is matched before the separator is looked for, since the name may hold the
    // separator itself: for the name "a -> b", the rest "a -> b -> c" gives the target "c".
    if (!rest || !rest->starts_with(nameLine) || !rest->substr(nameLine.size()).starts_with(separator)) {
        return std::nullopt;
    }
    const auto target = unescaped(rest->substr(nameLine.size() + separator.size()));
    if (!target) {
        return std::nullopt;
    }
    entry.linkTarget = *target;
    return entry;
}

// Empty parts are kept: "a//b" gives "a", "", "b", and "a/" gives "a", "". Callers decide what an
// empty part means.
std::vector<std::string> split(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        parts.emplace_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

// The components of an entry's name, without "." and a folder's final "/"; none for a name that is
// absolute or holds a component no item may take ("..", empty, too long…).
std::optional<std::vector<std::string>> components(std::string_view path)
{
    if (path.empty() || path.front() == '/') {
        return std::nullopt;
    }
    auto parts = split(path);
    // Drops just one empty part at the end: "a/" becomes "a", while "a//" still holds an empty
    // part for the validator to refuse.
    if (parts.size() > 1 && parts.back().empty()) {
        parts.pop_back();
    }
    std::vector<std::string> kept;
    for (auto& part : parts) {
        if (part == ".") {
            continue;
        }
        try {
            FileNameValidator::validate(part);
        } catch (const SorvelError&) {
            return std::nullopt;
        }
        kept.push_back(std::move(part));
    }
    // May be an empty list, as for "./", which differs from none: the name is valid but stands for
    // the extraction folder itself. Callers must test for it before using the first or last
    // component.
    return kept;
}

// Builds the key used in LinkMap from the first `count` components; `count` must not exceed the
// number of parts.
std::string joined(const std::vector<std::string>& parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += (i == 0 ? "" : "/") + parts[i];
    }
    return path;
}

using LinkMap = std::map<std::string, std::string>;

// Follows `target` from the folder `at` through the archive's own links; true when it climbs above
// the top-level folder (at[0]), is absolute, or passes through too many links. `at` becomes where it
// leads.
bool leavesTopFolder(std::vector<std::string>& at, std::string_view target, const LinkMap& links, int& hops)
{
    if (target.empty() || target.front() == '/') {
        return true;
    }
    for (const auto& part : split(target)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // `at` keeps at least its top-level folder throughout. From {app, lib}, the target
            // "../../etc" first leaves {app}, and its second ".." is refused here.
            if (at.size() <= 1) {
                return true;
            }
            at.pop_back();
            continue;
        }
        at.push_back(part);
        const auto link = links.find(joined(at, at.size()));
        if (link == links.end()) {
            // A part that is no link is taken as it stands, whether or not the archive holds it,
            // so a dangling target inside the folder is accepted.
            continue;
        }
        // `hops` is shared with the recursive calls, so two links that point at each other use it
        // up and end the recursion; starting at 40, the forty-first link is refused.
        if (--hops < 0) {
            return true;
        }
        // A link's target is relative to the folder that holds the link, so the link's own name
        // comes off first. The call leaves `at` where the link leads, and the remaining parts go
        // on from there.
        at.pop_back();
        if (leavesTopFolder(at, link->second, links, hops)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> unescaped(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result += text[i];
            continue;
        }
        // Moves on to the character after the backslash; a backslash that ends the text is a
        // broken escape.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case '\\':
            result += '\\';
            break;
        case 'a':
            result += '\a';
            break;
        case 'b':
            result += '\b';
            break;
        case 'f':
            result += '\f';
            break;
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        case 't':
            result += '\t';
            break;
        case 'v':
            result += '\v';
            break;
        default: {
            if (i + 3 > text.size()) {
                return std::nullopt;
            }
            int value = 0;
            for (std::size_t k = i; k < i + 3; ++k) {
                if (text[k] < '0' || text[k] > '7') {
                    return std::nullopt;
                }
                value = value * 8 + (text[k] - '0');
            }
            // Three octal digits reach 511, more than a byte holds: "\303" gives 3*64 + 0*8 + 3 =
            // 195, while "\400" gives 256 and is refused.
            if (value > 0xFF) {
                return std::nullopt;
            }
            result += static_cast<char>(value);
            // Stops on the last digit, because the loop's own increment steps past it.
            i += 2;
        }
        }
    }
    return result;
}

std::optional<std::vector<UpdateArchiveEntry>> parse(const std::vector<std::string>& nameLines,
                                                     const std::vector<std::string>& longLines)
{
    if (nameLines.size() != longLines.size() || nameLines.size() > maxEntries) {
        return std::nullopt;
    }
    std::vector<UpdateArchiveEntry> entries;
    entries.reserve(nameLines.size());
    for (std::size_t i = 0; i < nameLines.size(); ++i) {
        auto entry = entryOf(nameLines[i], longLines[i]);
        // One unreadable line voids the whole listing, so a caller never judges an archive by part
        // of its entries.
        if (!entry) {
            return std::nullopt;
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<std::string> firstRefusedEntry(const std::vector<UpdateArchiveEntry>& entries)
{
    using Type = UpdateArchiveEntry::Type;
    // Keys are normalised paths without "." parts, so "./app/x" and "app/x" meet under one key.
    LinkMap links;
    std::vector<std::vector<std::string>> parts(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        auto named = components(entry.path);
        if (!named) {
            return entry.path;
        }
        parts[i] = std::move(*named);
        // Only a folder may name the extraction folder itself, as "./" does.
        if (parts[i].empty() && entry.type != Type::folder) {
            return entry.path;
        }
        switch (entry.type) {
        case Type::file:
        case Type::folder:
            break;
        case Type::symbolicLink:
            // A link at the top level is no folder of a program; one inside goes in the map.
            if (parts[i].size() < 2) {
                return entry.path;
            }
            links[joined(parts[i], parts[i].size())] = entry.linkTarget;
            break;
        case Type::hardLink: {
            const auto target = components(entry.linkTarget);
            // Unlike a symbolic link's target, a hard link's is a path from the archive's root. It
            // must share the entry's top-level folder: "app/a" may link to "app/b" but not to
            // "other/b".
            if (!target || target->empty() || parts[i].empty() || target->front() != parts[i].front()) {
                return entry.path;
            }
            break;
        }
        default:
            return entry.path;
        }
    }
    // Runs only once every name has passed, so an entry refused above is answered even when an
    // earlier one would fail here.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Nothing is written through a link, inside the folder or not.
        for (std::size_t count = 1; count < parts[i].size(); ++count) {
            // Looks up the proper parents only: for "app/lib/x" these are "app" and "app/lib". The
            // full path is left out, or every link would refuse itself.
            if (links.contains(joined(parts[i], count))) {
                return entries[i].path;
            }
        }
        if (entries[i].type != Type::symbolicLink) {
            continue;
        }
        // Starts from the folder that holds the link. It is never empty, since the first pass
        // demands two components of a symbolic link.
        std::vector<std::string> at(parts[i].begin(), parts[i].end() - 1);
        // Each link is followed with a fresh count, so many short chains in one archive do not add
        // up.
        int hops = maxLinkHops;
        if (leavesTopFolder(at, entries[i].linkTarget, links, hops)) {
            return entries[i].path;
        }
    }
    return std::nullopt;
}

} // namespace sorvel::update::UpdateArchiveListing
