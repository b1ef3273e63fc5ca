#include "SorvelCore/Local/StaleSetAsides.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core::StaleSetAsides {

namespace {

// The item at `path` as an entry named by its last component, or none when nothing stands there.
std::optional<Entry> described(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    Entry entry;
    entry.location = FileLocation::local(path);
    entry.name = RemotePath::lastComponent(path);
    entry.isFolder = S_ISDIR(st.st_mode);
    entry.isRegularFile = S_ISREG(st.st_mode);
    entry.size = S_ISREG(st.st_mode) ? st.st_size : 0;
    entry.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    entry.owner = st.st_uid;
    entry.group = st.st_gid;
    entry.mode = st.st_mode;
    entry.device = static_cast<std::uint64_t>(st.st_dev);
    entry.inode = static_cast<std::uint64_t>(st.st_ino);
    return entry;
}

} // namespace

std::vector<Entry> list(const std::string& folder)
{
    std::vector<std::string> names;
    if (int code = LocalCopy::listNames(folder, names); code != 0) {
        throw SorvelErrors::posix(code, folder);
    }
    std::vector<Entry> entries;
    for (const auto& name : names) {
        const auto kind = platform::workingKindOf(name);
        if (!kind || *kind == platform::WorkingKind::renamed) {
            continue;
        }
        const auto path = RemotePath::join(folder, name);
        auto entry = described(path);
        if (!entry) {
            continue; // gone meanwhile
        }
        entry->kind =
            *kind == platform::WorkingKind::part ? Entry::Kind::partialCopy : Entry::Kind::replacedItem;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

bool stillAsOffered(const Entry& offered, const std::optional<Entry>& now)
{
    if (!now || now->location != offered.location || now->isFolder != offered.isFolder ||
        now->isRegularFile != offered.isRegularFile || now->size != offered.size ||
        now->modified != offered.modified) {
        return false;
    }
    auto agree = [](const auto& a, const auto& b) { return !a || !b || *a == *b; };
    if (!agree(offered.owner, now->owner) || !agree(offered.group, now->group) ||
        !agree(offered.mode, now->mode) || !agree(offered.device, now->device) ||
        !agree(offered.inode, now->inode)) {
        return false;
    }
    return !offered.plannedSize || (now->isRegularFile && now->size < *offered.plannedSize);
}

std::optional<Entry> current(const Entry& offered)
{
    auto now = described(offered.location.path());
    if (now) {
        now->kind = offered.kind;
        now->name = offered.name;
        now->plannedSize = offered.plannedSize;
    }
    return now;
}

} // namespace sorvel::core::StaleSetAsides
