// Drafts of the device and volume problems: items held by other programs, hardware errors, disks and
// shares that went away, items that vanished, damaged content, and what a disk cannot do or keep.
#include "SorvelCore/Explainer/ErrorExplainer.h"

#include <algorithm>
#include <map>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core::ErrorExplainer {

using DisplayText::quoted;

namespace {

using Stage = TransferIssue::Stage;

// The kernel cuts process names to 15 bytes, so the cut forms are listed beside the full ones.
const std::map<std::string, std::string, std::less<>>& serviceTable()
{
    // Built once, on the first call, and shared by later ones. Lookup is by exact, case-sensitive
    // name, so a process whose name is longer than 15 bytes needs two entries:
    // "baloo_file_extractor" is cut to "baloo_file_extr", while "localsearch-3" fits and needs
    // one. Several processes may share a label, which busy() then shows once.
    static const std::map<std::string, std::string, std::less<>> table{
        {"tracker-miner-fs-3", "File indexing"},
        {"tracker-miner-f", "File indexing"},
        {"tracker-extract-3", "File indexing"},
        {"tracker-extract", "File indexing"},
        {"localsearch-3", "File indexing"},
        {"baloo_file", "File indexing"},
        {"baloo_file_extractor", "File indexing"},
        {"baloo_file_extr", "File indexing"},
        {"tumblerd", "Thumbnails"},
    };
    return table;
}

} // namespace

// Turns a background process name into a label for the user: the table is tried first, then the
// GVfs prefix. An empty result means "not a known service", and busy() relies on that twice: to
// fall back to the raw name, and to decide whether the holders are all services.
std::optional<std::string> Writer::serviceName(const std::string& processName)
{
    if (auto it = serviceTable().find(processName); it != serviceTable().end()) {
        return it->second;
    }
    // Every GVfs daemon (gvfsd-metadata, gvfsd-trash, gvfsd-fuse, …) runs as "gvfsd-" and its role.
    if (processName.rfind("gvfsd-", 0) == 0) {
        // rfind with position 0 tests the start of the name only, so "gvfsd-trash" matches and a
        // plain "gvfsd" does not. The prefix is 6 bytes long, so it survives the kernel's cut.
        return "GVfs";
    }
    return std::nullopt;
}

// Builds the text in three steps for a local item: collect the holders' names, pick the advice
// from the kind of holder, then offer to quit up to two applications. A remote item returns early,
// before the holder facts are read, because its text speaks of programs on the server.
Writer::Draft Writer::busy() const
{
    Draft draft;
    draft.title = L("Item in use");
    draft.retry = true;
    const std::string name = quotedName();
    if (subject_.remote) {
        draft.explanation = L("%@ is in use on the server: another program has it open or locked.", name);
        draft.action = L("Wait until it is free, or ask the server’s administrator.");
        return draft;
    }
    std::vector<std::string> names;
    // Drops duplicates and keeps the order of first appearance. It compares the names as shown, so
    // holders "tracker-miner-f" and "baloo_file" both become "File indexing" and are listed once.
    auto addName = [&names](const std::string& holderName) {
        if (std::find(names.begin(), names.end(), holderName) == names.end()) {
            names.push_back(holderName);
        }
    };
    // The plain process names are a fallback, used only when there are no detailed holders. They
    // are shown as they are, without going through serviceName().
    if (!facts_.holders.empty()) {
        for (const auto& holder : facts_.holders) {
            addName(serviceName(holder.name).value_or(holder.name));
        }
    } else {
        for (const auto& process : facts_.holderProcesses) {
            addName(process);
        }
    }
    draft.explanation = names.empty() ? L("%@ is in use by another application or process.", name)
                                      : L("%@ is in use by %@.", name, list(names));
    // These pointers refer to elements of facts_.holders, so they are valid only while that
    // container is unchanged. They are used within this call and not kept in the draft.
    std::vector<const ExplainerFacts::Holder*> apps;
    for (const auto& holder : facts_.holders) {
        if (holder.isRegularApp) {
            apps.push_back(&holder);
        }
    }
    // The check for empty is needed because all_of is true for an empty range: without it, an item
    // with no known holder would be blamed on a busy system.
    const bool allServices =
        !facts_.holders.empty() &&
        std::all_of(facts_.holders.begin(), facts_.holders.end(),
                    [](const auto& holder) { return serviceName(holder.name).has_value(); });
    // The order of the cases matters. A regular application wins even if services hold the item
    // too: with "tumblerd" and an editor, the explanation lists both, but the advice names the
    // editor, which the user can close.
    if (!apps.empty()) {
        draft.action = L("Close it in “%@” (or quit the application).", apps.front()->name);
    } else if (allServices) {
        draft.action = L("The system is busy with it for a moment: wait a little.");
    } else if (!names.empty()) {
        // Reached when names are known but no holder is a regular application and at least one is
        // not a known service, or when the names came from the plain process list.
        draft.action = L("Close it in that application (or quit the application).");
    } else {
        draft.action = L("Close it in the application that uses it (or quit that application).");
    }
    // The limit counts applications, not actions: if the first of three has no pid, only the
    // second gets an action and the third is not looked at. The start time goes with the pid
    // because the system can give the same pid to a later process.
    for (std::size_t i = 0; i < apps.size() && i < 2; ++i) {
        if (apps[i]->pid) {
            draft.actions.push_back(
                IssueAction::quitApplication(*apps[i]->pid, apps[i]->name, apps[i]->startTime));
        }
    }
    return draft;
}

