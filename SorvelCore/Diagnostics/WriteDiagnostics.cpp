// The write checks and the report. Linux has no counterpart of a few facilities the checks were
// made for: no system-integrity paths, no privacy gate or sandbox grant and no lock flag a user can
// set, so checkSIP and checkTCC record nothing and no finding offers their fixes. Clearing the
// immutable or append-only attribute needs an administrator, so those findings say so and offer no fix.
#include "SorvelCore/Diagnostics/WriteDiagnostics.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Diagnostics/FactProbing.h"
#include "SorvelCore/Util/POSIX.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::core::WriteDiagnostics {

namespace {

constexpr int writeBit = 2;
constexpr int searchBit = 1;
constexpr std::size_t inUseLimit = 5;

using DisplayText::quoted;

// User and group names come from the system's user database, which a directory service may fill.
std::string userName(std::uint32_t uid)
{
    return DisplayText::sanitized(POSIX::userName(uid));
}

std::string groupName(std::uint32_t gid)
{
    return DisplayText::sanitized(POSIX::groupName(gid));
}

std::string joinNames(const std::vector<ACLPermission>& permissions)
{
    std::string text;
    for (auto p : permissions) {
        if (!text.empty())
            text += ", ";
        text += name(p);
    }
    return text;
}

} // namespace

Checker::Checker(std::string path, WriteOperation operation, const ACLIdentity& identity,
                 const DiagnosticsProbe& probe)
    : path_(std::move(path)), operation_(operation), name_(RemotePath::lastComponent(path_)),
      parent_(RemotePath::parent(path_)), identity_(identity), probe_(probe), item_(probe.lstat(path_)),
      parentStat_(probe.stat(parent_))
{
}

bool Checker::has(const std::string& id) const
{
    return std::any_of(findings_.begin(), findings_.end(),
                       [&](const DiagnosticFinding& f) { return f.id == id; });
}

void Checker::record(const std::string& id, DiagnosticSeverity severity, std::string title,
                     std::string detail, std::optional<std::string> suggestion,
                     std::optional<DiagnosticFix> fix, std::map<std::string, std::string> facts)
{
    if (has(id))
        return;
    if (!facts.count("path"))
        facts["path"] = path_;
    if (!facts.count("name"))
        facts["name"] = RemotePath::lastComponent(facts["path"]);
    findings_.push_back({id, severity, std::move(title), std::move(detail), std::move(suggestion),
                         std::move(fix), std::move(facts)});
}

int Checker::bits(const FileStatus& status) const
{
    return permissionBits(status, identity_);
}

std::string Checker::modeString(const FileStatus& status)
{
    static const char letters[] = "rwx";
    std::string text(9, '-');
    for (int i = 0; i < 9; ++i) {
        if (status.mode & (0400u >> i))
            text[static_cast<std::size_t>(i)] = letters[i % 3];
    }
    return text;
}

std::optional<Checker::Folder> Checker::operationFolder() const
{
    if (operation_ == WriteOperation::createInside)
        return Folder{path_, probe_.stat(path_)};
    if (operation_ == WriteOperation::write && item_)
        return std::nullopt;
    return Folder{parent_, parentStat_};
}

