// Classification of an issue into a problem identity: a table per code domain gives the first answer,
// and refine() corrects it with the facts. Errno values are Linux's, always by symbolic name.
#include "SorvelCore/Explainer/ErrorExplainer.h"

#include <cerrno>
#include <map>

#include <QString>
#include <QTextBoundaryFinder>

#include "SorvelBase/Errors/ConnectionFacts.h"
#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::core::ErrorExplainer {

namespace {

using Stage = TransferIssue::Stage;
using Operation = TransferIssue::Operation;

bool isSourceStage(const TransferIssue& issue)
{
    switch (issue.stage) {
    case Stage::scanSource:
    case Stage::readSource:
    case Stage::removeSource:
    case Stage::rename:
    case Stage::delete_:
    case Stage::trash:
        return true;
    case Stage::remote:
        return issue.sourceIsRemote && !issue.destinationIsRemote;
    default:
        return false;
    }
}

bool isNameStage(Stage stage)
{
    return stage == Stage::writeDestination || stage == Stage::createFolder || stage == Stage::rename;
}

std::string lastComponentOfTarget(const TransferIssue& issue)
{
    return RemotePath::lastComponent(issue.destinationPath.value_or(issue.sourcePath));
}

bool isIn(const std::optional<std::string>& type, const std::set<std::string, std::less<>>& set)
{
    return type && set.count(*type) > 0;
}

// Errno values whose meaning does not depend on the issue; the others are decided in posixProblem.
const std::map<int, ProblemID>& fixedPOSIXProblems()
{
    static const std::map<int, ProblemID> table = [] {
        std::map<int, ProblemID> t;
        auto add = [&t](std::initializer_list<int> codes, ProblemID problem) {
            for (int code : codes) {
                t.emplace(code, problem);
            }
        };
        add({EDQUOT}, ProblemID::quota);
        add({EFBIG, EOVERFLOW}, ProblemID::fileTooLarge);
        add({EMLINK}, ProblemID::tooManyItems);
        add({ENAMETOOLONG}, ProblemID::nameTooLong);
        add({EILSEQ}, ProblemID::invalidName);
        add({EEXIST}, ProblemID::alreadyExists);
        add({ENOTEMPTY}, ProblemID::folderNotEmpty);
        add({EROFS}, ProblemID::readOnly);
        add({EBUSY, ETXTBSY}, ProblemID::busy);
        // ENOMEDIUM: the card or disc was taken out of its drive.
        add({ENXIO, ENODEV, ENOMEDIUM}, ProblemID::disconnected);
        add({ENOENT}, ProblemID::missing);
        // File systems report damage found on the disk as EUCLEAN ("structure needs cleaning").
        add({EUCLEAN}, ProblemID::corrupt);
        add({ENETDOWN, ENETUNREACH, ENETRESET, ECONNABORTED, ECONNRESET, ENOTCONN, ESHUTDOWN, ESTALE},
            ProblemID::connectionLost);
        add({ECONNREFUSED}, ProblemID::connectionRefused);
        add({EHOSTDOWN, EHOSTUNREACH}, ProblemID::serverUnreachable);
        // The SMB client asks for credentials with these when a multi-user or Kerberos mount has
        // none, or they expired.
        add({ENOKEY, EKEYEXPIRED, EKEYREJECTED}, ProblemID::shareNeedsSignIn);
        add({ENOLCK}, ProblemID::locksUnavailable);
        add({EBADMSG, EMULTIHOP, ENOLINK, ENOSR, ENOSTR, EPROTO, ETIME, ECOMM},
            ProblemID::communicationError);
        add({ENOMEM, ENFILE, EMFILE, EAGAIN, ENOBUFS, EUSERS}, ProblemID::resourcesExhausted);
        add({EINTR}, ProblemID::interrupted);
        add({EXDEV}, ProblemID::crossDevice);
        add({ENOTSUP, EOPNOTSUPP, ENOSYS}, ProblemID::notSupported);
        // ENODATA is how Linux says that an extended attribute is missing.
        add({E2BIG, ENODATA}, ProblemID::attributesNotKept);
        add({ELOOP}, ProblemID::loop);
        add({ENOTDIR}, ProblemID::notAFolder);
        add({EISDIR}, ProblemID::isAFolder);
        add({ECANCELED}, ProblemID::cancelled);
        return t;
    }();
    return table;
}

bool isDeletingStage(Stage stage)
{
    return stage == Stage::delete_ || stage == Stage::trash;
}

ProblemID deletionProblem(ProblemID p, const TransferIssue& issue, bool onServer)
{
    switch (p) {
    case ProblemID::diskFull:
        return ProblemID::tooFullToDelete;
    case ProblemID::serverDiskFull:
    case ProblemID::serverRefused:
        return ProblemID::serverRefusedDeletion;
    case ProblemID::corrupt:
        return onServer ? ProblemID::serverRefusedDeletion : ProblemID::ioError;
    case ProblemID::crossDevice:
    case ProblemID::notSupported:
        return issue.stage == Stage::trash ? ProblemID::noTrash : ProblemID::unusualSystemError;
    case ProblemID::fileTooLarge:
    case ProblemID::tooManyItems:
    case ProblemID::alreadyExists:
    case ProblemID::attributesNotKept:
    case ProblemID::cloudNotDownloaded:
    case ProblemID::cloudQuota:
    case ProblemID::cloudUnavailable:
    case ProblemID::finderCopyRefused:
    case ProblemID::finderCopyInterrupted:
        return ProblemID::unusualSystemError;
    default:
        return p;
    }
}

bool anyFinding(const ExplainerFacts& facts, std::initializer_list<std::string_view> ids)
{
    for (const auto& finding : facts.blockingFindings) {
        for (auto id : ids) {
            if (finding.id == id) {
                return true;
            }
        }
    }
    return false;
}

std::optional<ProblemID> localAccessProblem(const ExplainerFacts& facts)
{
    if (anyFinding(facts, {"locked", "parentLocked"})) {
        return ProblemID::locked;
    }
    if (anyFinding(facts, {"sip", "sealedSystemVolume", "systemImmutable", "parentSystemImmutable"})) {
        return ProblemID::systemProtected;
    }
    if (anyFinding(facts, {"readOnlyVolume"})) {
        return ProblemID::readOnly;
    }
    if (facts.isPrivacyProtected || anyFinding(facts, {"tcc"})) {
        return ProblemID::privacyProtected;
    }
    if (facts.blockingFindings.empty() && facts.diagnosticSummary && facts.diagnosticSummary->fixAction &&
        facts.diagnosticSummary->fixAction->kind == DiagnosticFix::Kind::openFullDiskAccessSettings) {
        return ProblemID::privacyProtected;
    }
    return std::nullopt;
}

} // namespace

