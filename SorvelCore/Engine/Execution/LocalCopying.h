// What the engine asks of the local disks' provider beyond FileProvider: a copy that reports its
// events and names the sources that failed, and the batch copy onto SMB mounts.
#pragma once

#include <optional>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"

namespace sorvel::core {

class LocalCopying {
public:
    struct CopyPair {
        FileLocation source;
        FileLocation destination;
        bool operator==(const CopyPair&) const = default;
    };

    virtual ~LocalCopying() = default;
    // Throws when the copy fails as a whole; single failures under continue-on-error are in the outcome.
    virtual LocalCopyOutcome copy(const FileLocation& source, const FileLocation& destination,
                                  const LocalCopyListener& events) = 0;
    // None when it declines the batch (the destination is no SMB share, or the protocol gave up).
    virtual std::optional<LocalCopyOutcome> copySMBBatch(const std::vector<CopyPair>& pairs,
                                                         const FileLocation& into,
                                                         const LocalCopyListener& events) = 0;
};

} // namespace sorvel::core
