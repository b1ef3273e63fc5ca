#include "SorvelCore/Engine/Model/OperationError.h"

#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

std::string localizedChoiceName(ConflictResolution resolution)
{
    switch (resolution) {
    case ConflictResolution::replace:
        return L("Replace");
    case ConflictResolution::skip:
        return L("Skip");
    case ConflictResolution::keepBoth:
        return L("Keep Both");
    case ConflictResolution::merge:
        return L("Merge");
    }
    return {};
}

OperationError::OperationError(Kind kind, std::string payload, std::optional<ConflictResolution> resolution)
    : kind_(kind), payload_(std::move(payload)), resolution_(resolution), description_(errorDescription())
{
}

std::string OperationError::errorDescription() const
{
    switch (kind_) {
    case Kind::noProvider:
        return L("No file provider is available for \u201c%@\u201d.", payload_);
    case Kind::noTransfer:
        return L("The server holding these items is not connected.");
    case Kind::destinationInsideSource:
        return L("\u201c%@\u201d cannot be placed inside itself.", payload_);
    case Kind::unresolvedConflict:
        return L("Choose what to do with \u201c%@\u201d, which already exists at the destination.", payload_);
    case Kind::resolutionNotAllowed:
        return L("The choice \u201c%@\u201d is not possible for \u201c%@\u201d.",
                 localizedChoiceName(resolution_.value_or(ConflictResolution::skip)), payload_);
    case Kind::originalLocationOccupied:
        return L("Cannot put back: an item already exists at \u201c%@\u201d.", payload_);
    case Kind::trashedItemMissing:
        return L("Cannot put back: the item is no longer in the Trash (%@).", payload_);
    case Kind::nothingToDo:
        return L("There is nothing to do.");
    }
    return {};
}

std::optional<std::string> OperationError::path() const
{
    switch (kind_) {
    case Kind::noProvider:
    case Kind::originalLocationOccupied:
    case Kind::trashedItemMissing:
        return payload_;
    case Kind::destinationInsideSource:
        return path_;
    default:
        return std::nullopt;
    }
}

ErrorIdentity OperationError::issueIdentity() const
{
    auto code = [this] {
        switch (kind_) {
        case Kind::noProvider:
            return SorvelIssueCode::noProvider;
        case Kind::noTransfer:
            return SorvelIssueCode::serverNotConnected;
        case Kind::destinationInsideSource:
            return SorvelIssueCode::destinationInsideSource;
        case Kind::unresolvedConflict:
            return SorvelIssueCode::unresolvedConflict;
        case Kind::resolutionNotAllowed:
            return SorvelIssueCode::resolutionNotAllowed;
        case Kind::originalLocationOccupied:
            return SorvelIssueCode::originalLocationOccupied;
        case Kind::trashedItemMissing:
            return SorvelIssueCode::trashedItemMissing;
        case Kind::nothingToDo:
            return SorvelIssueCode::nothingToDo;
        }
        return SorvelIssueCode::unknown;
    }();
    std::map<std::string, std::string> facts;
    if (kind_ == Kind::noTransfer) {
        facts[IssueFact::serverID] = payload_;
    }
    return ErrorIdentity::sorvel(code, errorDescription(), path(), std::move(facts));
}

} // namespace sorvel::core
