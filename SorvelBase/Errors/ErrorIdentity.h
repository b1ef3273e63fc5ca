// The one plain value every failure reduces to (domain, code, message, path, facts), the program's own
// issue codes, the fixed fact keys, and the texts of errno values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sorvel {

// Thrown when a stored or received JSON form does not have the shape it must have.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The scope of an issue's code. Stored as its raw string.
enum class IssueDomain { posix, cocoa, osStatus, sftp, ssh, sorvel, other };

std::string_view rawValue(IssueDomain domain);
std::optional<IssueDomain> issueDomainFromRaw(std::string_view raw);

enum class SorvelIssueCode : std::int64_t {
    unknown = 0,
    nothingToDo = 1,
    noProvider = 2,
    serverNotConnected = 3,
    destinationInsideSource = 4,
    unresolvedConflict = 5,
    resolutionNotAllowed = 6,
    originalLocationOccupied = 7,
    trashedItemMissing = 8,
    remoteTarFailed = 9,
    temporaryFolderLeftover = 10,
    archiveToolFailed = 11,
    archiveUnsupported = 12,
    internalError = 13,
    serverMessage = 14,
    // A moved original that changed while it was copied: it stays, and its copy holds the earlier state.
    originalChanged = 15,
};

enum class SSHIssueCode : std::int64_t {
    connectionFailed = 1,
    timeout = 2,
    protocolError = 3,
    hostKeyRejected = 4,
    noCommonAlgorithm = 5,
    authenticationFailed = 6,
    channelOpenFailed = 7,
    requestRefused = 8,
    disconnected = 9,
    unsupportedKeyFormat = 10,
    wrongPassphrase = 11,
    agentUnavailable = 12,
    hostNotFound = 13,
    unreachable = 14,
    connectionLost = 15,
    serverDisconnected = 16,
    cancelledByUser = 17,
};

struct ErrorIdentity {
    IssueDomain domain = IssueDomain::sorvel;
    std::int64_t code = 0;
    std::string message;
    std::optional<std::string> path;
    std::map<std::string, std::string> facts;

    bool operator==(const ErrorIdentity&) const = default;

    static ErrorIdentity posix(std::int32_t errnoValue, std::optional<std::string> path = std::nullopt);
    static ErrorIdentity sorvel(SorvelIssueCode code, std::string message,
                                std::optional<std::string> path = std::nullopt,
                                std::map<std::string, std::string> facts = {});
};

void to_json(nlohmann::json& j, const ErrorIdentity& identity);
void from_json(const nlohmann::json& j, ErrorIdentity& identity);

// Every error the program raises itself can name its identity; the issue classifier takes it unchanged.
class IssueDescribing {
public:
    virtual ~IssueDescribing() = default;
    virtual ErrorIdentity issueIdentity() const = 0;
};

std::optional<SorvelIssueCode> sorvelIssueCodeFromRaw(std::int64_t raw);
std::optional<SSHIssueCode> sshIssueCodeFromRaw(std::int64_t raw);
const std::vector<SorvelIssueCode>& allSorvelIssueCodes();
const std::vector<SSHIssueCode>& allSSHIssueCodes();
// The case names, as they appear in an issue's technical code text.
std::string_view caseName(SorvelIssueCode code);
std::string_view caseName(SSHIssueCode code);

// The fixed keys of an identity's facts; each key's text is its own name.
namespace IssueFact {
inline constexpr const char* errnoValue = "errno";
inline constexpr const char* disconnectReason = "disconnectReason";
inline constexpr const char* origin = "origin";
inline constexpr const char* alreadyExists = "alreadyExists";
inline constexpr const char* nsErrorDomain = "nsErrorDomain";
inline constexpr const char* exitStatus = "exitStatus";
inline constexpr const char* stderrText = "stderr";
inline constexpr const char* originalCode = "originalCode";
inline constexpr const char* fileSize = "fileSize";
inline constexpr const char* bytesDoneInFile = "bytesDoneInFile";
inline constexpr const char* remainingBytes = "remainingBytes";
inline constexpr const char* serverName = "serverName";
inline constexpr const char* serverID = "serverID";
inline constexpr const char* remoteUser = "remoteUser";
inline constexpr const char* remoteFreeBytes = "remoteFreeBytes";
inline constexpr const char* remoteTotalBytes = "remoteTotalBytes";
inline constexpr const char* remoteFreeFiles = "remoteFreeFiles";
inline constexpr const char* remoteReadOnly = "remoteReadOnly";
inline constexpr const char* remoteNameMax = "remoteNameMax";
inline constexpr const char* remotePath = "remotePath";
inline constexpr const char* remoteOwner = "remoteOwner";
inline constexpr const char* remoteGroup = "remoteGroup";
inline constexpr const char* remotePermissions = "remotePermissions";
inline constexpr const char* remoteFolderWritable = "remoteFolderWritable";
inline constexpr const char* remoteTargetExists = "remoteTargetExists";
inline constexpr const char* remoteFolderItems = "remoteFolderItems";
// "true" on a problem of a folder that was already shown when it came (a lost connection), not while
// it was being opened.
inline constexpr const char* folderShown = "folderShown";
// "true" on an item a replacement set aside and kept because it could not be put back in its place.
inline constexpr const char* notPutBack = "notPutBack";
// "true" on an item whose move (a replacement's move aside of the old item, or into its place of the new
// one) was not confirmed: it may stand under either of its two names.
inline constexpr const char* moveUnconfirmed = "moveUnconfirmed";
// "true" on a replacement's new copy that arrived whole under its hidden name.
inline constexpr const char* wholeCopy = "wholeCopy";
// How long a server had not answered when a copy gave up on what it still owed (whole seconds).
inline constexpr const char* unansweredSeconds = "unansweredSeconds";
} // namespace IssueFact

namespace POSIXText {
// The C library's text for an errno value (strerror_r into a zeroed 256-byte buffer).
std::string message(std::int32_t errnoValue);
// The symbolic name of an errno value ("ENOSPC"), or "E" + the number when Linux has none.
std::string name(std::int32_t errnoValue);
// The largest errno value Linux defines; scans over "every errno" run from 1 to this.
std::int32_t maxErrno();
// The home folder of a user id from the user database, or nothing.
std::optional<std::string> homeDirectory(std::uint32_t uid);
} // namespace POSIXText

} // namespace sorvel

template <> struct std::hash<sorvel::ErrorIdentity> {
    std::size_t operator()(const sorvel::ErrorIdentity& identity) const noexcept;
};