Subject subjectOf(const TransferIssue& issue)
{
    Subject subject;
    subject.sourceSide = isSourceStage(issue);
    subject.path = subject.sourceSide ? issue.sourcePath : issue.destinationPath.value_or(issue.sourcePath);
    subject.remote = subject.sourceSide ? issue.sourceIsRemote : issue.destinationIsRemote;
    return subject;
}

const std::set<std::string, std::less<>>& windowsFileSystems()
{
    static const std::set<std::string, std::less<>> set{"vfat",  "msdos", "exfat", "ntfs",
                                                        "ntfs3", "cifs",  "smb3",  "smbfs"};
    return set;
}

const std::set<std::string, std::less<>>& networkFileSystems()
{
    static const std::set<std::string, std::less<>> set{
        "cifs",  "smb3",       "smbfs",           "nfs",         "nfs4",          "ceph",
        "davfs", "fuse.sshfs", "fuse.gvfsd-fuse", "fuse.rclone", "fuse.curlftpfs"};
    return set;
}

const std::vector<std::string>& windowsForbidden()
{
    static const std::vector<std::string> list{":", "\\", "*", "?", "\"", "<", ">", "|"};
    return list;
}

std::vector<std::string> forbiddenCharactersIn(std::string_view name)
{
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    std::set<std::string> seen;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end - start == 1) {
            seen.insert(QString(text[start]).toStdString());
        }
        start = end;
    }
    std::vector<std::string> found;
    for (const auto& character : windowsForbidden()) {
        if (seen.count(character) > 0) {
            found.push_back(character);
        }
    }
    return found;
}

