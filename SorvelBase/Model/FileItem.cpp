#include "SorvelBase/Model/FileItem.h"

#include <QString>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Text/DisplayText.h"

namespace sorvel {

FileItem::FileItem(Init init)
    : location(std::move(init.location)), name(init.name ? std::move(*init.name) : location.name()),
      localizedName(std::move(init.localizedName)), kind(init.kind), size(init.size),
      allocatedSize(init.allocatedSize), modified(init.modified), created(init.created), accessed(init.accessed),
      mode(init.mode), owner(std::move(init.owner)), group(std::move(init.group)),
      isHidden(init.isHidden ? *init.isHidden : name.starts_with('.')), symlinkTarget(std::move(init.symlinkTarget)),
      symlinkPointsToDirectory(init.symlinkPointsToDirectory), tags(std::move(init.tags)),
      typeIdentifier(std::move(init.typeIdentifier)), kindDescription(std::move(init.kindDescription)),
      origin(std::move(init.origin)), isLocked(init.isLocked)
{
}

bool FileItem::isNavigable() const
{
    return kind == FileKind::directory || (kind == FileKind::symlink && symlinkPointsToDirectory);
}

std::optional<std::string> FileItem::fileExtension() const
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return std::nullopt;
    }
    return QString::fromStdString(name.substr(dot + 1)).toLower().toStdString();
}

std::optional<std::string> FileItem::permissionString() const
{
    if (!mode) {
        return std::nullopt;
    }
    static constexpr char letters[] = "rwx";
    std::string text(9, '-');
    for (int bit = 8; bit >= 0; --bit) {
        if ((*mode >> bit) & 1U) {
            text[static_cast<std::size_t>(8 - bit)] = letters[(8 - bit) % 3];
        }
    }
    return text;
}

std::string FileItem::displayName(bool showExtensions) const
{
    return DisplayText::visibleName(
        DisplayName::text(name, localizedName, isNavigable(), location.isRemote(), showExtensions));
}

std::string DisplayName::text(const std::string& name, const std::optional<std::string>& localizedName,
                              bool isFolder, bool isRemote, bool showExtensions)
{
    if (localizedName && !isRemote && (isFolder || !showExtensions)) {
        return *localizedName;
    }
    if (!showExtensions && !isFolder && !isRemote) {
        auto dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0 && dot + 1 != name.size()) {
            return name.substr(0, dot);
        }
    }
    return name;
}

} // namespace sorvel

std::size_t std::hash<sorvel::FileItem>::operator()(const sorvel::FileItem& item) const noexcept
{
    return sorvel::Hasher()
        .add(item.location)
        .add(item.name)
        .add(item.localizedName)
        .add(item.kind)
        .add(item.size)
        .add(item.allocatedSize)
        .add(item.modified)
        .add(item.created)
        .add(item.accessed)
        .add(item.mode)
        .add(item.owner)
        .add(item.group)
        .add(item.isHidden)
        .add(item.symlinkTarget)
        .add(item.symlinkPointsToDirectory)
        .add(item.tags)
        .add(item.typeIdentifier)
        .add(item.kindDescription)
        .add(item.origin)
        .add(item.isLocked)
        .value();
}
