#include "SorvelSFTP/Transfer/UnfinishedUploads.h"

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::sftp {

void UnfinishedUploads::note(const std::string& path, std::int64_t fullSize)
{
    std::lock_guard lock(mutex_);
    items_[path] = fullSize;
}

void UnfinishedUploads::forget(const std::string& path)
{
    std::lock_guard lock(mutex_);
    items_.erase(path);
}

std::vector<UnfinishedUploads::Item> UnfinishedUploads::in(const std::string& folder) const
{
    std::vector<Item> found;
    std::lock_guard lock(mutex_);
    for (const auto& [path, size] : items_) {
        if (RemotePath::parent(path) == folder) {
            found.push_back({path, size});
        }
    }
    return found;
}

} // namespace sorvel::sftp
