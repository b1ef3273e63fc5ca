#include "SorvelCore/Local/StaleSetAsides.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core::StaleSetAsides {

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
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            continue; // gone meanwhile
        }
        Entry entry;
        entry.kind =
            *kind == platform::WorkingKind::part ? Entry::Kind::partialCopy : Entry::Kind::replacedItem;
        entry.location = FileLocation::local(path);
        entry.name = name;
        entry.isFolder = S_ISDIR(st.st_mode);
        entry.size = S_ISREG(st.st_mode) ? st.st_size : 0;
        entry.modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace sorvel::core::StaleSetAsides
