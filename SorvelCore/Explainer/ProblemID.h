// The stable identities of the problems a user can meet, whatever layer reported them. The raw value
// of each is its case name; it is stored and compared, never shown or translated.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace sorvel::core {

enum class ProblemID {
    diskFull,
    serverDiskFull,
    quota,
    noFreeEntries,
    tooFullToDelete,
    fileTooLarge,
    tooManyItems,
    nameTooLong,
    invalidName,
    alreadyExists,
    folderNotEmpty,
    accessDenied,
    locked,
    systemProtected,
    privacyProtected,
    serverAccessDenied,
    readOnly,
    busy,
    ioError,
    disconnected,
    missing,
    deviceOff,
    corrupt,
    connectionLost,
    connectionRefused,
    hostNotFound,
    serverUnreachable,
    authenticationFailed,
    wrongPassphrase,
    keyNotSupported,
    agentUnavailable,
    hostKeyRejected,
    noCommonAlgorithm,
    sessionRefused,
    shareNeedsSignIn,
    locksUnavailable,
    serverNotConnected,
    communicationError,
    serverUnsupported,
    serverRefused,
    serverRefusedDeletion,
    remoteTarFailed,
    temporaryFolderLeftover,
    resourcesExhausted,
    interrupted,
    crossDevice,
    notSupported,
    attributesNotKept,
    cloudNotDownloaded,
    cloudQuota,
    cloudUnavailable,
    loop,
    notAFolder,
    isAFolder,
    noTrash,
    cancelled,
    unusualSystemError,
    destinationInsideSource,
    nothingToDo,
    internalConflict,
    originalLocationOccupied,
    trashedItemMissing,
    originalChanged,
    archiveFailed,
    archiveUnsupported,
    internalError,
    finderCopyRefused,
    finderCopyInterrupted,
    finderAccessDenied,
    generic,
};

std::string_view rawValue(ProblemID problem);
std::optional<ProblemID> problemIDFromRaw(std::string_view raw);
// All cases in declaration order.
const std::vector<ProblemID>& allProblemIDs();

} // namespace sorvel::core

template <> struct std::hash<sorvel::core::ProblemID> {
    std::size_t operator()(sorvel::core::ProblemID problem) const noexcept
    {
        return std::hash<std::string_view>{}(sorvel::core::rawValue(problem));
    }
};
