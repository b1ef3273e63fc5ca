// The pane's commands: which it carries out, their menu state, and what each hands to the operation
// centre, the clipboard or the pane's view.
#include "Sorvel/Commands/PaneFileCommands.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "Sorvel/Commands/DropTransfer.h"
#include "Sorvel/Commands/FileClipboard.h"
#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/Commands/PaneCommands.h"
#include "Sorvel/Commands/Selection.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/RemoteCache/RemoteCache.h"
#include "Sorvel/State/Localization.h"
#include "SorvelCore/Archives/ArchiveService.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelCore/Local/UnifiedApplications.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OpenWithPreferences.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// A selection up to this size is walked on the UI thread for the one folder that holds it.
constexpr std::size_t maxWalkedSelection = 2000;

// The commands claimed beyond those of PaneCommands. Go to Folder, reloading, hidden files, Copy
// Path and the list view are missing here because PaneCommands::respondsTo already answers for
// them, although performPaneCommand gives them its own handling. A new command needs an entry here
// as well as a case in one of the two perform methods, or it is never offered.
bool isOwnCommand(Command command)
{
    switch (command) {
    case Command::newFolder:
    case Command::openSelection:
    case Command::openInNewTab:
    case Command::openWithOther:
    case Command::renameSelection:
    case Command::duplicate:
    case Command::compress:
    case Command::extractArchive:
    case Command::copyToOtherPane:
    case Command::moveToOtherPane:
    case Command::getInfo:
    case Command::revealInFinder:
    case Command::showOrigin:
    case Command::removeQuarantine:
    case Command::applyTag:
    case Command::removeAllTags:
    case Command::moveToTrash:
    case Command::deletePermanently:
    case Command::copy:
    case Command::paste:
    case Command::moveItemsHere:
    case Command::showAsThumbnails:
    case Command::togglePreviewPanel:
        return true;
    default:
        return false;
    }
}

// The text of a location in the pane's logs and path lists: a server item by its path on the server.
std::string pathOf(const FileLocation& location)
{
    return location.path();
}

// The selection as the model holds it, for a command that walks it off the UI thread: counted, named
// and placed now, its items copied where the work runs, so that a command on a whole large folder
// neither copies nor walks them here.
OperationCenter::PendingItems pendingSelection(const PaneModel& model)
{
    ItemList selected = model.selectedItems();
    OperationCenter::PendingItems items;
    items.count = selected->size();
    if (items.count == 0) {
        return items;
    }
    if (items.count == 1) {
        items.single = selected->front();
    }
    // With no folder expanded, outside the applications view, the selected items lie directly in
    // the pane's folder, so there is nothing to walk, however large the selection is.
    if (model.expanded().empty() && model.location().kind() != FileLocation::Kind::applications) {
        items.folder = model.location();
    } else if (items.count <= maxWalkedSelection) {
        // Expanded folders or the applications view can mix items of several folders, so their
        // parents are compared. Items from "/srv/a" and "/srv/a/sub" give two entries and leave
        // the folder unset; it also stays unset for a selection over the limit. An item without a
        // parent stands for itself.
        std::unordered_set<FileLocation> folders;
        for (const auto& item : *selected) {
            folders.insert(item.location.parent().value_or(item.location));
        }
        if (folders.size() == 1) {
            items.folder = *folders.begin();
        }
    }
    items.server = model.location().serverID();
    // The lambda keeps the list taken above, so the work gets the items selected when the command
    // was given, even if the selection changes before it runs.
    items.gather = [selected] { return selected->copies(); };
    return items;
}

} // namespace

// The two diagnostic commands depend on a window service that may not be set, so they are looked
// up at each call and come before the fixed lists.
bool PaneFileCommands::respondsTo(Command command) const
{
    if (command == Command::diagnoseWriteAccess || command == Command::findBlockingProcesses) {
        return static_cast<bool>(windowServices().showDiagnostics);
    }
    return isOwnCommand(command) || PaneCommands::respondsTo(command);
}