void Checker::checkExistence()
{
    const std::string detailMissing =
        L("%@ was not found. It may have been moved or deleted.", quoted(name_));
    switch (operation_) {
    case WriteOperation::delete_:
    case WriteOperation::rename:
        if (!item_)
            record("missing", DiagnosticSeverity::blocking, L("The item does not exist."), detailMissing);
        return;
    case WriteOperation::createInside: {
        if (!item_) {
            record("missing", DiagnosticSeverity::blocking, L("The folder does not exist."), detailMissing);
            return;
        }
        auto followed = probe_.stat(path_);
        if (!followed || !followed->isDirectory())
            record("notAFolder", DiagnosticSeverity::blocking, L("This is not a folder."),
                   L("%@ is a file; items can only be created inside a folder.", quoted(name_)));
        return;
    }
    case WriteOperation::write:
        if (item_)
            return;
        if (auto obstacle = creationObstacle()) {
            const auto& [error, where] = *obstacle;
            const std::string folderName = quoted(RemotePath::lastComponent(where));
            const std::map<std::string, std::string> facts{{"path", where},
                                                           {"error", POSIXText::name(error)}};
            if (error == ENOTDIR)
                record("parentNotAFolder", DiagnosticSeverity::blocking, L("The enclosing folder is a file."),
                       L("%@ cannot be created: %@ is a file, not a folder (%@).", quoted(name_), folderName,
                         POSIXText::message(error)),
                       L("Choose a folder as the destination."), std::nullopt, facts);
            else
                record("folderMissing", DiagnosticSeverity::blocking,
                       L("The enclosing folder does not exist."),
                       L("%@ cannot be created: the folder %@ does not exist (%@).", quoted(name_), folderName,
                         POSIXText::message(error)),
                       L("Create the folder first, or choose another destination."), std::nullopt, facts);
            return;
        }
        record("willBeCreated", DiagnosticSeverity::info, L("The item does not exist yet."),
               L("%@ will be created; the checks apply to its enclosing folder.", quoted(name_)));
        return;
    }
}

std::optional<std::pair<int, std::string>> Checker::creationObstacle() const
{
    if (parentStat_)
        return parentStat_->isDirectory() ? std::nullopt
                                          : std::optional(std::pair{ENOTDIR, parent_});
    // Up to the nearest folder that is there: a file on the way is ENOTDIR, as the kernel finds it
    // walking down; else the folder below it is the one missing. A folder that cannot be searched
    // hides what lies below it, and the permission checks speak of it.
    std::string missing = parent_;
    for (;;) {
        const std::string above = RemotePath::parent(missing);
        if (above.empty() || above == missing)
            return std::pair{ENOENT, missing};
        if (auto status = probe_.stat(above)) {
            if (!status->isDirectory())
                return std::pair{ENOTDIR, above};
            if (!(bits(*status) & searchBit))
                return std::nullopt;
            return std::pair{ENOENT, missing};
        }
        missing = above;
    }
}

void Checker::checkVolume()
{
    auto volume = probe_.volume(item_ ? path_ : parent_);
    if (!volume)
        return;
    const std::string volumeName =
        RemotePath::lastComponent(volume->mountPoint.empty() ? path_ : volume->mountPoint);
    if (volume->readOnly)
        record("readOnlyVolume", DiagnosticSeverity::blocking, L("The volume is read-only."),
               L("The volume %@ is mounted read-only (for example a read-only bind mount, a disc image or a "
                 "locked SD card).",
                 quoted(volumeName)),
               L("Copy the items elsewhere, or remount the volume with write access."), std::nullopt,
               {{"volume", volumeName}});
    // Adding data needs free blocks and, for a new item, a free inode; deleting and renaming need neither.
    const bool addsData = operation_ == WriteOperation::write || operation_ == WriteOperation::createInside;
    const bool addsItem =
        operation_ == WriteOperation::createInside || (operation_ == WriteOperation::write && !item_);
    if (addsData && !volume->readOnly && volume->freeBytes == 0)
        record("volumeFull", DiagnosticSeverity::warning, L("The volume is full."),
               L("The volume %@ has no free space left (0 bytes available).", quoted(volumeName)),
               L("Free some space on the volume, or choose another destination."), std::nullopt,
               {{"volume", volumeName},
                {"freeBytes", std::to_string(volume->freeBytes)},
                {"totalBytes", std::to_string(volume->totalBytes)}});
    if (addsItem && !volume->readOnly && volume->freeFiles && *volume->freeFiles == 0)
        record("noFreeInodes", DiagnosticSeverity::blocking, L("The volume cannot hold more items."),
               L("The volume %@ has no free inodes left, so no new file or folder can be created on it.",
                 quoted(volumeName)),
               L("Remove items you no longer need from the volume, or choose another destination."),
               std::nullopt, {{"volume", volumeName}, {"freeFiles", "0"}});
    if (volume->isNetwork)
        record("network", DiagnosticSeverity::info, L("The item is on a network volume."),
               L("Permissions are enforced by the server and may differ from what is shown here."),
               L("If the operation fails, check your access rights on the server."), std::nullopt,
               {{"fileSystemType", volume->fileSystemType}});
}