// Chooses the sentence by what the disk was doing (deleting, writing or reading) and by whether
// the volume has a name. Retry and the disk utility are offered in each case.
Writer::Draft Writer::ioError() const
{
    Draft draft;
    draft.title = L("Hardware error");
    draft.retry = true;
    draft.actions.push_back(IssueAction::openDiskUtility());
    const std::string name = quotedName();
    const bool named = hasVolumeName();
    const std::string volume = facts_.volumeName.value_or("");
    // Deletion is tested before the side, so a failed deletion is not described as a failed read
    // or write.
    if (isDeletion()) {
        draft.explanation =
            named ? L("“%@” could not delete %@: this usually means a damaged area of the disk (bad "
                      "sector), or a cable or connection problem.",
                      volume, name)
                  : L("The disk could not delete %@: this usually means a damaged area of the disk "
                      "(bad sector), or a cable or connection problem.",
                      name);
    } else if (!subject_.sourceSide) {
        // The named form takes two values, the volume and then the item; the unnamed form takes
        // the item alone. The arguments must keep the order of the placeholders.
        draft.explanation =
            named ? L("“%@” could not write %@: this usually means a damaged area of the disk (bad "
                      "sector), or a cable or connection problem.",
                      volume, name)
                  : L("The disk could not write %@: this usually means a damaged area of the disk "
                      "(bad sector), or a cable or connection problem.",
                      name);
    } else {
        draft.explanation =
            named ? L("“%@” could not read %@: this usually means a damaged area of the disk (bad "
                      "sector), or a cable or connection problem.",
                      volume, name)
                  : L("The disk could not read %@: this usually means a damaged area of the disk "
                      "(bad sector), or a cable or connection problem.",
                      name);
    }
    // The code is added as a separate sentence, and only for this domain; for others the
    // explanation stays without a number.
    if (issue_.domain == IssueDomain::osStatus) {
        draft.explanation += " " + L("The system reports this as error %@.", std::to_string(issue_.code));
    }
    // Only a startup disk known as such gets the short advice. Otherwise, the user is first told
    // to check the cable and try another port.
    draft.action =
        facts_.isStartupDisk == true
            ? L("Check the disk with the desktop’s disk utility, and back up important data as soon as "
                "possible.")
            : L("Check the cable and try another port, then check the disk with the desktop’s disk "
                "utility. Back up important data as soon as possible.");
    return draft;
}

// Separates three cases: a disk on the server, a network share and a local disk. Each can be
// retried, but only the last two go on to say what was left undone.
Writer::Draft Writer::disconnected() const
{
    Draft draft;
    draft.retry = true;
    if (subject_.remote) {
        draft.title = L("Server disk unavailable");
        draft.explanation = L("The server’s disk holding %@ is not available.", quotedName());
        draft.action = L("Ask the server’s administrator to bring its disk back.");
        return draft;
    }
    std::string sentence;
    if (onNetworkVolume()) {
        draft.title = L("Share disconnected");
        // The volume name is optional, and reading an empty optional is undefined behavior, so
        // hasVolumeName() must be true only when the name is set. The same holds wherever this
        // class dereferences it.
        sentence = hasVolumeName()
                       ? L("The network share “%@” was disconnected %@.", *facts_.volumeName, during())
                       : L("The network share was disconnected %@.", during());
        draft.action = L("Reconnect to the share (for example from the sidebar).");
    } else {
        draft.title = L("Disk disconnected");
        sentence = hasVolumeName() ? L("“%@” was disconnected or ejected %@.", *facts_.volumeName, during())
                                   : L("The disk was disconnected or ejected %@.", during());
        draft.action = L("Reconnect the disk.");
    }
    // The second sentence is optional. The plural flag is set exactly when it is present, so the
    // two must be changed together.
    const auto remaining = remainingNotDone();
    draft.explanation = join({sentence, remaining});
    draft.plural = remaining.has_value();
    return draft;
}

