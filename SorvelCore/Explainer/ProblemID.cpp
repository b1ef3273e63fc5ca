// Raw values of the problem identities.
#include "SorvelCore/Explainer/ProblemID.h"

#include <array>

namespace sorvel::core {

namespace {

// Ties the problem cases to stable text by position: entry i is the raw value of the case whose
// number is i, so quota, the third case, has number 2 and reads rawValues[2]. Both directions of
// the conversion and the full list rest on that order. A case added, removed or moved in the enum
// needs the same change here and in the array size.
constexpr std::array<std::string_view, 70> rawValues{
    "diskFull",
    "serverDiskFull",
    "quota",
    "noFreeEntries",
    "tooFullToDelete",
    "fileTooLarge",
    "tooManyItems",
    "nameTooLong",
    "invalidName",
    "alreadyExists",
    "folderNotEmpty",
    "accessDenied",
    "locked",
    "systemProtected",
    "privacyProtected",
    "serverAccessDenied",
    "readOnly",
    "busy",
    "ioError",
    "disconnected",
    "missing",
    "deviceOff",
    "corrupt",
    "connectionLost",
    "connectionRefused",
    "hostNotFound",
    "serverUnreachable",
    "authenticationFailed",
    "wrongPassphrase",
    "keyNotSupported",
    "agentUnavailable",
    "hostKeyRejected",
    "noCommonAlgorithm",
    "sessionRefused",
    "shareNeedsSignIn",
    "locksUnavailable",
    "serverNotConnected",
    "communicationError",
    "serverUnsupported",
    "serverRefused",
    "serverRefusedDeletion",
    "remoteTarFailed",
    "temporaryFolderLeftover",
    "resourcesExhausted",
    "interrupted",
    "crossDevice",
    "notSupported",
    "attributesNotKept",
    "cloudNotDownloaded",
    "cloudQuota",
    "cloudUnavailable",
    "loop",
    "notAFolder",
    "isAFolder",
    "noTrash",
    "cancelled",
    "unusualSystemError",
    "destinationInsideSource",
    "nothingToDo",
    "internalConflict",
    "originalLocationOccupied",
    "trashedItemMissing",
    "originalChanged",
    "archiveFailed",
    "archiveUnsupported",
    "internalError",
    "finderCopyRefused",
    "finderCopyInterrupted",
    "finderAccessDenied",
    "generic",
};

} // namespace

std::string_view rawValue(ProblemID problem)
{
    // The index is not checked, so the value must be one of the declared cases.
    return rawValues[static_cast<std::size_t>(problem)];
}

std::optional<ProblemID> problemIDFromRaw(std::string_view raw)
{
    // Exact, case-sensitive comparison; a text that matches no entry, the empty one included,
    // gives nullopt rather than generic.
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == raw) {
            return static_cast<ProblemID>(i);
        }
    }
    return std::nullopt;
}

const std::vector<ProblemID>& allProblemIDs()
{
    // Built on the first call and kept for the program's life, so callers may hold the reference.
    static const std::vector<ProblemID> all = [] {
        std::vector<ProblemID> cases;
        for (std::size_t i = 0; i < rawValues.size(); ++i) {
            cases.push_back(static_cast<ProblemID>(i));
        }
        return cases;
    }();
    return all;
}

} // namespace sorvel::core
