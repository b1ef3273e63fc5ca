// A counted recursive deletion: the plan a provider makes before it deletes, and what the run achieved.
#pragma once

#include <any>
#include <cstdint>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel {

// Valid only with the provider that made it.
struct RemovalPlan {
    FileLocation location;
    // The entries the removal covers, the item itself included: 1 for a file or link.
    std::int64_t entryCount = 1;
    // Private to the provider that made the plan (a server provider keeps the tree it listed while
    // counting, so that it need not list it again). Whatever it holds must be safe to read from any thread.
    std::any payload;
};

struct RemovalOutcome {
    std::int64_t deleted = 0;
    // Entries left in place: failed ones, and those given up when the user chose to skip or stop.
    std::int64_t kept = 0;
    // The top item no longer exists.
    bool itemRemoved = false;

    bool operator==(const RemovalOutcome&) const = default;
};

} // namespace sorvel
