// The second half of a move between volumes: removing the originals of a copy, object by object, and
// only those that the copy reported as arrived and whose copy is there with the same type and size.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "SorvelCore/Local/Copy/LocalCopy.h"

namespace sorvel::core::CopiedOriginals {

struct Failure {
    std::string path;
    std::int32_t code = 0;
    bool operator==(const Failure&) const = default;
};

// Removes what of `source` arrived at `destination`; everything not in `failed` counts as reported
// arrived. Kept objects are silent; each failed unlink, rmdir or folder read is one Failure, in the
// order met. Never throws.
std::vector<Failure> remove(const std::string& source, const std::string& destination,
                            const std::set<std::string>& failed);

// The same after the copy of `source` to `destination` that `copy` describes: a copy whose root
// failed has nothing arrived, so nothing is removed.
std::vector<Failure> remove(const std::string& source, const std::string& destination,
                            const LocalCopyOutcome& copy);

} // namespace sorvel::core::CopiedOriginals