bool hasForbiddenCharacters(std::string_view name)
{
    return !forbiddenCharactersIn(name).empty();
}

bool isFATFileSystem(std::string_view type)
{
    return type == "vfat" || type == "msdos";
}

ProblemID posixProblem(std::int32_t errnoValue, const TransferIssue& issue, const ExplainerFacts& facts,
                       bool onServer, bool network, const std::string& path)
{
    switch (errnoValue) {
    case ENOSPC:
        return onServer ? ProblemID::serverDiskFull : ProblemID::diskFull;
    case EPERM:
    case EACCES:
        return onServer ? ProblemID::serverAccessDenied : ProblemID::accessDenied;
    case EINVAL:
        if (!isNameStage(issue.stage)) {
            return ProblemID::unusualSystemError;
        }
        if (isIn(facts.fileSystemType, windowsFileSystems()) ||
            hasForbiddenCharacters(RemotePath::lastComponent(path))) {
            return ProblemID::invalidName;
        }
        return ProblemID::unusualSystemError;
    case EIO:
        if (facts.volumeIsPresent == false) {
            return ProblemID::disconnected;
        }
        return network ? ProblemID::communicationError : ProblemID::ioError;
    case ETIMEDOUT:
        return network ? ProblemID::connectionLost : ProblemID::ioError;
    case EPIPE:
        return network ? ProblemID::connectionLost : ProblemID::unusualSystemError;
    case EDEADLK:
        return facts.isCloudPlaceholder == true ? ProblemID::cloudNotDownloaded
                                                : ProblemID::unusualSystemError;
    default:
        break;
    }
    if (auto it = fixedPOSIXProblems().find(errnoValue); it != fixedPOSIXProblems().end()) {
        return it->second;
    }
    return TransferIssue::errnoName(errnoValue) ? ProblemID::unusualSystemError : ProblemID::generic;
}

ProblemID cocoaProblem(std::int64_t code, bool onServer)
{
    switch (code) {
    case 4:
    case 260:
        return ProblemID::missing;
    case 255:
    case 769:
        return ProblemID::busy;
    case 256:
    case 512:
        return ProblemID::ioError;
    case 257:
    case 513:
        return onServer ? ProblemID::serverAccessDenied : ProblemID::accessDenied;
    case 258:
    case 514:
        return ProblemID::invalidName;
    case 259:
        return ProblemID::corrupt;
    case 261:
    case 264:
    case 517:
    case 768:
    case 4101:
        return ProblemID::unusualSystemError;
    case 262:
    case 518:
    case 3328:
        return ProblemID::notSupported;
    case 263:
        return ProblemID::fileTooLarge;
    case 516:
        return ProblemID::alreadyExists;
    case 640:
        return ProblemID::diskFull;
    case 642:
        return ProblemID::readOnly;
    case 3072:
        return ProblemID::cancelled;
    case 4097:
    case 4099:
        return ProblemID::interrupted;
    case 4353:
        return ProblemID::cloudNotDownloaded;
    case 4354:
        return ProblemID::cloudQuota;
    case 4355:
        return ProblemID::cloudUnavailable;
    default:
        return ProblemID::generic;
    }
}