// First decides which end is gone, the source or the destination folder, then words the problem
// for that end.
Writer::Draft Writer::missing() const
{
    Draft draft;
    // Named from the source path rather than with quotedName(), because the source can turn out to
    // be the missing item even when the error was reported on the other side.
    const std::string sourceName = quoted(RemotePath::lastComponent(issue_.sourcePath));
    bool sourceMissing = subject_.sourceSide;
    if (!subject_.sourceSide) {
        // An error on the destination side can still come from a vanished source. If sourceExists
        // is false, the source is blamed; if it is true, the destination is. When it is unset,
        // only a deletion counts as a missing source, so a copy gets the destination text.
        sourceMissing = facts_.sourceExists ? !*facts_.sourceExists : isDeletion();
    }
    // Tested before sourceMissing, so a deletion does not get a text about a destination folder,
    // whatever sourceExists says.
    if (isDeletion()) {
        draft.title = L("Item not found");
        draft.explanation =
            L("%@ disappeared %@: something else moved, renamed or deleted it.", sourceName, during());
        draft.action = L("Nothing to do if it was removed on purpose; otherwise find where it is now.");
    } else if (sourceMissing) {
        draft.title = L("Item not found");
        draft.explanation =
            issue_.sourceIsRemote
                ? L("%@ no longer exists on the server: it was moved, renamed or deleted.", sourceName)
                : L("%@ disappeared %@: it was moved, renamed or deleted after the operation started.",
                    sourceName, during());
        draft.action = L("Find where it is now, then start again from there.");
    } else {
        draft.title = L("Destination folder not found");
        // quotedName() plays two roles here: at this stage it names the destination folder itself,
        // while in the last case below it names the item that the folder was to receive.
        if (issue_.stage == Stage::scanDestination) {
            draft.explanation =
                L("The destination folder %@ no longer exists: it was moved, renamed or deleted.",
                  quotedName());
        } else if (issue_.destinationIsRemote) {
            draft.explanation = L("The destination folder no longer exists on the server.");
        } else {
            draft.explanation =
                L("The folder that was to receive %@ no longer exists: it was moved, renamed or "
                  "deleted %@.",
                  quotedName(), during());
        }
        draft.action = L("Choose the destination again.");
        // Set in this branch only: the item is still there to transfer once a destination is
        // chosen, whereas a vanished source has to be found first.
        draft.retry = true;
    }
    return draft;
}

// Unlike disconnected(), this has no separate wording for servers or shares and does not mention
// the remaining items.
Writer::Draft Writer::deviceOff() const
{
    Draft draft;
    draft.title = L("Disk turned off");
    draft.retry = true;
    draft.explanation = hasVolumeName()
                            ? L("“%@” was turned off or went to sleep %@.", *facts_.volumeName, during())
                            : L("The disk was turned off or went to sleep %@.", during());
    draft.action = L("Turn the disk on and reconnect it.");
    return draft;
}

// The remote case returns before the disk utility is offered, since a local tool cannot check the
// server's disk. Neither case sets retry, as reading the same damaged content again is not the
// advice given.
Writer::Draft Writer::corrupt() const
{
    Draft draft;
    draft.title = L("Damaged content");
    if (subject_.remote) {
        draft.explanation = L("The server reports that the content of %@ is damaged.", quotedName());
        draft.action =
            L("Use another copy of the file if you have one (for example a backup), or ask the server’s "
              "administrator to check its disk.");
        return draft;
    }
    draft.explanation =
        L("The content of %@ is damaged or incomplete, so it cannot be read in full.", quotedName());
    draft.action =
        L("Use another copy of the file if you have one (for example a backup), and check the disk with "
          "the desktop’s disk utility.");
    draft.actions.push_back(IssueAction::openDiskUtility());
    return draft;
}