// Starts from the facts of the model and fills in those of the selection, the other pane and the
// clipboard. Though const, it updates the kept selection facts, so calls must not run at the same
// time on several threads.
PaneMenuFacts PaneFileCommands::menuFacts(Command command) const
{
    auto facts = PaneMenuFacts::of(model_);
    // A menu asks for every item at once: the selection's facts are gathered once per selection.
    const ItemList& selected = model_.selectedItems();
    // The list the facts were taken from is kept beside them and serves as their key: as long as
    // the model returns an equal one, the selection is not walked again.
    if (selectionFactsOf_ != selected) {
        selectionFacts_.takeSelection(*selected, model_.location());
        selectionFactsOf_ = selected;
    }
    facts.count = selectionFacts_.count;
    facts.allLocal = selectionFacts_.allLocal;
    facts.canRenameAsBatch = selectionFacts_.canRenameAsBatch;
    facts.singleNavigable = selectionFacts_.singleNavigable;
    facts.singleWithOrigin = selectionFacts_.singleWithOrigin;
    facts.anyExtractable = selectionFacts_.anyExtractable;
    facts.anyQuarantined = selectionFacts_.anyQuarantined;
    facts.hasOtherPane = host_.hasOtherPane();
    // Only the paste items ask the clipboard, which may belong to another program.
    if (command == Command::paste || command == Command::moveItemsHere) {
        // The clipboard may have no data to give, hence the null check before it is asked for
        // files.
        const auto* data = QGuiApplication::clipboard()->mimeData();
        facts.clipboardHasFiles = data != nullptr && FileClipboard::hasFiles(*data);
    }
    return facts;
}

// The argument plays no part in the menu state, which follows from the command and the facts
// alone.
void PaneFileCommands::validate(Command command, const QVariant&, CommandState& state)
{
    PaneMenuValidation::validate(command, menuFacts(command), state);
}

// The model and the host are kept as references and not owned, so both must outlive this object.
PaneFileCommands::PaneFileCommands(PaneModel& model, PaneCommandHost& host, QObject* parent)
    : QObject(parent), model_(model), host_(host)
{
}

// The entry point for a command from a menu or a key. The cases here are mainly those that act on
// files; the rest go on to performPaneCommand and from there to PaneCommands. Work given to the
// operation centre carries the host's undo chain, so that it is undone in the right place, and the
// question window where the operation may have to ask.
void PaneFileCommands::perform(Command command, const QVariant& argument)
{
    auto* chain = &host_.undoChain();
    auto* window = host_.questionWindow();
    auto& centre = OperationCenter::shared();
    switch (command) {
    case Command::newFolder:
        newFolder();
        break;
    case Command::openSelection:
        open(selectedItems(model_));
        break;
    case Command::openWithOther:
        openWithOther();
        break;
    case Command::openInNewTab: {
        // Needs exactly one item that can be navigated into; with several folders selected, or a
        // file, nothing happens.
        auto selected = selectedItems(model_);
        if (selected.size() == 1 && selected.front().isNavigable()) {
            host_.openInNewTab(selected.front().location);
        }
        break;
    }
    case Command::renameSelection:
        renameSelection();
        break;
    case Command::duplicate:
        duplicate();
        break;
    case Command::compress:
        centre.compress(selectedItems(model_), chain);
        break;
    case Command::extractArchive:
        extractArchives();
        break;
    case Command::copyToOtherPane:
    case Command::moveToOtherPane:
        transferToOtherPane(command == Command::moveToOtherPane);
        break;
    case Command::removeQuarantine:
        centre.removeQuarantine(selectedItems(model_), chain);
        break;
    case Command::applyTag:
        applyTag(argument);
        break;
    case Command::removeAllTags:
        centre.removeAllTags(selectedLocalItems(), chain);
        break;
    case Command::moveToTrash:
        // Goes by pendingSelection rather than selectedItems, so that the items of a very large
        // selection are not copied before the work starts.
        centre.trash(pendingSelection(model_), window, chain);
        break;
    case Command::deletePermanently:
        // Gets the question window but, unlike the trash, no undo chain.
        centre.deletePermanently(pendingSelection(model_), window);
        break;
    case Command::copy:
        copyToClipboard();
        break;
    case Command::paste:
    case Command::moveItemsHere:
        // Both commands read the same clipboard data; they differ only in the flag, true for a
        // copy and false for a move.
        paste(QGuiApplication::clipboard()->mimeData(), command == Command::paste);
        break;
    default:
        performPaneCommand(command);
        break;
    }
}

