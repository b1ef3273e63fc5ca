// Drafts of the space problems: full disks here and on a server, quotas, exhausted file tables, disks
// too full to record a deletion, files too large for a file system and folders that hold no more.
#include "SorvelCore/Explainer/ErrorExplainer.h"

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core::ErrorExplainer {

using DisplayText::quoted;

namespace {

// File systems that write every change to new blocks, so that even a deletion needs a little room.
bool isCopyOnWrite(const std::optional<std::string>& type)
{
    return type && (*type == "btrfs" || *type == "zfs" || *type == "bcachefs");
}

bool isInside(const std::string& path, std::string home)
{
    if (path == home) {
        return true;
    }
    if (home.empty() || home.back() != '/') {
        home += '/';
    }
    return path.rfind(home, 0) == 0;
}

} // namespace

std::vector<IssueAction> Writer::diskUsageActions() const
{
    std::optional<std::string> path = facts_.volumePath ? facts_.volumePath : localItemPath();
    if (!path) {
        return {};
    }
    // Inside the sandbox only the home folder can be scanned.
    if (facts_.sandboxed && !isInside(*path, RealHome::path())) {
        return {};
    }
    return {IssueAction::showDiskUsage(*path)};
}

Writer::Draft Writer::diskFull() const
{
    Draft draft;
    draft.retry = true;
    draft.title = subject_.sourceSide ? L("Disk full") : L("Destination disk full");
    if (hasVolumeName()) {
        const std::string& volume = *facts_.volumeName;
        const auto& free = facts_.freeBytes;
        const auto& needed = facts_.neededBytes;
        if (!free || (*free < 1 && !needed)) {
            draft.explanation = L("“%@” is full.", volume);
        } else if (!needed) {
            draft.explanation = L("“%@” is full (free: %@).", volume, Format::bytes(*free));
        } else if (*free >= *needed) {
            draft.explanation =
                L("“%@” ran out of space %@ (free now: %@).", volume, during(), Format::bytes(*free));
        } else {
            draft.explanation = L("%@ more is needed on “%@” (free: %@).", Format::bytes(*needed - *free),
                                  volume, Format::bytes(*free));
        }
        draft.action = L("Free up space on “%@” (also empty its Trash).", volume);
    } else {
        draft.explanation = subject_.sourceSide ? L("The disk is full.") : L("The destination disk is full.");
        draft.action = L("Free up space on the disk (also empty its Trash).");
    }
    draft.actions = diskUsageActions();
    if (facts_.isStartupDisk == true) {
        draft.actions.push_back(IssueAction::openStorageSettings());
    }
    return draft;
}

Writer::Draft Writer::serverDiskFull() const
{
    Draft draft;
    draft.title = L("Server disk full");
    draft.retry = true;
    const auto& free = facts_.remoteFreeBytes;
    const auto& needed = facts_.neededBytes;
    if (!free || (*free < 1 && !needed)) {
        draft.explanation = L("The server’s disk is full.");
    } else if (!needed || *needed <= *free) {
        draft.explanation = L("The server’s disk is full (free: %@).", Format::bytes(*free));
    } else {
        draft.explanation = L("%@ more is needed on the server (free: %@).", Format::bytes(*needed - *free),
                              Format::bytes(*free));
    }
    draft.action = L("Free up space on the server (delete files you no longer need there).");
    return draft;
}

Writer::Draft Writer::quota() const
{
    Draft draft;
    draft.title = L("Quota exceeded");
    draft.retry = true;
    if (subject_.remote) {
        draft.explanation = L("Your storage quota on the server is used up.");
    } else if (hasVolumeName()) {
        draft.explanation =
            L("Your storage quota on “%@” is used up: the disk may still have free space, but your "
              "account cannot use more.",
              *facts_.volumeName);
    } else if (subject_.sourceSide) {
        draft.explanation =
            L("Your storage quota on this disk is used up: the disk may still have free space, but "
              "your account cannot use more.");
    } else {
        draft.explanation =
            L("Your storage quota on the destination is used up: the disk may still have free "
              "space, but your account cannot use more.");
    }
    draft.action = L("Delete some of your files there, or ask the administrator to raise your quota.");
    return draft;
}

Writer::Draft Writer::noFreeEntries() const
{
    Draft draft;
    draft.title = L("No room for more files");
    draft.retry = true;
    if (subject_.remote) {
        draft.explanation = L("The server’s disk still has free space, but it cannot hold any more files: "
                              "its table of files is full.");
        draft.action = L("Delete files you no longer need on the server, or ask its administrator.");
        return draft;
    }
    draft.explanation =
        hasVolumeName()
            ? L("“%@” still has free space, but it cannot hold any more files: its table of files is full.",
                *facts_.volumeName)
            : L("The disk still has free space, but it cannot hold any more files: its table of files is "
                "full.");
    draft.action = L("Delete files you no longer need on this disk.");
    return draft;
}

Writer::Draft Writer::tooFullToDelete() const
{
    Draft draft;
    draft.title = L("Disk full");
    draft.retry = true;
    const std::string name = quotedName();
    if (isCopyOnWrite(facts_.fileSystemType)) {
        const std::string fileSystem = fileSystemName(facts_.fileSystemType).value_or("");
        draft.explanation = hasVolumeName() ? L("“%@” is so full that the system cannot even record the "
                                                "deletion of %@: a copy-on-write disk "
                                                "(%@) needs a little free space to delete.",
                                                *facts_.volumeName, name, fileSystem)
                                            : L("The disk is so full that the system cannot even record the "
                                                "deletion of %@: a copy-on-write "
                                                "disk (%@) needs a little free space to delete.",
                                                name, fileSystem);
    } else {
        draft.explanation =
            hasVolumeName() ? L("“%@” is so full that the deletion of %@ could not be recorded.",
                                *facts_.volumeName, name)
                            : L("The disk is so full that the deletion of %@ could not be recorded.", name);
    }
    draft.action = onNetworkVolume() ? L("Ask the share’s administrator to free up space.")
                                     : L("Restart the computer to release temporary space.");
    draft.actions = diskUsageActions();
    return draft;
}

Writer::Draft Writer::fileTooLarge() const
{
    Draft draft;
    draft.title = L("File too large for this disk");
    const std::string name = quotedName();
    const std::string item = facts_.fileSize ? L("%@ (%@)", name, Format::bytes(*facts_.fileSize)) : name;
    if (facts_.fileSystemType && isFATFileSystem(*facts_.fileSystemType) && !subject_.remote) {
        draft.explanation =
            hasVolumeName()
                ? L("%@ is larger than 4 GB, the maximum size of a file on FAT32 disks such as “%@”.", item,
                    *facts_.volumeName)
                : L("%@ is larger than 4 GB, the maximum size of a file on FAT32 disks.", item);
        draft.action =
            L("Reformat the disk as exFAT with the desktop’s disk utility (this erases it), or split the "
              "file.");
        draft.actions.push_back(IssueAction::openDiskUtility());
        return draft;
    }
    const auto fileSystem = fileSystemName(facts_.fileSystemType);
    if (hasVolumeName() && fileSystem) {
        draft.explanation =
            L("%@ is too large for the file system of “%@” (%@).", item, *facts_.volumeName, *fileSystem);
    } else if (subject_.remote) {
        draft.explanation = L("%@ is too large for the server’s disk.", item);
    } else {
        draft.explanation = L("%@ is too large for the destination file system.", item);
    }
    draft.action = facts_.fileSystemType == "exfat" ? L("Copy it to a Linux-formatted disk (such as ext4).")
                                                    : L("Copy it to a disk formatted as ext4 or exFAT.");
    return draft;
}

Writer::Draft Writer::tooManyItems() const
{
    Draft draft;
    draft.title = L("Too many items in one folder");
    draft.retry = true;
    draft.explanation =
        L("The folder that should receive %@ cannot hold any more items: its disk format limits how "
          "many a folder can contain.",
          quotedName());
    draft.action = L("Spread the items over several folders.");
    return draft;
}

} // namespace sorvel::core::ErrorExplainer
