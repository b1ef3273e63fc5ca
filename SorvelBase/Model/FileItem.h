// One directory entry as every provider reports it, and the rule that picks which of its two names the
// file lists show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Model/Coding/DateCoding.h"
#include "SorvelBase/Model/FileKind.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Model/FileOrigin.h"
#include "SorvelBase/Model/FinderTag.h"
#include "SorvelBase/Model/OptionalBox.h"
#include "SorvelBase/Model/SharedText.h"

namespace sorvel {

struct FileItem {
    // The fields a provider gives, in declaration order. A missing `name` is the location's name; a
    // missing `isHidden` means hidden exactly when the name begins with ".".
    struct Init {
        FileLocation location{};
        std::optional<std::string> name{};
        std::optional<std::string> localizedName{};
        FileKind kind = FileKind::regular;
        std::optional<std::int64_t> size{};
        std::optional<std::int64_t> allocatedSize{};
        std::optional<Date> modified{};
        std::optional<Date> created{};
        std::optional<Date> accessed{};
        std::optional<std::uint32_t> mode{};
        SharedText owner{};
        SharedText group{};
        std::optional<bool> isHidden{};
        std::optional<std::string> symlinkTarget{};
        bool symlinkPointsToDirectory = false;
        std::vector<FinderTag> tags{};
        SharedText typeIdentifier{};
        SharedText kindDescription{};
        std::optional<FileOrigin> origin{};
        bool isLocked = false;
    };

    FileItem() = default;
    explicit FileItem(Init init);

    // A listing may hold a million items, so what repeats is held once (SharedText) and what most items
    // lack is held out of line (OptionalBox); both read like optional values.
    FileLocation location;
    std::string name = "/";
    OptionalBox<std::string> localizedName;
    FileKind kind = FileKind::regular;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> allocatedSize;
    std::optional<Date> modified;
    std::optional<Date> created;
    std::optional<Date> accessed;
    std::optional<std::uint32_t> mode;
    SharedText owner;
    SharedText group;
    bool isHidden = false;
    OptionalBox<std::string> symlinkTarget;
    bool symlinkPointsToDirectory = false;
    std::vector<FinderTag> tags;
    SharedText typeIdentifier;
    SharedText kindDescription;
    OptionalBox<FileOrigin> origin;
    bool isLocked = false;

    const FileLocation& id() const { return location; }
    // A folder, or a link to one: panes open it in place.
    bool isNavigable() const;
    // The text after the last "." of the name, lower-cased; none for ".bashrc", "README" and "trailing.".
    std::optional<std::string> fileExtension() const;
    const std::string& sortName() const { return localizedName ? *localizedName : name; }
    // "rwxr-xr-x" from the nine permission bits of `mode`; none without a mode.
    std::optional<std::string> permissionString() const;
    std::string displayName(bool showExtensions) const;

    bool operator==(const FileItem&) const = default;
};

namespace DisplayName {
// The localised name when there is one, the item is not on a server, and it is a folder or extensions
// are hidden; otherwise, with extensions hidden, a local file's name without the text after its last
// "." (Linux marks no file's extension as hidden, so hiding them hides every file's); the raw name
// otherwise. ".bashrc", "README" and "trailing." have no extension to hide.
std::string text(const std::string& name, const std::optional<std::string>& localizedName, bool isFolder,
                 bool isRemote, bool showExtensions);
} // namespace DisplayName

} // namespace sorvel

template <> struct std::hash<sorvel::FileItem> {
    std::size_t operator()(const sorvel::FileItem& item) const noexcept;
};