// The commands that show something, and those of the pane's place and view.
void PaneFileCommands::performPaneCommand(Command command)
{
    // Some cases here repeat a command that PaneCommands can also perform, in order to add a log
    // entry or to go through the host. Whatever has no case falls through to PaneCommands, which
    // ignores what it does not know.
    switch (command) {
    case Command::getInfo:
        getInfo();
        break;
    case Command::revealInFinder:
        revealInFileManager();
        break;
    case Command::showOrigin:
        showOrigin();
        break;
    case Command::diagnoseWriteAccess:
    case Command::findBlockingProcesses:
        diagnose(command == Command::findBlockingProcesses);
        break;
    case Command::showAsList:
        // Set through the host and not on the model, as PaneCommands would do it, so that the list
        // and thumbnail commands take the same way.
        host_.setViewMode(ViewMode::list);
        break;
    case Command::showAsThumbnails:
        host_.setViewMode(ViewMode::thumbnails);
        break;
    case Command::togglePreviewPanel:
        host_.toggleQuickLook();
        break;
    case Command::goToFolder:
        goToFolder();
        break;
    case Command::toggleHiddenFiles:
        // Performed before the logging, so that the entry shows the new value and not the old one.
        PaneCommands::perform(model_, command);
        Log::info(LogCategory::ui, "Toggle hidden files",
                  LogParams{{"pane", std::to_string(model_.index())},
                            {"show", model_.showHidden() ? "true" : "false"}});
        break;
    case Command::reloadPane:
        Log::info(LogCategory::navigation, "Manual reload", LogParams{{"pane", std::to_string(model_.index())}});
        PaneCommands::perform(model_, command);
        break;
    case Command::copyPath: {
        // Built here only to count the paths; PaneCommands builds its own text for the clipboard.
        // Three paths have two line breaks between them and count as 3, and with nothing selected
        // the folder's own path counts as 1.
        auto text = PaneCommands::pathsText(model_);
        PaneCommands::perform(model_, command);
        auto count = std::count(text.begin(), text.end(), '\n') + 1;
        Log::info(LogCategory::ui, "Copy path", LogParams{{"count", std::to_string(count)}});
        break;
    }
    default:
        PaneCommands::perform(model_, command);
        break;
    }
}

std::vector<FileItem> PaneFileCommands::selectedLocalItems() const
{
    // Works on a copy, so the selection itself keeps its server items; the result is empty when
    // nothing local is selected.
    auto items = selectedItems(model_);
    std::erase_if(items, [](const FileItem& item) { return item.location.isRemote(); });
    return items;
}

// ---- Opening

void PaneFileCommands::open(const std::vector<FileItem>& items)
{
    if (items.empty()) {
        return;
    }
    // A single folder opens in this pane, on a server as well, and never reaches the question of
    // which application opens folders.
    if (items.size() == 1 && items.front().isNavigable()) {
        model_.navigate(items.front().location, true, std::nullopt, {});
        return;
    }
    // Folders whose application would be this program again open here, one tab each: launching it
    // would only hand them back to this instance one by one.
    std::vector<FileItem> others;
    // The preference is looked up only if the items hold something navigable, since the && stops
    // before it otherwise.
    const bool foldersOpenHere = std::any_of(items.begin(), items.end(), [](const FileItem& item) {
        return item.isNavigable();
    }) && opensFoldersItself();
    for (const auto& item : items) {
        if (foldersOpenHere && item.isNavigable()) {
            host_.openInNewTab(item.location);
        } else {
            others.push_back(item);
        }
    }
    // A list of several items opens no server folder: only a single one opens, in the pane.
    std::erase_if(others, [](const FileItem& item) { return item.location.isRemote() && item.isNavigable(); });
    // No application is named, so the default one is used.
    openWithApplication(others, std::nullopt);
}

