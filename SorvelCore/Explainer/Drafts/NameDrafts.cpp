// Drafts of the name and path problems: names and paths too long, names a file system refuses, items
// already there, folders not empty, link loops and a file or folder where the other was expected.
#include "SorvelCore/Explainer/ErrorExplainer.h"

#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core::ErrorExplainer {

using DisplayText::quoted;

namespace {

using Stage = TransferIssue::Stage;
using Operation = TransferIssue::Operation;

// PATH_MAX: the longest path, terminating zero included, that Linux system calls take.
constexpr std::int64_t pathLimit = 4096;
// NAME_MAX on every common Linux file system.
constexpr std::size_t nameLimit = 255;

// An absent operation compares unequal to both values, so an issue that records no operation
// counts as not naming. The name drafts then fall back to wording about an item that is being
// copied, replaced or otherwise processed.
bool isNaming(const std::optional<Operation>& operation)
{
    return operation == Operation::rename || operation == Operation::newFolder;
}

} // namespace

// Gives a rename action only for a local absolute path; a remote source, an empty path or a
// relative one yields an empty list, and the draft then has its advice in words alone. The empty()
// test has to stay before front(), which is undefined on an empty string.
std::vector<IssueAction> Writer::renameActions() const
{
    if (issue_.sourceIsRemote || issue_.sourcePath.empty() || issue_.sourcePath.front() != '/') {
        return {};
    }
    return {IssueAction::rename(issue_.sourcePath)};
}

// Two different limits lead here, one on a single name and one on the whole path. The issue does
// not say which was hit, so the method measures the name and picks the explanation from its
// length.
Writer::Draft Writer::nameTooLong() const
{
    Draft draft;
    draft.title = L("Name too long");
    draft.retry = true;
    draft.actions = renameActions();
    const std::string name = quotedName();
    // The length is in bytes, the unit in which Linux counts its limits. A name of 128 letters "é"
    // in UTF-8 measures 256 and so exceeds nameLimit.
    const auto nameLength = static_cast<std::int64_t>(subjectName().size());
    // A limit stated by the server wins over the general figure of 255. With remoteNameMax at 143,
    // a remote name of 200 bytes is explained here, although it would pass the nameLimit test
    // below. An unknown limit, or one the name respects, falls through to that test.
    if (subject_.remote && facts_.remoteNameMax && *facts_.remoteNameMax < nameLength) {
        draft.explanation = L("The name %@ is longer than the server allows (%@ characters at most).", name,
                              Format::count(*facts_.remoteNameMax));
    } else if (subjectName().size() <= nameLimit) {
        // The name alone fits, so the path as a whole must be what was refused. Only the local
        // wording gives figures, because pathLimit describes Linux system calls and tells nothing
        // of what a server takes.
        draft.explanation =
            subject_.remote
                ? L("The full path of %@ is too long for the server.", name)
                : L("The full path of %@ is too long (%@ characters; the limit is %@).", name,
                    Format::count(static_cast<std::int64_t>(subject_.path.size())), Format::count(pathLimit));
    } else if (subject_.sourceSide) {
        draft.explanation = L("The name %@ is longer than the disk allows (255 characters at most).", name);
    } else {
        draft.explanation =
            L("The name %@ is longer than the destination allows (255 characters at most).", name);
    }
    draft.action = isDeletion() ? L("Rename the folders containing it with shorter names.")
                                : L("Shorten the name, or the names of the folders containing it.");
    return draft;
}

// Explanations are tried from the most precise to the vaguest: characters that can be listed, then
// a final space or period, then a plain refusal of the name. The first two return at once, so a
// name with both problems is explained by its characters only.
Writer::Draft Writer::invalidName() const
{
    Draft draft;
    draft.title = L("Name not allowed on this disk");
    draft.retry = true;
    draft.actions = renameActions();
    const std::string name = quotedName();
    const std::string subject = subjectName();
    // The result is optional. Where the type has no name to show, each explanation below falls
    // back to "the disk" or "the destination", according to the side the subject is on.
    const auto fileSystem = fileSystemName(facts_.fileSystemType);
    const auto found = forbiddenCharactersIn(subject);
    if (!found.empty()) {
        const std::string characters = list(found);
        if (fileSystem) {
            draft.explanation =
                L("%@ contains characters that %@ disks do not accept: %@.", name, *fileSystem, characters);
        } else if (subject_.sourceSide) {
            draft.explanation = L("%@ contains characters the disk does not accept: %@.", name, characters);
        } else {
            draft.explanation =
                L("%@ contains characters the destination does not accept: %@.", name, characters);
        }
        draft.action = L("Rename it without the characters %@.", characters);
        return draft;
    }
    // back() is undefined on an empty string, so the empty() test must come first. A name such as
    // "report." or "notes " is explained here, provided no forbidden character was found in it.
    if (!subject.empty() && (subject.back() == ' ' || subject.back() == '.')) {
        if (fileSystem) {
            draft.explanation =
                L("%@ ends with a space or a period, which %@ disks do not accept.", name, *fileSystem);
        } else if (subject_.sourceSide) {
            draft.explanation = L("%@ ends with a space or a period, which the disk does not accept.", name);
        } else {
            draft.explanation =
                L("%@ ends with a space or a period, which the destination does not accept.", name);
        }
        draft.action = L("Rename it without the final space or period.");
        return draft;
    }
    if (fileSystem) {
        draft.explanation = subject_.sourceSide
                                ? L("The disk (%@) does not accept the name %@.", *fileSystem, name)
                                : L("The destination (%@) does not accept the name %@.", *fileSystem, name);
    } else {
        draft.explanation = subject_.sourceSide ? L("The disk does not accept the name %@.", name)
                                                : L("The destination does not accept the name %@.", name);
    }
    // When an item is being renamed or a folder created, the refused name is the one just asked
    // for. No item bears it yet, so the advice is to choose another rather than to rename
    // something.
    if (isNaming(issue_.operation)) {
        draft.action = L("Choose another name.");
    } else if (subject_.sourceSide) {
        draft.action = L("Rename it with simpler characters.");
    } else {
        draft.action =
            L("Rename it with simpler characters, or copy it to a Linux-formatted disk (such as ext4).");
    }
    return draft;
}