ProblemID osStatusProblem(std::int64_t code)
{
    switch (code) {
    case -34:
        return ProblemID::diskFull;
    case -33:
        return ProblemID::tooManyItems;
    case -37:
        return ProblemID::invalidName;
    case -48:
        return ProblemID::alreadyExists;
    case -54:
    case -61:
        return ProblemID::accessDenied;
    case -45:
        return ProblemID::locked;
    case -5000:
        return ProblemID::serverAccessDenied;
    case -44:
    case -46:
        return ProblemID::readOnly;
    case -47:
    case -49:
        return ProblemID::busy;
    case -36:
    case -39:
        return ProblemID::ioError;
    case -35:
    case -53:
    case -56:
    case -124:
        return ProblemID::disconnected;
    case -43:
    case -120:
        return ProblemID::missing;
    case -41:
    case -42:
        return ProblemID::resourcesExhausted;
    case -57:
    case -58:
        return ProblemID::notSupported;
    case -128:
        return ProblemID::cancelled;
    case -38:
    case -40:
    case -50:
    case -51:
    case -122:
        return ProblemID::unusualSystemError;
    case -8058:
        return ProblemID::finderCopyRefused;
    case -8084:
        return ProblemID::finderCopyInterrupted;
    case -8076:
        return ProblemID::finderAccessDenied;
    default:
        return ProblemID::generic;
    }
}

ProblemID sftpProblem(const TransferIssue& issue, const ExplainerFacts& facts)
{
    auto fact = [&issue](const char* key) -> const std::string* {
        auto it = issue.facts.find(key);
        return it == issue.facts.end() ? nullptr : &it->second;
    };
    switch (issue.code) {
    case 0:
    case 23:
    case 31:
        return ProblemID::unusualSystemError;
    case 1:
    case 9:
        return ProblemID::communicationError;
    case 2:
    case 10:
        return ProblemID::missing;
    case 3:
        return ProblemID::serverAccessDenied;
    case 4: {
        const std::string* exists = fact(IssueFact::alreadyExists);
        return exists && *exists == "1" ? ProblemID::alreadyExists : ProblemID::serverRefused;
    }
    case 5: {
        const std::string* origin = fact(IssueFact::origin);
        if ((origin && *origin == "client") || !isNameStage(issue.stage)) {
            return ProblemID::communicationError;
        }
        auto length = static_cast<std::int64_t>(lastComponentOfTarget(issue).size());
        std::int64_t limit = facts.remoteNameMax.value_or(255);
        return limit < length ? ProblemID::nameTooLong : ProblemID::invalidName;
    }
    case 6:
        return ProblemID::connectionLost;
    case 7: {
        // The SFTP server that ended before its first answer: the connection itself is there, the
        // server offers no SFTP service that works.
        const std::string* ended = fact(IssueFact::sftpServiceEnded);
        return ended && *ended == "1" ? ProblemID::sessionRefused : ProblemID::connectionLost;
    }
    case 8:
        return ProblemID::serverUnsupported;
    case 11:
        return ProblemID::alreadyExists;
    case 12:
        return ProblemID::readOnly;
    case 13:
        return ProblemID::disconnected;
    case 14:
        return ProblemID::serverDiskFull;
    case 15:
        return ProblemID::quota;
    case 16:
    case 29:
    case 30:
        return ProblemID::attributesNotKept;
    case 17:
    case 25:
    case 26:
    case 27:
        return ProblemID::busy;
    case 18:
        return ProblemID::folderNotEmpty;
    case 19:
        return ProblemID::notAFolder;
    case 20:
        return ProblemID::invalidName;
    case 21:
        return ProblemID::loop;
    case 22:
        return ProblemID::serverRefusedDeletion;
    case 24:
        return ProblemID::isAFolder;
    case 28:
        return ProblemID::corrupt;
    default:
        return ProblemID::generic;
    }
}