bool PaneFileCommands::opensFoldersItself()
{
    // True only if an application is set for folders and it is this program's own desktop entry;
    // with none set, folders go the same way as other items.
    auto folders = core::OpenWithPreferences::shared().effectiveApplication("inode/directory");
    return folders && *folders == core::OwnDesktopEntry::desktopID;
}

void PaneFileCommands::openWith(const std::string& desktopID)
{
    openWithApplication(selectedItems(model_), desktopID);
}

void PaneFileCommands::openWithApplication(const std::vector<FileItem>& items,
                                             const std::optional<std::string>& desktopID)
{
    // Local paths can be opened at once, while server items must be fetched first, so the two are
    // separated. A location that is not remote and has no local file path is dropped.
    std::vector<std::string> paths;
    std::vector<FileItem> remote;
    for (const auto& item : items) {
        if (item.location.isRemote()) {
            remote.push_back(item);
        } else if (auto path = CommandSupport::localFilePath(item.location)) {
            paths.push_back(*path);
        }
    }
    // A mixed selection therefore makes two separate launches, and the local one does not wait for
    // the download.
    if (!remote.empty()) {
        openRemote(remote, desktopID);
    }
    if (!paths.empty()) {
        openPaths(paths, desktopID, FileLocation::local(paths.front()), L("Cannot open the item"));
    }
}

void PaneFileCommands::openRemote(const std::vector<FileItem>& items, const std::optional<std::string>& desktopID)
{
    // The local copies open as local files do; a failed fetch opens nothing.
    QPointer<PaneFileCommands> guard(this);
    // Copied now because the items belong to the caller and may be gone when the fetch ends. It is
    // the location an error is reported for, and the first item stands for them all. The list must
    // not be empty, which openWithApplication checks.
    auto first = items.front().location;
    RemoteCache::shared().fetch(items, RemoteCache::Purpose::open,
                                [guard, desktopID, first](std::vector<std::string> paths, std::exception_ptr error) {
                                    // The fetch can outlast the pane. The pointer is then null,
                                    // and neither files nor an error message appear for a pane
                                    // that no longer exists.
                                    if (!guard) {
                                        return;
                                    }
                                    if (error) {
                                        // The banners are optional, so an error without them goes
                                        // unreported and only the opening is given up.
                                        if (operationServices().banners != nullptr) {
                                            operationServices().banners->report(
                                                error, L("Cannot open the remote file"),
                                                TransferIssue::Operation::open, first, std::nullopt,
                                                TransferIssue::Stage::readSource, std::nullopt);
                                        }
                                        return;
                                    }
                                    if (!paths.empty()) {
                                        guard->openPaths(paths, desktopID, first, L("Cannot open the remote file"));
                                    }
                                });
}

void PaneFileCommands::openPaths(const std::vector<std::string>& paths, const std::optional<std::string>& desktopID,
                                   const FileLocation& first, const QString& failureTitle)
{
    // The entry holds the number of paths and the application, not the paths themselves.
    Log::info(LogCategory::ui, "Open",
              LogParams{{"count", std::to_string(paths.size())}, {"app", desktopID.value_or("default")}});
    // A program that did not come from an applications folder is not started from here.
    runOffMainThread(
        this, std::stop_token{},
        [paths, desktopID] {
            // Starting a program can take time, so it runs off the UI thread. The lambda holds
            // copies of the paths and the application, because the parameters are references that
            // need not live until it runs.
            core::OpenService::open(paths, desktopID, [](const std::string&) { return false; });
            return true;
        },
        [first, failureTitle](auto outcome) {
            // The value of a successful run means nothing here; only an error is looked at, and
            // reported under the title and location the caller gave. That lets local files and
            // fetched copies share this method with different messages.
            if (outcome.error() && operationServices().banners != nullptr) {
                operationServices().banners->report(outcome.error(), failureTitle,
                                                    TransferIssue::Operation::open, first, std::nullopt,
                                                    TransferIssue::Stage::readSource, std::nullopt);
            }
        });
}