// System Integrity Protection has no Linux form.
void Checker::checkSIP() {}

void Checker::checkFlags()
{
    const std::string administrator = L("Needs administrator: only root can clear this attribute (chattr).");
    if (item_ && operation_ != WriteOperation::createInside) {
        if (item_->immutable)
            record("systemImmutable", DiagnosticSeverity::blocking, L("The item is immutable."),
                   L("%@ has the immutable attribute (chattr +i), which prevents any change, renaming or "
                     "deletion.",
                     quoted(name_)),
                   administrator, std::nullopt, {{"needsAdministrator", "1"}});
        if (item_->appendOnly)
            record("appendOnly", DiagnosticSeverity::blocking, L("The item is append-only."),
                   L("%@ can only grow: existing content cannot be changed and the item cannot be renamed or "
                     "deleted.",
                     quoted(name_)),
                   administrator, std::nullopt, {{"needsAdministrator", "1"}});
    }
    auto folder = operationFolder();
    if (!folder || !folder->status)
        return;
    const std::string folderName = quoted(RemotePath::lastComponent(folder->path));
    if (folder->status->immutable)
        record("parentSystemImmutable", DiagnosticSeverity::blocking, L("The enclosing folder is immutable."),
               L("The folder %@ has the immutable attribute (chattr +i): nothing can be added, renamed or "
                 "removed "
                 "inside it.",
                 folderName),
               administrator, std::nullopt, {{"path", folder->path}, {"needsAdministrator", "1"}});
    if ((operation_ == WriteOperation::delete_ || operation_ == WriteOperation::rename) &&
        folder->status->appendOnly)
        record("parentAppendOnly", DiagnosticSeverity::blocking, L("The enclosing folder is append-only."),
               L("Items can be added to %@ but not removed or renamed.", folderName), administrator,
               std::nullopt, {{"path", folder->path}, {"needsAdministrator", "1"}});
}

void Checker::checkPOSIX()
{
    const std::string me = userName(identity_.uid);
    if (operation_ == WriteOperation::write && item_) {
        if (bits(*item_) & writeBit)
            return;
        const std::string owner = userName(item_->uid), group = groupName(item_->gid);
        const std::string perms = modeString(*item_);
        const std::string detail = L("Permissions of %@: %@ (owner %@, group %@); you are %@.", quoted(name_),
                                     perms, owner, group, me);
        std::map<std::string, std::string> facts{
            {"owner", owner}, {"group", group}, {"perms", perms}, {"me", me}};
        if (probe_.access(path_, W_OK) != 0)
            record("posixItem", DiagnosticSeverity::blocking,
                   L("You do not have write permission on the item."), detail,
                   L("Change the permissions in the item's properties, or ask the owner."), std::nullopt,
                   facts);
        else
            record("aclGrants", DiagnosticSeverity::info,
                   L("Write access is granted by an access control list."), detail, std::nullopt,
                   std::nullopt, facts);
        return;
    }

    if (auto folder = operationFolder();
        folder && folder->status && (bits(*folder->status) & (writeBit | searchBit)) != 3) {
        const auto& st = *folder->status;
        const std::string folderName = RemotePath::lastComponent(folder->path);
        const std::string owner = userName(st.uid), group = groupName(st.gid);
        const std::string perms = modeString(st);
        const std::string detail = L("Changing the contents of a folder requires write permission on it. "
                                     "Permissions of %@: %@ (owner %@, group %@); you are %@.",
                                     quoted(folderName), perms, owner, group, me);
        std::map<std::string, std::string> facts{
            {"path", folder->path}, {"owner", owner}, {"group", group}, {"perms", perms}, {"me", me}};
        if (probe_.access(folder->path, W_OK | X_OK) != 0)
            record("posixParent", DiagnosticSeverity::blocking,
                   L("You do not have write permission on the folder %@.", quoted(folderName)), detail,
                   L("Change the folder permissions in its properties, or ask the owner."),
                   DiagnosticFix::revealInFinder(folder->path), facts);
        else
            record("aclGrants", DiagnosticSeverity::info,
                   L("Write access is granted by an access control list."), detail, std::nullopt,
                   std::nullopt, facts);
    }

    if ((operation_ == WriteOperation::delete_ || operation_ == WriteOperation::rename) && item_ &&
        parentStat_ && (parentStat_->mode & S_ISVTX) && identity_.uid != 0 && identity_.uid != item_->uid &&
        identity_.uid != parentStat_->uid) {
        const std::string owner = userName(item_->uid);
        record("stickyBit", DiagnosticSeverity::blocking,
               L("Only the owner can delete or rename items in this folder."),
               L("The enclosing folder has the sticky bit (like /tmp) and %@ belongs to %@.", quoted(name_),
                 owner),
               L("Ask the owner or an administrator."), std::nullopt,
               {{"owner", owner}, {"folder", RemotePath::lastComponent(parent_)}});
    }
}

