#include "SorvelCore/Network/NetworkVolume.h"

#include <cstdlib>
#include <memory>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Network/SMBMountInfo.h"

namespace sorvel::core {

std::string NetworkVolume::lookupPath(const std::string& path)
{
    std::string existing = SMBMountInfo::existingAncestor(path);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(existing.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : existing;
}

std::optional<platform::MountEntry> NetworkVolume::mountOf(const std::string& path,
                                                           const std::vector<platform::MountEntry>& mounts)
{
    return platform::MountTable::mountFor(mounts, lookupPath(path));
}

bool NetworkVolume::takesNetworkRoad(const std::string& source, const std::string& destination,
                                     const std::vector<platform::MountEntry>& mounts)
{
    auto destinationMount = mountOf(RemotePath::parent(destination), mounts);
    if (!destinationMount || !destinationMount->isNetwork()) {
        return false;
    }
    auto sourceMount = mountOf(source, mounts);
    return !sourceMount || !sourceMount->isNetwork();
}

} // namespace sorvel::core