void PaneFileCommands::openWithOther()
{
    // Asked before the chooser appears, so nobody picks an application for nothing.
    if (selectedItems(model_).empty()) {
        return;
    }
    QPointer<PaneFileCommands> self(this);
    host_.chooseApplication(L("Open With"), [self](std::optional<std::string> app) {
        if (self && app) {
            // openWith reads the selection anew, so what opens is what is selected when the choice
            // is made, not when the chooser appeared.
            self->openWith(*app);
        }
    });
}

void PaneFileCommands::alwaysOpenWith(const OpenWithChoice& choice)
{
    QPointer<PaneFileCommands> self(this);
    // One function serves both ways below: run at once when the choice already names an
    // application, or handed to the chooser when it does not. It holds a copy of the type, because
    // the choice is only a reference and the chooser may answer after this method has returned.
    auto record = [self, type = choice.type](std::optional<std::string> app) {
        if (!self || !app) {
            return;
        }
        // Stored before the opening, so the preference stays even if the application then fails to
        // open the items.
        core::OpenWithPreferences::shared().set(*app, type);
        Log::info(LogCategory::ui, "Always open with", LogParams{{"type", type}, {"app", *app}});
        self->openWith(*app);
    };
    if (choice.app) {
        record(choice.app);
    } else {
        host_.chooseApplication(L("Always Open With"), std::move(record));
    }
}

void PaneFileCommands::resetOpenWith(const std::string& type)
{
    core::OpenWithPreferences::shared().reset(type);
    Log::info(LogCategory::ui, "Reset open with", LogParams{{"type", type}});
}

void PaneFileCommands::openFromDoubleClick(const FileItem& item, bool inNewTab)
{
    // The new tab is for navigable items only; a file double-clicked the same way opens as usual.
    if (item.isNavigable() && inNewTab) {
        host_.openInNewTab(item.location);
        return;
    }
    // Takes the clicked item rather than the selection. A folder arrives in open as a single item
    // and is shown in this pane.
    open({item});
}

void PaneFileCommands::revealInFileManager()
{
    std::vector<std::string> paths;
    for (const auto& item : selectedLocalItems()) {
        if (auto path = CommandSupport::localFilePath(item.location)) {
            paths.push_back(*path);
        }
    }
    // With no local item selected, the folder the pane stands in is revealed instead.
    if (paths.empty()) {
        if (auto path = CommandSupport::localFilePath(currentDirectory())) {
            paths.push_back(*path);
        }
    }
    runOffMainThread(
        this, std::stop_token{},
        [paths] {
            core::OpenService::reveal(paths, core::OwnDesktopEntry::desktopID);
            return true;
        },
        [](auto) {});
}

// ---- File commands

void PaneFileCommands::newFolder()
{
    // The folder is made by the operation centre, which calls back with its location; the pane may
    // be closed by then, hence the guarded pointer. Naming the folder starts only after that, in
    // waitForNewFolder.
    QPointer<PaneFileCommands> self(this);
    OperationCenter::shared().createFolder(currentDirectory(), &model_, &host_.undoChain(),
                                           [self](const FileLocation& folder) {
                                               if (self) {
                                                   self->waitForNewFolder(folder, newFolderAttempts);
                                               }
                                           });
}