void Checker::checkACL()
{
    const std::string suggestion = L("Change or remove the entry with setfacl (setfacl -x removes it).");
    if (item_ && operation_ != WriteOperation::createInside) {
        std::vector<ACLPermission> relevant =
            operation_ == WriteOperation::write
                ? std::vector<ACLPermission>{ACLPermission::writeData, ACLPermission::appendData}
                : std::vector<ACLPermission>{ACLPermission::deleteItem};
        auto denied = probe_.deniedPermissions(path_, relevant, identity_);
        if (!denied.empty())
            record("aclDeny", DiagnosticSeverity::blocking,
                   L("An access control list denies this operation."),
                   L("%@ has an ACL entry denying: %@.", quoted(name_), joinNames(denied)), suggestion);
    }

    std::string folder;
    std::vector<ACLPermission> relevant;
    switch (operation_) {
    case WriteOperation::delete_:
        folder = parent_;
        relevant = {ACLPermission::deleteChild};
        break;
    case WriteOperation::rename: {
        folder = parent_;
        relevant = {ACLPermission::deleteChild, ACLPermission::addFile};
        auto followed = probe_.stat(path_);
        if (followed && followed->isDirectory())
            relevant.push_back(ACLPermission::addSubdirectory);
        break;
    }
    case WriteOperation::write:
        if (item_)
            return;
        folder = parent_;
        relevant = {ACLPermission::addFile, ACLPermission::addSubdirectory};
        break;
    case WriteOperation::createInside:
        folder = path_;
        relevant = {ACLPermission::addFile, ACLPermission::addSubdirectory};
        break;
    }
    auto denied = probe_.deniedPermissions(folder, relevant, identity_);
    if (!denied.empty())
        record("aclDenyParent", DiagnosticSeverity::blocking,
               L("An access control list on the folder denies this operation."),
               L("The folder %@ has an ACL entry denying: %@.", quoted(RemotePath::lastComponent(folder)),
                 joinNames(denied)),
               suggestion, std::nullopt, {{"path", folder}});
}

// Neither a privacy gate nor sandbox folder grants exist on Linux (a Flatpak sandbox's file access is
// fixed by its manifest and portal, not granted per folder here).
void Checker::checkTCC() {}

void Checker::checkInUse()
{
    if (!item_ || operation_ == WriteOperation::createInside)
        return;
    bool descendants = false;
    if (operation_ == WriteOperation::delete_) {
        auto followed = probe_.stat(path_);
        descendants = followed && followed->isDirectory();
    }
    auto scan = probe_.scanProcesses(path_, descendants);
    std::size_t listed = 0;
    for (const auto& p : scan.processes) {
        if (listed == inUseLimit)
            break;
        std::optional<std::uint64_t> startTime;
        if (!ErrorExplainer::pinnedStartTime(p, startTime))
            continue;
        ++listed;
        record("inUse." + std::to_string(p.pid), DiagnosticSeverity::warning,
               L("%@ is using this item.", quoted(p.name)),
               L("The application %@ has %@ open. The operation may fail or the application may lose data.",
                 quoted(p.name), quoted(name_)),
               L("Save your work and quit the application first."), DiagnosticFix::quitProcess(p.pid, startTime),
               {{"process", p.name}, {"pid", std::to_string(p.pid)}});
    }
}