// Sets retry in the first two cases only. In the last one the same attempt would meet the same
// item, so the user has to rename something or make another choice, and retry keeps the default of
// Draft.
Writer::Draft Writer::alreadyExists() const
{
    Draft draft;
    draft.title = L("Item already exists");
    if (isNaming(issue_.operation)) {
        // The name in conflict is the new one, so the destination path is preferred. Renaming
        // /a/old to /a/new must speak of "new"; the source path serves only when no destination
        // was recorded.
        const std::string name =
            quoted(RemotePath::lastComponent(issue_.destinationPath.value_or(issue_.sourcePath)));
        draft.explanation =
            L("An item named %@ already exists in this folder, possibly with a name that differs only "
              "in upper or lower case, which this disk treats as the same name.",
              name);
        draft.action = L("Choose another name.");
        draft.retry = true;
    } else if (issue_.stage == Stage::replaceExisting) {
        draft.explanation =
            L("%@ appeared again at the destination while it was being replaced.", quotedName());
        draft.action = L("Check what is at the destination now.");
        draft.retry = true;
    } else {
        draft.explanation =
            L("An item named %@ already exists at the destination, possibly with a name that differs "
              "only in upper or lower case, which this disk treats as the same name.",
              quotedName());
        draft.action = L("Rename one of them, or start again and choose Replace or Keep Both.");
    }
    return draft;
}

Writer::Draft Writer::folderNotEmpty() const
{
    Draft draft;
    draft.title = L("Folder not empty");
    draft.retry = true;
    const std::string name = quotedName();
    if (isDeletion()) {
        // The count is quoted only if it is known and above zero. A count of 0 would contradict
        // the error, so it is explained like an unknown one, by items that came in during the
        // deletion.
        if (subject_.remote && facts_.remoteFolderItems && *facts_.remoteFolderItems > 0) {
            draft.explanation =
                L("The folder %@ still holds %@ items on the server, so it could not be deleted.", name,
                  Count{*facts_.remoteFolderItems});
        } else {
            draft.explanation =
                L("The folder %@ was not deleted: items were added to it during the deletion.", name);
        }
        draft.action = L("Check what it contains now.");
        return draft;
    }
    draft.explanation =
        L("The folder %@ at the destination is not empty, so it cannot be replaced directly.", name);
    draft.action = L("Empty or move away the folder %@ at the destination.", name);
    return draft;
}

// Linux gives the same error for a true loop and for a chain of more than 40 links, so the text
// has to mention both. The method leaves retry at its default, since the links stay as they are
// until someone changes them.
Writer::Draft Writer::loop() const
{
    Draft draft;
    draft.title = L("Too many symbolic links");
    draft.explanation =
        L("%@ is reached through symbolic links that loop back on themselves, or form too long a "
          "chain.",
          quotedName());
    draft.action = isDeletion() ? L("Check where the links point.")
                                : L("Check where the links point, or copy their target directly.");
    return draft;
}

// The quoted item is the one that was being reached, not the one in the way. For /a/b/c the
// obstacle may be a or b, and the issue does not tell which, so the advice speaks only of "the
// item in the way".
Writer::Draft Writer::notAFolder() const
{
    Draft draft;
    draft.title = L("Not a folder");
    draft.retry = true;
    draft.explanation = L("A file stands where a folder is expected in the path of %@.", quotedName());
    draft.action = L("Rename or move the item in the way.");
    return draft;
}

// The reverse of notAFolder(): here the obstacle bears the subject's own name, so it can be
// quoted.
Writer::Draft Writer::isAFolder() const
{
    Draft draft;
    draft.title = L("Folder instead of a file");
    draft.retry = true;
    draft.explanation = L("A folder named %@ stands where a file is expected.", quotedName());
    draft.action = L("Rename or move the item in the way.");
    return draft;
}

} // namespace sorvel::core::ErrorExplainer
