// Drafts of the access problems: a plain refusal explained from the permissions or the first blocking
// finding of a write diagnosis, locked and protected items, privacy and sandbox refusals, refusals by a
// server and read-only disks.
#include "SorvelCore/Explainer/ErrorExplainer.h"

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/DisplayText.h"

namespace sorvel::core::ErrorExplainer {

using DisplayText::quoted;

namespace {

using Stage = TransferIssue::Stage;
using Operation = TransferIssue::Operation;

const std::string* factOf(const DiagnosticFinding& finding, const char* key)
{
    auto it = finding.facts.find(key);
    return it == finding.facts.end() ? nullptr : &it->second;
}

} // namespace

bool Writer::isReading() const
{
    return issue_.stage == Stage::scanSource || issue_.stage == Stage::readSource;
}

std::string Writer::refusedStep() const
{
    const std::string name = quotedName();
    switch (issue_.stage) {
    case Stage::scanSource:
    case Stage::readSource:
        return L("Reading %@ was refused.", name);
    case Stage::writeDestination:
    case Stage::remote:
        return L("Writing %@ into %@ was refused.", name,
                 quoted(RemotePath::lastComponent(RemotePath::parent(subject_.path))));
    case Stage::createFolder:
        return L("Creating the folder %@ in %@ was refused.", name,
                 quoted(RemotePath::lastComponent(RemotePath::parent(subject_.path))));
    case Stage::setAttributes:
        if (issue_.operation == Operation::quarantine) {
            return L("The quarantine of %@ could not be removed.", name);
        }
        if (issue_.operation == Operation::tags) {
            return L("The tags of %@ could not be changed.", name);
        }
        if (isTransferLike()) {
            return L("%@ arrived, but its permissions or dates could not be applied.", name);
        }
        return L("%@ could not be changed.", name);
    case Stage::replaceExisting:
        return L("The existing item %@ could not be removed to make room.", name);
    case Stage::removeSource:
        return L("%@ was copied, but the original could not be deleted.", name);
    case Stage::rename:
        return issue_.operation == Operation::rename ? L("%@ could not be renamed.", name)
                                                     : L("%@ could not be moved.", name);
    case Stage::delete_:
        return L("%@ could not be deleted.", name);
    case Stage::trash:
        return L("%@ could not be moved to the Trash.", name);
    case Stage::scanDestination:
        return L("Sorvel could not read the contents of the destination folder %@.", name);
    }
    return {};
}

std::optional<DiagnoseTarget> Writer::diagnoseTarget() const
{
    auto path = localItemPath();
    if (!path) {
        return std::nullopt;
    }
    DiagnoseTarget target{*path, WriteOperation::write};
    switch (issue_.stage) {
    case Stage::scanSource:
    case Stage::readSource:
    case Stage::writeDestination:
    case Stage::setAttributes:
    case Stage::remote:
        break;
    case Stage::createFolder:
        target.path = RemotePath::parent(*path);
        target.operation = WriteOperation::createInside;
        break;
    case Stage::rename:
        target.operation = WriteOperation::rename;
        break;
    case Stage::scanDestination:
        target.operation = WriteOperation::createInside;
        break;
    case Stage::replaceExisting:
    case Stage::removeSource:
    case Stage::delete_:
    case Stage::trash:
        target.operation = WriteOperation::delete_;
        break;
    }
    if (facts_.diagnosedPath) {
        target.path = *facts_.diagnosedPath;
    }
    if (facts_.diagnosedOperation) {
        target.operation = *facts_.diagnosedOperation;
    }
    return target;
}

std::string Writer::readPermissionSentence() const
{
    const std::string blocked = facts_.blockingPath.value_or(issue_.sourcePath);
    const std::string name = quoted(RemotePath::lastComponent(blocked));
    const bool isSource = blocked == issue_.sourcePath;
    const bool folder = isSource ? facts_.itemIsFolder == true : true;
    if (!facts_.mode || !facts_.ownerName) {
        return folder ? L("Sorvel is not allowed to open the folder %@.", name)
                      : L("Sorvel is not allowed to read %@.", name);
    }
    const std::uint32_t mode = *facts_.mode;
    const std::string perms = Format::permissions(mode);
    const std::string& owner = *facts_.ownerName;
    const std::string group = facts_.groupName.value_or("");
    const std::string user = facts_.currentUserName.value_or("");
    const std::string suffix =
        isSource ? std::string()
                 : " " + L("It contains %@.", quoted(RemotePath::lastComponent(issue_.sourcePath)));
    const std::uint32_t readBits = mode & 0444u;
    const bool isOwner = facts_.currentUserIsOwner == true;
    const std::string securityRule =
        folder ? L("The permissions of the folder %@ (%@) would allow opening it, but a security rule "
                   "refuses it.",
                   name, perms)
               : L("The permissions of %@ (%@) would allow reading it, but a security rule refuses it.", name,
                   perms);

    std::string sentence;
    if (readBits == 0) {
        sentence = folder ? L("Nobody can open the folder %@: its permissions are %@.", name, perms)
                          : L("Nobody can read %@: its permissions are %@.", name, perms);
    } else if (isOwner && (mode & 0400u)) {
        sentence = securityRule;
    } else if (isOwner) {
        sentence =
            folder ? L("You own the folder %@, but its permissions (%@) do not let you open it.", name, perms)
                   : L("You own %@, but its permissions (%@) do not let you read it.", name, perms);
    } else if (readBits == 0400u) {
        sentence = folder ? L("Only user “%@” can open the folder %@ (permissions %@); you are “%@”.", owner,
                              name, perms, user)
                          : L("Only user “%@” can read %@ (permissions %@); you are “%@”.", owner, name,
                              perms, user);
    } else if ((mode & 0040u) && !(mode & 0004u) && facts_.currentUserInGroup != true) {
        sentence =
            folder ? L("Only user “%@” and members of group “%@” can open the folder %@ (permissions %@); "
                       "you are “%@”.",
                       owner, group, name, perms, user)
                   : L("Only user “%@” and members of group “%@” can read %@ (permissions %@); you are “%@”.",
                       owner, group, name, perms, user);
    } else {
        sentence = securityRule;
    }
    return sentence + suffix;
}

std::optional<std::pair<std::string, std::string>>
Writer::findingSentence(const DiagnosticFinding& finding) const
{
    const std::string* nameFact = factOf(finding, "name");
    const std::string name = quoted(nameFact ? *nameFact : subjectName());
    const std::string* owner = factOf(finding, "owner");
    const std::string* perms = factOf(finding, "perms");
    const std::string* me = factOf(finding, "me");
    const std::string* folder = factOf(finding, "folder");
    const std::string& id = finding.id;
    if (id == "posixItem" && owner && perms && me) {
        return std::pair{
            L("%@ belongs to “%@” and its permissions (%@) do not let you change it; you are “%@”.", name,
              *owner, *perms, *me),
            L("Change the permissions in Properties › Permissions, or ask “%@”.", *owner)};
    }
    if (id == "posixParent" && nameFact && owner && perms && me) {
        return std::pair{
            L("You may not change the contents of the folder %@: it belongs to “%@” and its "
              "permissions are %@; you are “%@”.",
              name, *owner, *perms, *me),
            L("Choose another folder, or change the folder’s permissions in Properties › Permissions "
              "(or ask “%@”).",
              *owner)};
    }
    if (id == "stickyBit" && owner && folder) {
        return std::pair{
            L("In the folder %@, only the owner of an item may delete or rename it, and %@ belongs to "
              "“%@”.",
              quoted(*folder), name, *owner),
            L("Ask “%@” or an administrator to do it.", *owner)};
    }
    if (id == "aclDeny") {
        return std::pair{L("A security rule set on %@ forbids it.", name),
                         L("Remove that rule with setfacl, or ask the owner.")};
    }
    if (id == "aclDenyParent" && nameFact) {
        return std::pair{L("A security rule set on the folder %@ forbids it.", name),
                         L("Remove that rule with setfacl, or ask the owner.")};
    }
    if (id == "appendOnly") {
        return std::pair{L("%@ can only grow: it cannot be changed, renamed or deleted.", name),
                         L("Ask an administrator of this computer to remove this restriction.")};
    }
    if (id == "parentAppendOnly" && nameFact) {
        return std::pair{L("Items can be added to the folder %@, but not removed or renamed.", name),
                         L("Ask an administrator of this computer to remove this restriction.")};
    }
    if (id == "missing") {
        return std::pair{L("%@ no longer exists.", name), L("Find where it is now.")};
    }
    if (id == "notAFolder") {
        return std::pair{L("%@ is a file, not a folder.", name), L("Choose a folder.")};
    }
    return std::nullopt;
}

std::optional<std::string> Writer::remoteOwnerSentence() const
{
    auto owner = issue_.facts.find(IssueFact::remoteOwner);
    auto perms = issue_.facts.find(IssueFact::remotePermissions);
    if (owner == issue_.facts.end() || perms == issue_.facts.end()) {
        return std::nullopt;
    }
    auto remotePath = issue_.facts.find(IssueFact::remotePath);
    const std::string folder = remotePath != issue_.facts.end()
                                   ? RemotePath::lastComponent(remotePath->second)
                                   : RemotePath::lastComponent(RemotePath::parent(subject_.path));
    return L("On the server, %@ belongs to “%@” (permissions %@).", quoted(folder),
             DisplayText::sanitized(owner->second), DisplayText::sanitized(perms->second));
}

Writer::Draft Writer::accessDenied() const
{
    Draft draft;
    draft.title = L("Access denied");
    draft.retry = true;
    if (isReading()) {
        draft.explanation = readPermissionSentence();
        if (facts_.currentUserIsOwner == true) {
            draft.action = L("Change its permissions in Properties › Permissions: you are its owner.");
        } else if (facts_.ownerName) {
            draft.action =
                L("Change the permissions in Properties › Permissions, or ask “%@”.", *facts_.ownerName);
        } else {
            draft.action = L("Change the permissions in Properties › Permissions, or ask the owner.");
        }
        return draft;
    }
    std::optional<std::pair<std::string, std::string>> pair;
    if (!facts_.blockingFindings.empty()) {
        pair = findingSentence(facts_.blockingFindings.front());
    }
    if (pair) {
        draft.explanation = join({refusedStep(), pair->first});
        draft.action = pair->second;
    } else {
        draft.explanation = join({refusedStep(), L("The system refused the operation.")});
        draft.action = L("Check the permissions in Properties › Permissions, or ask the owner.");
    }
    draft.diagnose = diagnoseTarget();
    if (draft.diagnose) {
        draft.actions.push_back(IssueAction::diagnose(*draft.diagnose));
    }
    return draft;
}

Writer::Draft Writer::locked() const
{
    Draft draft;
    draft.title = L("Item locked");
    draft.retry = true;
    const DiagnosticFinding* finding = nullptr;
    for (const auto& candidate : facts_.blockingFindings) {
        if (candidate.id == "locked" || candidate.id == "parentLocked") {
            finding = &candidate;
            break;
        }
    }
    const bool folderLock = finding && (finding->id == "parentLocked" ||
                                        facts_.diagnosedOperation == WriteOperation::createInside);
    const std::string* nameFact = finding ? factOf(*finding, "name") : nullptr;
    const std::string name = quoted(nameFact ? *nameFact : subjectName());
    const std::string* pathFact = finding ? factOf(*finding, "path") : nullptr;
    const std::optional<std::string> unlockPath =
        pathFact ? std::optional<std::string>(*pathFact) : localItemPath();
    std::string sentence;
    if (folderLock) {
        sentence = L(
            "The folder %@ that contains it is locked, so nothing can be added to it, renamed or removed in "
            "it.",
            name);
        draft.action = L("Unlock the folder (the Unlock button).");
    } else {
        sentence = name == quotedName()
                       ? L("It is locked, which prevents changing, renaming or deleting it.")
                       : L("%@ is locked, which prevents changing, renaming or deleting it.", name);
        draft.action = L("Unlock it (the Unlock button).");
    }
    draft.explanation = join({refusedStep(), sentence});
    if (unlockPath) {
        draft.actions.push_back(IssueAction::unlock(*unlockPath));
    }
    draft.diagnose = diagnoseTarget();
    return draft;
}

Writer::Draft Writer::systemProtected() const
{
    Draft draft;
    draft.title = L("Protected by the system");
    const DiagnosticFinding* finding = nullptr;
    for (const auto& candidate : facts_.blockingFindings) {
        if (candidate.id == "sip" || candidate.id == "sealedSystemVolume" ||
            candidate.id == "systemImmutable" || candidate.id == "parentSystemImmutable") {
            finding = &candidate;
            break;
        }
    }
    const std::string* nameFact = finding ? factOf(*finding, "name") : nullptr;
    const std::string name = quoted(nameFact ? *nameFact : subjectName());
    std::string sentence;
    if (finding && finding->id == "sealedSystemVolume") {
        sentence =
            L("It is on the read-only system volume, which nobody can change, not even an administrator.");
    } else if (finding && finding->id == "parentSystemImmutable") {
        sentence =
            L("The folder %@ that contains it is marked immutable: nothing can be added to it, renamed or "
              "removed in it.",
              name);
    } else if (name == quotedName()) {
        sentence = L("It is marked immutable, which protects it: nobody can change it until an administrator "
                     "removes the mark.");
    } else {
        sentence = L("%@ is marked immutable, which protects it: nobody can change it until an administrator "
                     "removes the mark.",
                     name);
    }
    draft.explanation = join({refusedStep(), sentence});
    draft.action = isDeletion() ? L("Leave it in place, or ask an administrator to remove the mark.")
                                : L("Leave it as it is, and work on a copy in your home folder instead.");
    return draft;
}

Writer::Draft Writer::privacyProtected() const
{
    if (facts_.sandboxed) {
        return notGranted();
    }
    Draft draft;
    draft.title = L("Protected by privacy rules");
    draft.explanation =
        isReading()
            ? L("The system’s privacy protection prevents Sorvel from reading %@.", quotedName())
            : join({refusedStep(), L("The system’s privacy protection blocks access to this location.")});
    draft.action =
        L("Allow Sorvel to access this location in the system’s privacy settings, and reopen Sorvel.") + " " +
        redo(false);
    draft.actions.push_back(IssueAction::openFullDiskAccessSettings());
    return draft;
}

Writer::Draft Writer::notGranted() const
{
    Draft draft;
    draft.title = L("No access to this folder");
    std::string folderPath = localItemPath().value_or(issue_.sourcePath);
    if (facts_.itemIsFolder != true) {
        folderPath = RemotePath::parent(folderPath);
    }
    const std::string folderName = quoted(RemotePath::lastComponent(folderPath));
    draft.explanation =
        isReading()
            ? L("Sorvel has not been given access to %@, so it cannot read %@.", folderName, quotedName())
            : join({refusedStep(), L("Sorvel has not been given access to %@.", folderName)});
    draft.action =
        L("Click Grant Access… and choose %@ (or a folder that holds it).", folderName) + " " + redo(false);
    draft.actions.push_back(IssueAction::grantFolderAccess(folderPath));
    return draft;
}

Writer::Draft Writer::serverAccessDenied() const
{
    Draft draft;
    draft.title = L("Access denied on the server");
    const std::optional<std::string>& user = facts_.remoteUser;
    const std::string name = quotedName();
    if (issue_.domain == IssueDomain::osStatus) {
        draft.explanation = L("The file server denied access to %@.", name);
        draft.action = L("Check your access rights on the server, or connect with another account.");
        draft.retry = true;
        return draft;
    }
    if (issue_.stage == Stage::setAttributes) {
        draft.title = L("Some information not kept");
        draft.explanation = user ? L("%@ arrived, but the server does not allow the SSH user “%@” to change "
                                     "its permissions or dates.",
                                     name, *user)
                                 : L("%@ arrived, but the server does not allow your account to change its "
                                     "permissions or dates.",
                                     name);
        draft.action = L("Nothing to do if you don’t need them; otherwise ask the server’s administrator.");
        return draft;
    }
    draft.retry = true;
    const bool download = issue_.stage == Stage::remote && subject_.sourceSide;
    const bool writing = issue_.stage == Stage::writeDestination || issue_.stage == Stage::createFolder ||
                         issue_.stage == Stage::replaceExisting || issue_.stage == Stage::scanDestination ||
                         (issue_.stage == Stage::remote && !download);
    std::string sentence;
    if (isDeletion()) {
        sentence = user ? L("The server does not allow the SSH user “%@” to delete %@.", *user, name)
                        : L("The server does not allow your account to delete %@.", name);
        draft.action = L("Deleting an item requires the right to change the folder that contains it: ask the "
                         "server’s administrator, or connect with an account that has that right.");
    } else if (issue_.stage == Stage::rename) {
        sentence = user ? L("The server does not allow the SSH user “%@” to move or rename %@.", *user, name)
                        : L("The server does not allow your account to move or rename %@.", name);
        draft.action = L("Ask the server’s administrator for access to the folders involved.");
    } else if (writing) {
        const std::string folderName = quoted(RemotePath::lastComponent(
            RemotePath::parent(issue_.destinationPath.value_or(issue_.sourcePath))));
        sentence = user ? L("The server does not allow the SSH user “%@” to write %@ into the folder %@.",
                            *user, name, folderName)
                        : L("The server does not allow your account to write %@ into the folder %@.", name,
                            folderName);
        draft.action =
            L("Choose a folder you can write to on the server, or ask its administrator for access.");
    } else {
        sentence = user ? L("The server does not allow the SSH user “%@” to read %@.", *user, name)
                        : L("The server does not allow your account to read %@.", name);
        draft.action =
            L("Ask the server’s administrator for access, or connect with an account that can read it.");
    }
    draft.explanation = join({sentence, remoteOwnerSentence()});
    return draft;
}

Writer::Draft Writer::readOnly() const
{
    Draft draft;
    draft.title = L("Read-only disk");
    const std::string name = quotedName();
    const bool named = hasVolumeName();
    const std::string volume = facts_.volumeName.value_or("");
    if (issue_.stage == Stage::removeSource) {
        draft.explanation =
            L("%@ was copied, but the original could not be deleted because its disk is read-only.", name);
        draft.action = L("Delete the original yourself once its disk can be written to, or keep both.");
        return draft;
    }
    if (subject_.remote) {
        draft.explanation =
            isDeletion()
                ? L("The server only allows reading at this location, so %@ cannot be deleted.", name)
                : L("The server only allows reading at this location.");
        draft.action = L("Choose another folder on the server, or ask its administrator.");
        return draft;
    }
    if (onNetworkVolume()) {
        draft.explanation =
            named ? L("The network share “%@” only allows reading: it is shared read-only, or your "
                      "account may only read it.",
                      volume)
                  : L("The network share only allows reading: it is shared read-only, or your "
                      "account may only read it.");
        draft.action = L("Choose another folder, or ask the share’s administrator for write access.");
        return draft;
    }
    // Linux's old "ntfs" driver only reads; "ntfs3" and ntfs-3g write.
    if (facts_.fileSystemType == "ntfs") {
        if (isDeletion()) {
            draft.explanation =
                named ? L("The read-only NTFS driver can read disks such as “%@” but cannot change "
                          "them, so nothing can be deleted from them.",
                          volume)
                      : L("The read-only NTFS driver can read NTFS disks but cannot change them, so "
                          "nothing can be deleted from them.");
            draft.action = L("Mount the disk with the ntfs3 driver, or delete it from a Windows PC.");
        } else {
            draft.explanation =
                named ? L("The read-only NTFS driver can read disks such as “%@” but cannot write to them.",
                          volume)
                      : L("The read-only NTFS driver can read NTFS disks but cannot write to them.");
            draft.action =
                L("Copy to another disk, or mount the disk with the ntfs3 driver, which can write to it.");
        }
        return draft;
    }
    if (isDeletion()) {
        draft.explanation =
            named ? L("“%@” is mounted read-only (for example a disk image, a locked SD card or a disk "
                      "with errors), so nothing can be deleted from it.",
                      volume)
                  : L("The disk is mounted read-only, so nothing can be deleted from it.");
    } else {
        draft.explanation =
            named ? L("“%@” is mounted read-only (for example a disk image, a locked SD card or a disk "
                      "with errors), so nothing can be written to it.",
                      volume)
                  : L("The destination disk is mounted read-only, so nothing can be written to it.");
    }
    Operation op = issue_.operation.value_or(issue_.stage == Stage::trash     ? Operation::trash
                                             : issue_.stage == Stage::delete_ ? Operation::delete_
                                                                              : Operation::copy);
    const bool transfer = op == Operation::copy || op == Operation::move || op == Operation::compress ||
                          op == Operation::extract;
    if (transfer && !subject_.sourceSide) {
        draft.action =
            L("Copy to another disk, or check the disk’s lock switch and its state in the desktop’s disk "
              "utility.");
        draft.retry = false;
    } else {
        draft.action = L("Check the disk’s lock switch and its state in the desktop’s disk utility.");
        draft.retry = true;
    }
    draft.actions.push_back(IssueAction::openDiskUtility());
    return draft;
}

} // namespace sorvel::core::ErrorExplainer