ProblemID sshProblem(const TransferIssue& issue)
{
    auto code = sshIssueCodeFromRaw(issue.code);
    if (!code) {
        return ProblemID::generic;
    }
    switch (*code) {
    case SSHIssueCode::connectionFailed:
        return ProblemID::serverUnreachable;
    case SSHIssueCode::timeout:
    case SSHIssueCode::disconnected:
    case SSHIssueCode::connectionLost:
    case SSHIssueCode::serverDisconnected:
        return ProblemID::connectionLost;
    case SSHIssueCode::protocolError:
        return ProblemID::communicationError;
    case SSHIssueCode::hostKeyRejected:
        return ProblemID::hostKeyRejected;
    case SSHIssueCode::noCommonAlgorithm:
        return ProblemID::noCommonAlgorithm;
    case SSHIssueCode::authenticationFailed:
        return ProblemID::authenticationFailed;
    case SSHIssueCode::channelOpenFailed:
    case SSHIssueCode::requestRefused:
        return ProblemID::sessionRefused;
    case SSHIssueCode::unsupportedKeyFormat:
        return ProblemID::keyNotSupported;
    case SSHIssueCode::wrongPassphrase:
        return ProblemID::wrongPassphrase;
    case SSHIssueCode::agentUnavailable:
        return ProblemID::agentUnavailable;
    case SSHIssueCode::hostNotFound:
        return ProblemID::hostNotFound;
    case SSHIssueCode::unreachable: {
        auto it = issue.facts.find(IssueFact::errnoValue);
        bool refused = it != issue.facts.end() && parseDecimalInt32(it->second) == ECONNREFUSED;
        return refused ? ProblemID::connectionRefused : ProblemID::serverUnreachable;
    }
    case SSHIssueCode::cancelledByUser:
        return ProblemID::cancelled;
    }
    return ProblemID::generic;
}

ProblemID sorvelProblem(std::int64_t code)
{
    auto known = sorvelIssueCodeFromRaw(code);
    if (!known) {
        return ProblemID::generic;
    }
    switch (*known) {
    case SorvelIssueCode::unknown:
        return ProblemID::generic;
    case SorvelIssueCode::nothingToDo:
        return ProblemID::nothingToDo;
    case SorvelIssueCode::noProvider:
    case SorvelIssueCode::serverNotConnected:
        return ProblemID::serverNotConnected;
    case SorvelIssueCode::destinationInsideSource:
        return ProblemID::destinationInsideSource;
    case SorvelIssueCode::unresolvedConflict:
    case SorvelIssueCode::resolutionNotAllowed:
        return ProblemID::internalConflict;
    case SorvelIssueCode::originalLocationOccupied:
        return ProblemID::originalLocationOccupied;
    case SorvelIssueCode::trashedItemMissing:
        return ProblemID::trashedItemMissing;
    case SorvelIssueCode::originalChanged:
        return ProblemID::originalChanged;
    case SorvelIssueCode::remoteTarFailed:
        return ProblemID::remoteTarFailed;
    case SorvelIssueCode::temporaryFolderLeftover:
        return ProblemID::temporaryFolderLeftover;
    case SorvelIssueCode::archiveToolFailed:
        return ProblemID::archiveFailed;
    case SorvelIssueCode::archiveUnsupported:
        return ProblemID::archiveUnsupported;
    case SorvelIssueCode::internalError:
        return ProblemID::internalError;
    case SorvelIssueCode::serverMessage:
        return ProblemID::serverRefused;
    }
    return ProblemID::generic;
}

// The steps of refine() run in order; a step may jump ahead, skipping the ones between.
enum class RefineStep { serverSpace, serverDetail, everythingElse, sourceSide, attributes };

struct Refining {
    ProblemID problem;
    RefineStep next = RefineStep::serverSpace;
};

// Where the error happened: a server's refusals of access and space are the server's, and a local
// access denial is told apart by the facts.
void refineByPlace(Refining& r, const ExplainerFacts& facts, bool deleting, bool onServer)
{
    if (onServer) {
        switch (r.problem) {
        case ProblemID::accessDenied:
        case ProblemID::locked:
        case ProblemID::systemProtected:
        case ProblemID::privacyProtected:
            r.problem = ProblemID::serverAccessDenied;
            r.next = RefineStep::everythingElse;
            break;
        case ProblemID::diskFull:
            r.problem = ProblemID::serverDiskFull;
            r.next = RefineStep::everythingElse;
            break;
        case ProblemID::ioError:
            r.problem = ProblemID::serverRefused;
            break;
        default:
            break;
        }
    } else if (r.problem == ProblemID::accessDenied) {
        if (auto refined = localAccessProblem(facts)) {
            r.problem = *refined;
            r.next = RefineStep::everythingElse;
        } else {
            r.next = deleting ? RefineStep::attributes : RefineStep::sourceSide;
        }
    }
}

