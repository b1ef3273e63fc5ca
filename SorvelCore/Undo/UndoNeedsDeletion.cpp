// The text and identity of the refused deletion.
#include "SorvelCore/Undo/UndoNeedsDeletion.h"

#include <cerrno>

#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

UndoNeedsDeletion::UndoNeedsDeletion(std::vector<FileLocation> locations) : locations_(std::move(locations))
{
    description_ = locations_.size() == 1
                       ? L("\u201c%@\u201d cannot be moved to the Trash. Undoing would delete it permanently.",
                           locations_.front().name())
                       : L("%@ items cannot be moved to the Trash. Undoing would delete them permanently.",
                           Count{static_cast<std::int64_t>(locations_.size())});
}

ErrorIdentity UndoNeedsDeletion::issueIdentity() const
{
    auto identity = ErrorIdentity::posix(ENOTSUP, locations_.empty() ? std::nullopt
                                                                     : std::optional(locations_.front().path()));
    identity.message = description_;
    return identity;
}

} // namespace sorvel::core
