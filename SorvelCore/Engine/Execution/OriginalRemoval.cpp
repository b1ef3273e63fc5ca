// The originals of a move between providers removed as far as they arrived: the original and its copy
// are walked side by side, and what failed, what is missing and the folders that hold either stay.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <unordered_set>

#include "SorvelBase/Providers/FileProvider.h"

namespace sorvel::core {

std::vector<CopiedObject> FileOperationEngine::sentOriginals(const ExecState& state, const std::string& root)
{
    std::vector<CopiedObject> objects;
    for (const auto& [path, object] : state.sentOriginals) {
        if (path == root || path.starts_with(root + "/")) {
            objects.push_back(object);
        }
    }
    // Called without a transfer before it: the originals as they are now are all there is to go by.
    return objects.empty() ? ArrivedOriginals::snapshot(root) : objects;
}

bool FileOperationEngine::removeTransferredOriginals(const FileLocation& original,
                                                     const FileLocation& arrivedAt,
                                                     const std::vector<std::string>& failed,
                                                     ExecState& state) const
{
    const auto p = resolved(original).path();
    bool inside = false;
    for (const auto& path : failed) {
        if (path == p || p.rfind(path + "/", 0) == 0) {
            return false;
        }
        inside = inside || path.rfind(p + "/", 0) == 0;
    }
    auto source = provider(original);
    auto destination = provider(arrivedAt);
    const auto stage = TransferIssue::Stage::removeSource;
    if (!inside && original.isLocal()) {
        // An original of the local disks goes by the one rule for them: only while it is still what was
        // sent, once its copy is there in full.
        if (!attempt(state, stage, original, arrivedAt, 1, [&] {
                if (!copyArrived(original, arrivedAt)) {
                    throw copyMismatch(original);
                }
            })) {
            return false;
        }
        return removeArrivedOriginals(original, arrivedAt, sentOriginals(state, p),
                                      [](const CopiedObject&) { return true; }, false, state);
    }
    if (!inside) {
        return attempt(state, stage, original, arrivedAt, 1,
                       [&] { removeVerified(*source, original, arrivedAt); });
    }

    std::vector<FileItem> children;
    std::unordered_set<std::string> names;
    if (!attempt(state, stage, original, arrivedAt, 1, [&] {
            children = source->list(original, true);
            names.clear();
            for (const auto& item : destination->list(arrivedAt, true)) {
                names.insert(item.name);
            }
        })) {
        return false;
    }
    bool allRemoved = true;
    for (const auto& child : children) {
        checkpoint();
        if (names.contains(child.name)) {
            allRemoved = removeTransferredOriginals(resolved(child.location), arrivedAt.appending(child.name),
                                                    failed, state) &&
                         allRemoved;
        } else {
            allRemoved = false;
        }
    }
    if (!allRemoved) {
        return false;
    }
    // Emptied by the walk; anything that appeared in it meanwhile keeps it.
    bool emptied = true;
    bool passed = attempt(state, stage, original, arrivedAt, 1, [&] {
        emptied = source->list(original, true).empty();
        if (emptied) {
            source->removeItem(original);
        }
    });
    return passed && emptied;
}

} // namespace sorvel::core