// The new folder can be edited only once the pane lists it, so this looks for it and tries again
// by timer. With 2 attempts left it looks now and after one and two intervals, three times in all.
// When the attempts run out it goes on regardless, so the wait always ends.
void PaneFileCommands::waitForNewFolder(const FileLocation& folder, int attemptsLeft)
{
    const auto& items = model_.items();
    bool listed = std::any_of(items.begin(), items.end(), [&](const FileItem& item) { return item.location == folder; });
    if (!listed && attemptsLeft > 0) {
        QPointer<PaneFileCommands> self(this);
        QTimer::singleShot(newFolderAttemptMilliseconds, this, [self, folder, attemptsLeft] {
            if (self) {
                self->waitForNewFolder(folder, attemptsLeft - 1);
            }
        });
        return;
    }
    // The order matters to whoever listens: the folder is selected and its renaming begun before
    // the signal tells of it.
    model_.setSelection({folder});
    host_.beginRename(folder);
    emit newFolderEditing(folder);
}

void PaneFileCommands::renameSelection()
{
    auto selected = selectedItems(model_);
    // One item is renamed in place by the view, without listing the folder or opening a dialog.
    if (selected.size() == 1) {
        host_.beginRename(selected.front().location);
        return;
    }
    if (selected.size() < 2) {
        return;
    }
    // A batch needs one common folder, since the new names are checked against the names in it.
    // Items from different folders, possible with expanded folders, end the command without a
    // message.
    auto folder = selected.front().location.parent();
    if (!folder || std::any_of(selected.begin(), selected.end(),
                               [&](const FileItem& item) { return item.location.parent() != folder; })) {
        return;
    }
    // The names already there come from a fresh listing with the hidden items: the pane's own items
    // may be old, and a hidden namesake would be missed.
    struct Folder {
        // Covers the whole folder, so the present names of the items to be renamed are among them
        // too.
        std::set<std::string> names;
        core::BatchRename::NameRules rules;
    };
    runOffMainThread(
        this, std::stop_token{},
        [folder = *folder] {
            Folder found;
            auto provider = PaneModel::resolveProvider(folder);
            if (!provider) {
                throw SorvelError::unsupported("no provider for the folder");
            }
            for (const auto& item : provider->list(folder, true)) {
                found.names.insert(item.name);
            }
            // The rules are read from a path on this machine, so a server folder keeps the default
            // ones.
            if (folder.isLocal()) {
                found.rules = core::BatchRename::rulesFor(folder.path());
            }
            return found;
        },
        [this, selected, first = selected.front().location](auto outcome) mutable {
            if (outcome.error()) {
                if (operationServices().banners != nullptr) {
                    operationServices().banners->report(outcome.error(), L("Cannot rename the items"),
                                                        TransferIssue::Operation::list, first, std::nullopt,
                                                        TransferIssue::Stage::readSource, std::nullopt);
                }
                return;
            }
            QPointer<PaneFileCommands> self(this);
            // The names are moved, as a large folder may have many and the outcome is not needed
            // again. The answer arrives later through the callback, with none when the user gives
            // no names.
            host_.askBatchRename(selected, std::move(outcome.value().names), outcome.value().rules,
                                 [self, selected](std::optional<std::vector<std::string>> names) mutable {
                                     if (self && names) {
                                         // Uses the items captured at the start and not the
                                         // current selection, so that the new names still belong
                                         // to the items the user was shown.
                                         OperationCenter::shared().renameMany(std::move(selected), std::move(*names),
                                                                              &self->host_.undoChain());
                                     }
                                 });
        });
}

void PaneFileCommands::copyToClipboard()
{
    auto selected = selectedItems(model_);
    // An empty selection leaves the clipboard as it is instead of clearing it.
    if (selected.empty()) {
        return;
    }
    FileClipboard::write(selected, *QGuiApplication::clipboard());
}

