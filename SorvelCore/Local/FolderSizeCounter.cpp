// A depth-first walk with getdents64 and statx relative to each folder's descriptor.
#include "SorvelCore/Local/FolderSizeCounter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"

namespace sorvel::core::FolderSizeCounter {

namespace {

void walk(int dirFd, Total& total, std::uint64_t& seen, int depth)
{
    std::vector<platform::DirectoryEntry> entries;
    if (platform::DirectoryReader::readAll(dirFd, entries) != 0 && entries.empty())
        return;
    for (const auto& entry : entries) {
        if (++seen % 512 == 0)
            checkCancellation();
        platform::StatxRecord st;
        if (platform::DirectoryReader::statxAt(dirFd, entry.name.c_str(), false, st) != 0)
            continue;
        if (S_ISDIR(st.mode)) {
            ++total.folders;
            // Deeper than any real tree: a guard against descriptor exhaustion, not a limit users meet.
            if (depth > 4096)
                continue;
            platform::UniqueFd child(
                ::openat(dirFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child)
                walk(child.get(), total, seen, depth + 1);
        } else {
            ++total.files;
            total.bytes += static_cast<std::int64_t>(st.size);
            total.allocatedBytes += static_cast<std::int64_t>(st.blocks) * 512;
        }
    }
}

} // namespace

Total count(const std::string& folder)
{
    checkCancellation();
    Total total;
    int error = 0;
    auto fd = platform::DirectoryReader::open(folder, error);
    if (!fd)
        return total;
    std::uint64_t seen = 0;
    walk(fd.get(), total, seen, 0);
    checkCancellation();
    return total;
}

} // namespace sorvel::core::FolderSizeCounter
