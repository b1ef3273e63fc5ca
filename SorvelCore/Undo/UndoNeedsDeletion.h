// The refusal of an undo that could only delete created items for good because their provider or
// volume has no Trash; the caller asks the user and undoes again with the deletion confirmed.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core {

class UndoNeedsDeletion : public std::exception, public IssueDescribing {
public:
    explicit UndoNeedsDeletion(std::vector<FileLocation> locations);

    // The items that would be deleted, in the record's order.
    const std::vector<FileLocation>& locations() const { return locations_; }
    const std::string& errorDescription() const { return description_; }
    // ENOTSUP with the first item's path: the issue reads as "no Trash on this volume".
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::vector<FileLocation> locations_;
    std::string description_;
};

} // namespace sorvel::core
