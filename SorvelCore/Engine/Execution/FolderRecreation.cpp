// Moving an item back to a former place: the folders above that place are made again when they are
// gone, and a folder that stands there again takes back the contents of the one that returns.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <unordered_map>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Helpers/NameKey.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::core {

namespace {
using Entries = std::unordered_map<std::string, FileItem>;

// One answer on letter case serves every level of a merge: it is asked once, of the destination.
Entries entries(FileProvider& provider, const FileLocation& folder, bool ci)
{
    Entries index;
    for (auto& item : provider.list(folder, true)) {
        index.insert_or_assign(nameKey(item.name, ci), std::move(item));
    }
    return index;
}

bool collides(FileProvider& provider, const FileLocation& source, const FileLocation& destination, bool ci)
{
    auto existing = entries(provider, destination, ci);
    for (const auto& child : provider.list(source, true)) {
        auto match = existing.find(nameKey(child.name, ci));
        if (match == existing.end()) {
            continue;
        }
        if (child.kind != FileKind::directory || match->second.kind != FileKind::directory ||
            collides(provider, child.location, match->second.location, ci)) {
            return true;
        }
    }
    return false;
}

void moveContents(FileProvider& provider, const FileLocation& source, const FileLocation& destination,
                  bool ci)
{
    auto existing = entries(provider, destination, ci);
    for (const auto& child : provider.list(source, true)) {
        checkCancellation();
        auto match = existing.find(nameKey(child.name, ci));
        if (match != existing.end()) {
            moveContents(provider, child.location, match->second.location, ci);
        } else {
            provider.move(child.location, destination.appending(child.name));
        }
    }
    // Whatever arrived in the source meanwhile keeps the folder.
    if (provider.list(source, true).empty()) {
        provider.removeItem(source);
    }
}
} // namespace

void FileOperationEngine::ensureDirectory(const FileLocation& location, std::vector<FileLocation>* made) const
{
    auto owner = provider(location);
    if (owner->exists(location)) {
        return;
    }
    if (auto parent = location.isApplications() ? std::nullopt : location.parent()) {
        ensureDirectory(*parent, made);
    }
    owner->createDirectory(location);
    if (made) {
        made->push_back(location);
    }
}

bool FileOperationEngine::mergeBack(const FileLocation& source, const FileLocation& destination,
                                    FileProvider& provider) const
{
    if (provider.stat(source).kind != FileKind::directory ||
        provider.stat(destination).kind != FileKind::directory) {
        return false;
    }
    const bool ci = isCaseInsensitive(destination);
    if (collides(provider, source, destination, ci)) {
        return false;
    }
    moveContents(provider, source, destination, ci);
    Log::info(LogCategory::fileOps, "Moved contents put back into their folder",
              LogParams{{"from", logPath(source)}, {"to", logPath(destination)}});
    return true;
}

} // namespace sorvel::core