void PaneFileCommands::paste(const QMimeData* data, bool copy)
{
    if (data == nullptr) {
        return;
    }
    auto source = FileClipboard::pasteSource(*data);
    // Own locations are read through FileClipboard, while for any other kind the file URLs that
    // pasteSource found are used.
    auto locations = source.kind == FileClipboard::PasteSource::Kind::ownLocations
                         ? FileClipboard::locations(*data)
                         : source.fileURLs;
    if (!locations.empty()) {
        // A paste takes the same way as a drop on the pane's folder, and so appears in the log as
        // "Drop". In the applications view the target is the folder currentDirectory names.
        handleDrop(locations, currentDirectory(), copy);
    }
}

void PaneFileCommands::duplicate()
{
    auto selected = selectedItems(model_);
    if (selected.empty()) {
        return;
    }
    auto kept = FileLocation::outermost(selected, [](const FileItem& item) { return item.location; });
    // Each folder's items become one copy into that folder; the engine gives the copies free names
    // ("Report 2.pdf"). Folders start in the order of their paths.
    std::map<std::string, std::pair<FileLocation, std::vector<FileItem>>> groups;
    // The groups are keyed by the path of their folder, and try_emplace returns the group already
    // there for a known folder. Copies of "/srv/a/x", "/srv/a/y" and "/srv/b/z" make two
    // transfers, one with two items and one with one. In the applications view, and for an item
    // without a parent, the copy goes to the current directory.
    for (auto& item : kept) {
        auto parent = item.location.parent();
        auto folder = model_.location().isApplications() || !parent ? currentDirectory() : *parent;
        auto& group = groups.try_emplace(pathOf(folder), folder, std::vector<FileItem>{}).first->second;
        group.second.push_back(std::move(item));
    }
    for (auto& [path, group] : groups) {
        // The items are moved out of the group, which is not used again afterwards.
        OperationCenter::shared().transfer(core::FileOperationKind::copy, std::move(group.second), group.first,
                                           host_.questionWindow(), &host_.undoChain());
    }
}

void PaneFileCommands::transferToOtherPane(bool move)
{
    // The other pane can be missing by the time the command runs, whatever the menu showed, so it
    // is asked again.
    auto other = host_.otherPaneFolder();
    if (!other) {
        return;
    }
    auto items = pendingSelection(model_);
    // The count is known without gathering the items, so an empty selection stops here before any
    // operation is started.
    if (items.count == 0) {
        return;
    }
    OperationCenter::shared().transfer(move ? core::FileOperationKind::move : core::FileOperationKind::copy,
                                       std::move(items), *other, host_.questionWindow(),
                                       &host_.undoChain());
}

void PaneFileCommands::extractArchives()
{
    // Each archive becomes an operation of its own. Selected items that are not archives, or have
    // no local path, are passed over without a message, so a mixed selection still works.
    for (const auto& item : selectedItems(model_)) {
        auto path = CommandSupport::localFilePath(item.location);
        if (path && core::ArchiveService::canExtract(*path)) {
            OperationCenter::shared().extract(item, &host_.undoChain());
        }
    }
}

void PaneFileCommands::applyTag(const QVariant& argument)
{
    std::optional<FinderTag> tag;
    // A tag counts only if the argument holds that very type; something merely convertible to it
    // goes on to the number below.
    if (argument.canConvert<FinderTag>() && argument.metaType() == QMetaType::fromType<FinderTag>()) {
        tag = argument.value<FinderTag>();
    } else if (argument.canConvert<int>()) {
        // A numbered item: the standard tags that have a colour, counted from 1.
        std::vector<FinderTag> coloured;
        for (auto& standard : core::TagService::standardTags()) {
            if (standard.color != TagColor::none) {
                coloured.push_back(std::move(standard));
            }
        }
        int number = argument.toInt();
        // With three coloured tags, 1 to 3 are valid and 3 means index 2, while 0 and 4 apply
        // nothing. Text that is not a number becomes 0 in toInt and so is refused too.
        if (number >= 1 && number <= static_cast<int>(coloured.size())) {
            tag = coloured[static_cast<std::size_t>(number - 1)];
        }
    }
    if (tag) {
        // Tags go to local items only; server items in a mixed selection are left out.
        OperationCenter::shared().applyTag(selectedLocalItems(), *tag, &host_.undoChain());
    }
}

