// Everything the explainer knows about one issue beyond the issue itself. The quick explanation fills
// it from the issue's own facts alone; probing adds what the disk and the process table tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelCore/Diagnostics/DiagnosticReport.h"

namespace sorvel::core {

// An absent field means the fact is not known; it never stands for false or zero.
struct ExplainerFacts {
    // One process that holds the item open.
    struct Holder {
        std::string name;
        std::optional<std::int32_t> pid;
        // An application the user started and sees as a window (it has a desktop entry), not a service.
        bool isRegularApp = false;
        // Start time of the process (clock ticks after boot), so that a later action on `pid` can tell
        // the same process from one that reused its number.
        std::optional<std::uint64_t> startTime;

        bool operator==(const Holder&) const = default;
    };

    std::optional<std::string> volumeName;
    std::optional<std::string> volumePath;
    std::optional<std::string> fileSystemType;
    std::optional<bool> volumeIsPresent;
    std::optional<bool> volumeIsReadOnly;
    std::optional<bool> volumeIsLocal;
    std::optional<bool> isStartupDisk;
    std::optional<std::int64_t> freeBytes;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::int64_t> freeFiles;
    std::optional<std::int64_t> fileSize;
    std::optional<std::int64_t> neededBytes;
    std::optional<bool> itemIsFolder;
    std::optional<bool> sourceExists;
    std::optional<bool> destinationFolderExists;
    std::optional<bool> isCloudPlaceholder;
    std::optional<std::string> blockingPath;
    std::optional<std::string> ownerName;
    std::optional<std::string> groupName;
    std::optional<std::uint32_t> mode;
    std::optional<std::string> currentUserName;
    std::optional<bool> currentUserIsOwner;
    std::optional<bool> currentUserInGroup;
    bool isPrivacyProtected = false;
    std::optional<std::string> diagnosedPath;
    std::optional<WriteOperation> diagnosedOperation;
    std::vector<DiagnosticFinding> blockingFindings;
    std::optional<DiagnosticFinding> diagnosticSummary;
    std::vector<std::string> holderProcesses;
    std::vector<Holder> holders;
    std::optional<std::int64_t> remoteFreeBytes;
    std::optional<std::int64_t> remoteTotalBytes;
    std::optional<std::int64_t> remoteFreeFiles;
    std::optional<bool> remoteReadOnly;
    std::optional<std::int64_t> remoteNameMax;
    std::optional<bool> remoteTargetExists;
    std::optional<std::int64_t> remoteFolderItems;
    std::optional<bool> remoteFolderWritable;
    std::optional<std::string> remoteUser;
    std::optional<std::string> serverName;
    bool sandboxed = false;

    bool operator==(const ExplainerFacts&) const = default;

    // The record made from the issue's fact dictionary alone; touches nothing and cannot fail.
    static ExplainerFacts fromIssueFacts(const TransferIssue& issue);
};

// An optional sign and decimal digits, nothing else, within the bounds of the type.
std::optional<std::int64_t> parseDecimalInt64(const std::string& text);
std::optional<std::int32_t> parseDecimalInt32(const std::string& text);

} // namespace sorvel::core