// A direct move is a rename, which works only within one file system. The advice therefore splits
// it into a copy and a deletion, in that order, so the original exists until the copy is made.
Writer::Draft Writer::crossDevice() const
{
    Draft draft;
    draft.title = L("Not on the same disk");
    draft.explanation = L("%@ cannot be moved directly to another disk.", quotedName());
    draft.action = L("Copy it to the other disk, then delete the original.");
    return draft;
}

// The side decides the remedy: for the source, copy the item to another disk first; for the
// destination, choose another disk to copy to.
Writer::Draft Writer::notSupported() const
{
    Draft draft;
    if (subject_.sourceSide) {
        draft.title = L("Not supported by this disk");
        draft.explanation = L("The disk holding %@ does not support this operation.", quotedName());
        draft.action = L("Copy the item to a Linux-formatted disk (such as ext4) first.");
        return draft;
    }
    draft.title = L("Not supported by the destination");
    // The file system is named only if its type gives a displayable name; otherwise the sentence
    // leaves it out.
    if (auto fileSystem = fileSystemName(facts_.fileSystemType)) {
        draft.explanation =
            L("The destination file system (%@) cannot store %@ as it is, for example a symbolic "
              "link, a special file or some attributes.",
              *fileSystem, quotedName());
    } else {
        draft.explanation =
            L("The destination cannot store %@ as it is, for example a symbolic link, a special file "
              "or some attributes.",
              quotedName());
    }
    draft.action = L("Copy it to a Linux-formatted disk (such as ext4).");
    return draft;
}

// Describes a partial success: the item itself arrived, so the text speaks only of the lost
// information and no retry is set.
Writer::Draft Writer::attributesNotKept() const
{
    Draft draft;
    draft.title = L("Some information not kept");
    if (subject_.sourceSide) {
        draft.explanation = L("%@ arrived, but some of its information (dates, permissions, tags or extended "
                              "attributes) could not be read.",
                              quotedName());
    } else {
        draft.explanation = L("%@ arrived, but some of its information (dates, permissions, tags or extended "
                              "attributes) could not be kept on %@.",
                              quotedName(), issue_.destinationIsRemote ? theServer() : theDisk());
    }
    // The file systems Linux is installed on keep dates, owners, modes and extended attributes.
    static const std::set<std::string, std::less<>> keepsEverything{"ext2",  "ext3", "ext4", "xfs",
                                                                    "btrfs", "f2fs", "zfs",  "bcachefs"};
    // An unknown type counts as not native. The comparison is exact, so the type must be spelled
    // in lower case as in the list.
    const bool nativeDestination = facts_.fileSystemType && keepsEverything.count(*facts_.fileSystemType) > 0;
    // Another disk is suggested only where it could help. A local "vfat" destination gets the
    // suggestion; "ext4" does not, nor does a server or information that could not be read from
    // the source.
    if (!subject_.sourceSide && !issue_.destinationIsRemote && !nativeDestination) {
        draft.action =
            L("Nothing to do if you don’t need it; otherwise use a Linux-formatted disk (such as ext4).");
    } else {
        draft.action = L("Nothing to do if you don’t need it.");
    }
    return draft;
}

// Reports that the item could not go to the Trash and proposes permanent deletion, with a warning,
// because that step cannot be undone from the Trash.
Writer::Draft Writer::noTrash() const
{
    Draft draft;
    draft.title = L("No Trash on this disk");
    draft.explanation =
        hasVolumeName()
            ? L("%@ could not be moved to the Trash: “%@” has no Trash (common for network shares "
                "and some disks).",
                quotedName(), *facts_.volumeName)
            : L("%@ could not be moved to the Trash: its disk has no Trash (common for network "
                "shares and some disks).",
                quotedName());
    draft.action =
        L("Delete it permanently instead (File › Delete Permanently…), after making sure you no longer "
          "need it.");
    if (!issue_.sourcePath.empty()) {
        // The action needs a path to act on. Without one the advice is still shown, but no action
        // is offered.
        draft.actions.push_back(IssueAction::deletePermanently(sourceLocation()));
    }
    return draft;
}

} // namespace sorvel::core::ErrorExplainer