// ---- Information

void PaneFileCommands::getInfo()
{
    auto selected = selectedItems(model_);
    if (selected.empty()) {
        // Hands over the location as the pane has it, not currentDirectory, so the applications
        // view is not replaced by one of its folders.
        emit folderInfoRequested(model_.location());
        return;
    }
    // Keeps the first items up to the limit and drops the rest, so that a huge selection does not
    // ask for information on every item.
    if (selected.size() > infoWindowLimit) {
        selected.resize(infoWindowLimit);
    }
    emit infoRequested(selected);
}

void PaneFileCommands::showOrigin()
{
    auto selected = selectedItems(model_);
    // Only the first selected item is looked at; without an origin nothing is shown.
    if (!selected.empty() && selected.front().origin) {
        emit originRequested(selected.front());
    }
}

std::string PaneFileCommands::firstSelectedOrCurrentPath() const
{
    auto selected = selectedItems(model_);
    auto location = selected.empty() ? currentDirectory() : selected.front().location;
    // An item with no local file path gives the path of its location instead, so the result for a
    // server item is its path there.
    return CommandSupport::localFilePath(location).value_or(location.path());
}

void PaneFileCommands::diagnose(bool focusProcesses)
{
    // The service is tested again although respondsTo has asked for it, because calling an empty
    // function would throw.
    if (const auto& show = windowServices().showDiagnostics) {
        show(firstSelectedOrCurrentPath(), focusProcesses);
    }
}


void PaneFileCommands::goToFolder()
{
    QPointer<PaneFileCommands> self(this);
    // The text comes through a callback, perhaps after the pane has closed. The location is given
    // along as the place that relative text starts from.
    host_.askFolderPath(model_.location(), [self](const QString& text) {
        if (!self) {
            return;
        }
        // A pasted path keeps the bytes Copy Path put beside its text.
        auto typed = FilePasteboard::typedPath(text, QGuiApplication::clipboard()->mimeData());
        // A returned path means nothing was found there, and it goes into the notice. Success and
        // blank text return none and end quietly.
        if (auto missing = PaneCommands::goToTyped(self->model_, typed)) {
            emit self->noticeRequested(L("Go to Folder"), L("There is no folder or item at “%@”.", *missing));
        }
    });
}

FileLocation PaneFileCommands::currentDirectory() const
{
    // The applications view gathers several folders and is no place to create or paste into, so
    // the first default root stands for it, or a fixed path if there are none. Elsewhere this is
    // simply the pane's location.
    if (model_.location().isApplications()) {
        auto roots = core::UnifiedApplications::defaultRoots();
        return FileLocation::local(roots.empty() ? std::string("/usr/share/applications") : roots.front());
    }
    return model_.location();
}

// Renames the item it is given, whatever is selected by now, and records the change in the host's
// undo chain.
void PaneFileCommands::commitRename(const FileItem& item, const std::string& newName)
{
    OperationCenter::shared().rename(item, newName, &host_.undoChain());
}

// Shared by drops and pastes; the caller has already decided between copying and moving, and which
// folder receives the items. An empty list is not checked for here.
void PaneFileCommands::handleDrop(const std::vector<FileLocation>& locations, const FileLocation& destination,
                                  bool copy)
{
    Log::info(LogCategory::ui, "Drop",
              LogParams{{"pane", std::to_string(model_.index())},
                        {"count", std::to_string(locations.size())},
                        {"destination", pathOf(destination)},
                        {"operation", copy ? "copy" : "move"}});
    DropTransfer::start(locations, destination, copy, this, host_.questionWindow(), &host_.undoChain());
}

} // namespace sorvel::app
