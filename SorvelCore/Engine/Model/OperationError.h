// The engine's own refusals: no provider or transfer service for a location, a folder into itself,
// an unanswered or impossible conflict choice, a put-back that cannot happen, an empty request.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Transfer/TransferTypes.h"

namespace sorvel::core {

class OperationError : public std::exception, public IssueDescribing {
public:
    enum class Kind {
        noProvider,
        noTransfer,
        destinationInsideSource,
        unresolvedConflict,
        resolutionNotAllowed,
        originalLocationOccupied,
        trashedItemMissing,
        nothingToDo,
    };

    static OperationError noProvider(std::string path) { return {Kind::noProvider, std::move(path)}; }
    // The server identifier as UUID text.
    static OperationError noTransfer(std::string serverID) { return {Kind::noTransfer, std::move(serverID)}; }
    // The folder that would be placed inside itself, by its name and, when known, its path.
    static OperationError destinationInsideSource(std::string name, std::optional<std::string> path = std::nullopt)
    {
        OperationError error{Kind::destinationInsideSource, std::move(name)};
        error.path_ = std::move(path);
        return error;
    }
    static OperationError unresolvedConflict(std::string name) { return {Kind::unresolvedConflict, std::move(name)}; }
    static OperationError resolutionNotAllowed(std::string name, ConflictResolution resolution)
    {
        return {Kind::resolutionNotAllowed, std::move(name), resolution};
    }
    static OperationError originalLocationOccupied(std::string path) { return {Kind::originalLocationOccupied, std::move(path)}; }
    static OperationError trashedItemMissing(std::string path) { return {Kind::trashedItemMissing, std::move(path)}; }
    static OperationError nothingToDo() { return {Kind::nothingToDo, {}}; }

    Kind kind() const { return kind_; }
    // The path, name or server identifier the case carries; empty for nothingToDo.
    const std::string& payload() const { return payload_; }
    const std::optional<ConflictResolution>& resolution() const { return resolution_; }

    std::string errorDescription() const;
    // Only the cases that carry a path.
    std::optional<std::string> path() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const OperationError& other) const
    {
        return kind_ == other.kind_ && payload_ == other.payload_ && resolution_ == other.resolution_ &&
               path_ == other.path_;
    }

private:
    OperationError(Kind kind, std::string payload, std::optional<ConflictResolution> resolution = std::nullopt);

    Kind kind_;
    std::string payload_;
    std::optional<ConflictResolution> resolution_;
    std::optional<std::string> path_;
    std::string description_;
};

// "Replace", "Skip", "Keep Both", "Merge", localised.
std::string localizedChoiceName(ConflictResolution resolution);

} // namespace sorvel::core