// A refusal of a server that has no room left for what was to be written.
void refineByServerSpace(Refining& r, const ExplainerFacts& facts, bool deleting)
{
    r.next = RefineStep::serverDetail;
    if (r.problem == ProblemID::serverRefused && facts.remoteReadOnly != true && !deleting &&
        facts.remoteFreeBytes &&
        (*facts.remoteFreeBytes == 0 || *facts.remoteFreeBytes < facts.neededBytes.value_or(0))) {
        r.problem = facts.remoteFreeFiles == 0 ? ProblemID::noFreeEntries : ProblemID::serverDiskFull;
        r.next = RefineStep::sourceSide;
    }
}

// A server's plain refusal, told apart by what is known of the place on the server.
void refineByServerDetail(Refining& r, const TransferIssue& issue, const ExplainerFacts& facts, bool deleting,
                          bool onServer)
{
    r.next = RefineStep::everythingElse;
    if (!onServer || (r.problem != ProblemID::serverRefused && r.problem != ProblemID::serverRefusedDeletion)) {
        return;
    }
    if (facts.remoteReadOnly == true) {
        r.problem = ProblemID::readOnly;
        r.next = deleting ? RefineStep::attributes : RefineStep::sourceSide;
    } else if (deleting) {
        if (facts.remoteFolderItems && *facts.remoteFolderItems > 0) {
            r.problem = ProblemID::folderNotEmpty;
        } else if (facts.remoteFolderWritable == false) {
            r.problem = ProblemID::serverAccessDenied;
        } else {
            r.problem = ProblemID::serverRefusedDeletion;
        }
        r.next = RefineStep::attributes;
    } else {
        const auto name = lastComponentOfTarget(issue);
        if (facts.remoteFreeFiles == 0) {
            r.problem = ProblemID::noFreeEntries;
        } else if (facts.remoteNameMax && *facts.remoteNameMax < static_cast<std::int64_t>(name.size())) {
            r.problem = ProblemID::nameTooLong;
        } else if (facts.remoteTargetExists == true) {
            r.problem = ProblemID::alreadyExists;
        } else if (facts.remoteFolderWritable == false) {
            r.problem = ProblemID::serverAccessDenied;
        }
        r.next = RefineStep::sourceSide;
    }
}

// Deletions have problems of their own; a full volume that still has bytes has run out of entries.
void refineByKind(Refining& r, const TransferIssue& issue, const ExplainerFacts& facts, bool deleting,
                  bool onServer)
{
    r.next = RefineStep::sourceSide;
    if (deleting) {
        r.problem = deletionProblem(r.problem, issue, onServer);
        r.next = RefineStep::attributes;
    } else if (r.problem == ProblemID::serverRefused || r.problem == ProblemID::serverDiskFull) {
        if (facts.remoteFreeFiles == 0) {
            r.problem = ProblemID::noFreeEntries;
        }
    } else if (r.problem == ProblemID::diskFull) {
        if (facts.freeFiles == 0 && facts.freeBytes.value_or(0) > facts.neededBytes.value_or(0)) {
            r.problem = ProblemID::noFreeEntries;
        }
    }
}

// Attributes: only transfers keep attributes, so elsewhere the problem is a plain system error.
ProblemID correctedForOperation(ProblemID p, const TransferIssue& issue)
{
    const auto op = issue.operation;
    const bool transfer = !op || *op == Operation::copy || *op == Operation::move ||
                          *op == Operation::compress || *op == Operation::extract || *op == Operation::drop;
    if (transfer) {
        if (issue.stage == Stage::setAttributes && p == ProblemID::unusualSystemError) {
            return ProblemID::attributesNotKept;
        }
    } else if (p == ProblemID::attributesNotKept) {
        return ProblemID::unusualSystemError;
    }
    return p;
}