void Checker::checkOwner()
{
    if (!item_ || item_->uid == identity_.uid)
        return;
    const std::string owner = userName(item_->uid), me = userName(identity_.uid);
    record("owner", DiagnosticSeverity::info, L("The item belongs to another user."),
           L("%@ belongs to %@; you are %@.", quoted(name_), owner, me), std::nullopt, std::nullopt,
           {{"owner", owner}, {"me", me}});
}

void Checker::runAll()
{
    checkExistence();
    checkVolume();
    checkSIP();
    checkFlags();
    checkPOSIX();
    checkACL();
    checkTCC();
    checkInUse();
    checkOwner();
}

DiagnosticFinding summary(const std::string& path, WriteOperation operation,
                          const std::vector<DiagnosticFinding>& findings, bool isWritable)
{
    (void)isWritable; // the wording follows the findings alone
    const std::string verbText = verb(operation);
    const std::string name = quoted(RemotePath::lastComponent(path));
    DiagnosticFinding result{
        "summary", DiagnosticSeverity::info, L("Summary"), {}, std::nullopt, std::nullopt, {}};
    auto firstOf = [&](DiagnosticSeverity severity) {
        return std::find_if(findings.begin(), findings.end(), [&](const DiagnosticFinding& f) {
            return f.severity == severity && f.id != "summary";
        });
    };
    auto blocking = firstOf(DiagnosticSeverity::blocking);
    if (blocking != findings.end()) {
        auto count = std::count_if(findings.begin(), findings.end(), [](const DiagnosticFinding& f) {
            return f.severity == DiagnosticSeverity::blocking && f.id != "summary";
        });
        result.severity = DiagnosticSeverity::blocking;
        result.detail = count == 1
                            ? L("Sorvel cannot %@ %@. Reason: %@", verbText, name, blocking->title)
                            : L("Sorvel cannot %@ %@. Main reason: %@ Other obstacles are listed above.",
                                verbText, name, blocking->title);
        result.suggestion = blocking->suggestion;
        result.fixAction = blocking->fixAction;
        return result;
    }
    auto warning = firstOf(DiagnosticSeverity::warning);
    if (warning != findings.end()) {
        result.severity = DiagnosticSeverity::warning;
        result.detail =
            L("Nothing prevents Sorvel from trying to %@ %@, but: %@", verbText, name, warning->title);
        result.suggestion = warning->suggestion;
        result.fixAction = warning->fixAction;
        return result;
    }
    result.detail = L("No obstacle found: Sorvel should be able to %@ %@.", verbText, name);
    return result;
}

DiagnosticReport diagnose(const std::string& path, WriteOperation operation)
{
    return diagnose(path, operation, ACLIdentity::current(), DiagnosticsProbe::system());
}

DiagnosticReport diagnose(const std::string& path, WriteOperation operation, const ACLIdentity& identity,
                          const DiagnosticsProbe& probe)
{
    auto action =
        SorvelLogger::shared().begin("diagnostics.write", LogCategory::diagnostics,
                                     {{"path", path}, {"operation", std::string(rawValue(operation))}});
    DiagnosticReport report;
    report.path = ProcessInspector::normalize(path);
    report.operation = operation;
    Checker checker(report.path, operation, identity, probe);
    checker.runAll();
    auto findings = checker.takeFindings();
    report.isWritable = std::none_of(findings.begin(), findings.end(), [](const DiagnosticFinding& f) {
        return f.severity == DiagnosticSeverity::blocking;
    });
    std::stable_sort(findings.begin(), findings.end(),
                     [](const DiagnosticFinding& a, const DiagnosticFinding& b) {
                         return static_cast<int>(a.severity) > static_cast<int>(b.severity);
                     });
    findings.push_back(summary(report.path, operation, findings, report.isWritable));
    report.findings = std::move(findings);

    std::string ids;
    for (const auto& f : report.findings)
        ids += (ids.empty() ? "" : ",") + f.id;
    action->succeed({{"findings", ids}, {"isWritable", report.isWritable ? "true" : "false"}});
    return report;
}

} // namespace sorvel::core::WriteDiagnostics
