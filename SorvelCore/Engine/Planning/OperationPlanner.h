// Planning of a copy or move before anything is written: names, no-ops, conflicts with their allowed
// resolutions and the counted totals; the data-loss manifest of the chosen resolutions; and the counts
// of the trees involved.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

class OperationPlanner {
public:
    using Resolutions = FileOperationEngine::Resolutions;
    using TreeStats = FileOperationEngine::TreeStats;

    explicit OperationPlanner(const FileOperationEngine& engine) : engine_(engine) {}

    // See FileOperationEngine::plan, manifest and treeStats.
    OperationPlan plan(const OperationRequest& request) const;
    DataLossManifest manifest(const OperationPlan& plan, const Resolutions& resolutions) const;
    std::optional<TreeStats> treeStats(const FileItem& item) const;
    // Blocking: every entry below the path counts as an item, regular files add their sizes.
    static TreeStats localTreeStats(const std::string& path);

private:
    // The destination folder's entries as planning sees them: by name key, and every name taken.
    struct Names {
        bool ci = false;
        std::unordered_map<std::string, FileItem> existing;
        std::set<std::string> taken;
        std::unordered_set<std::string> claimed;

        std::string key(const std::string& name) const;
        std::set<std::string> takenWithClaimed() const;
    };

    std::vector<PlannedEntry> entries(const OperationRequest& request, const FileLocation& destination) const;
    PlannedEntry entry(const OperationRequest& request, const FileItem& source, const FileLocation& destination,
                       Names& names) const;
    // The conflict of a source with its namesake in the destination, with the answers it allows.
    static ConflictInfo conflict(const FileItem& source, const FileItem& other, bool sameProvider,
                                 const FileLocation& sourceLocation, const Names& names);
    DataLossEntry loss(const FileItem& existing, const FileItem& incoming) const;
    std::vector<DataLossEntry> mergeLoss(const FileLocation& source, const FileLocation& target, bool ci) const;
    std::optional<TreeStats> remoteTreeStats(const FileLocation& root) const;

    const FileOperationEngine& engine_;
};

} // namespace sorvel::core