// What the local volume cannot do, whatever its driver reported.
ProblemID correctedForVolume(ProblemID p, const TransferIssue& issue, const ExplainerFacts& facts,
                             bool sourceSide, bool onServer)
{
    if (onServer) {
        return p;
    }
    // A FAT volume cannot hold a file of 4 GiB or more.
    if (!sourceSide && facts.fileSystemType && isFATFileSystem(*facts.fileSystemType) && facts.fileSize &&
        *facts.fileSize >= 4294967296LL &&
        (p == ProblemID::fileTooLarge || p == ProblemID::generic || p == ProblemID::invalidName ||
         p == ProblemID::unusualSystemError)) {
        p = ProblemID::fileTooLarge;
    }

    // A volume that cannot hold a name (exFAT and NTFS through FUSE drivers) may say that it does not
    // exist: when the place that was to take it is there, the name itself was refused.
    if (p == ProblemID::missing &&
        (issue.stage == Stage::writeDestination || issue.stage == Stage::createFolder ||
         issue.stage == Stage::rename) &&
        hasForbiddenCharacters(lastComponentOfTarget(issue)) &&
        (sourceSide ? facts.sourceExists == true : facts.destinationFolderExists == true)) {
        p = ProblemID::invalidName;
    }

    if (p == ProblemID::disconnected) {
        if (facts.volumeIsPresent == false) {
            p = ProblemID::disconnected;
        } else if (facts.destinationFolderExists == false || facts.sourceExists == false) {
            p = ProblemID::missing;
        }
    }
    return p;
}

ProblemID refine(ProblemID p, const TransferIssue& issue, const ExplainerFacts& facts, bool sourceSide,
                 bool onServer)
{
    const bool deleting = isDeletingStage(issue.stage);
    Refining r{p};
    refineByPlace(r, facts, deleting, onServer);
    if (r.next == RefineStep::serverSpace) {
        refineByServerSpace(r, facts, deleting);
    }
    if (r.next == RefineStep::serverDetail) {
        refineByServerDetail(r, issue, facts, deleting, onServer);
    }
    if (r.next == RefineStep::everythingElse) {
        refineByKind(r, issue, facts, deleting, onServer);
    }
    if (r.next == RefineStep::sourceSide && sourceSide && r.problem == ProblemID::fileTooLarge) {
        r.problem = ProblemID::unusualSystemError;
    }
    return correctedForVolume(correctedForOperation(r.problem, issue), issue, facts, sourceSide, onServer);
}

ProblemID problem(const TransferIssue& issue, const ExplainerFacts& facts)
{
    const Subject subject = subjectOf(issue);
    const bool onServer = subject.remote;
    bool network = onServer;
    if (!network) {
        network = facts.volumeIsLocal == false || isIn(facts.fileSystemType, networkFileSystems());
    }
    ProblemID first = ProblemID::generic;
    switch (issue.domain) {
    case IssueDomain::posix:
        first = posixProblem(static_cast<std::int32_t>(static_cast<std::uint32_t>(issue.code & 0xffffffff)),
                             issue, facts, onServer, network, subject.path);
        break;
    case IssueDomain::cocoa:
        first = cocoaProblem(issue.code, onServer);
        break;
    case IssueDomain::osStatus:
        first = osStatusProblem(issue.code);
        break;
    case IssueDomain::sftp:
        first = sftpProblem(issue, facts);
        break;
    case IssueDomain::ssh:
        first = sshProblem(issue);
        break;
    case IssueDomain::sorvel:
        first = sorvelProblem(issue.code);
        break;
    case IssueDomain::other:
        first = ProblemID::generic;
        break;
    }
    return refine(first, issue, facts, subject.sourceSide, onServer);
}

} // namespace sorvel::core::ErrorExplainer
