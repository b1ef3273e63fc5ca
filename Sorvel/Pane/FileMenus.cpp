/*
 * Builds a pane's menus from the marks of the selected items and from the first item. Command
 * entries carry their command and argument as action properties, which validate reads back to set
 * the enabled state, title and check mark from the pane. Open With entries carry no command
 * property: validate passes over them, and they call the target's commands() directly. The
 * returned menus belong to the caller, while connections to the pane use it as context object and
 * end when it is destroyed.
 */
#include "Sorvel/Pane/FileMenus.h"

#include <QAction>
#include <QFile>
#include <QFont>
#include <QIcon>

#include "Sorvel/FileList/TagDots.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Pane/TagKeys.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/HeldIcons.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OpenWithPreferences.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"

namespace sorvel::app {

namespace {

// addCommand writes these two properties; commandOf and validate read them back, so all must use
// the same keys.
constexpr const char* commandProperty = "sorvelCommand";
constexpr const char* argumentProperty = "sorvelArgument";
// The type assumed for a remote item when openWithType finds none.
constexpr const char* plainText = "text/plain";

// The theme icons standing for the menus' symbols.
QIcon symbol(const char* themeName)
{
    return themeName != nullptr ? HeldIcons::icon(QString::fromLatin1(themeName)) : QIcon();
}

// Adds an entry that asks the pane again when it is triggered: the state may have changed since
// the last validation, and a shortcut can trigger an entry without its menu being opened. Without
// a target the entry only carries its properties and nothing is connected.
QAction* addCommand(QMenu& menu, const QString& title, Command command, PaneViewController* target,
                    const char* icon = nullptr, const QVariant& argument = {})
{
    auto* action = menu.addAction(symbol(icon), title);
    action->setProperty(commandProperty, static_cast<int>(command));
    action->setProperty(argumentProperty, argument);
    if (target != nullptr) {
        QObject::connect(action, &QAction::triggered, target, [target, command, argument] {
            if (!target->respondsTo(command)) {
                return;
            }
            CommandState state;
            target->validate(command, argument, state);
            if (state.enabled) {
                target->perform(command, argument);
            }
        });
    }
    return action;
}

// The submenu becomes the menu's child, so it goes with it.
void attach(QMenu& menu, std::unique_ptr<QMenu> submenu)
{
    // Passing the submenu's own window flags keeps it a popup; setParent with the parent alone
    // would reset them and make it a plain child widget. addMenu takes no ownership, so it is this
    // parent that makes the release below correct.
    submenu->setParent(&menu, submenu->windowFlags());
    menu.addMenu(submenu.release());
}

bool paneIsRemote(PaneViewController& pane)
{
    // Decided by the folder the pane shows, whereas candidatesFor and openWithType look at the
    // first item's own location.
    return pane.model().location().isRemote();
}

std::vector<std::string> candidatesFor(const ItemView& items)
{
    if (items.empty()) {
        return {};
    }
    // The first item decides for the whole selection, however mixed it is.
    const auto& first = items.front();
    if (first.location.isRemote()) {
        // There is no local file to look at, so the applications are found by type alone.
        auto type = FileMenus::openWithType(items);
        return core::OpenService::applicationsForType(type.value_or(plainText));
    }
    auto path = CommandSupport::localFilePath(first.location);
    // Without a local path the list is empty, and the menu then offers only "Other…" as a choice.
    return path ? core::OpenService::applicationsToOpen(*path) : std::vector<std::string>{};
}

// What the menu shows of the items comes from their marks: a hundred thousand selected entries are not
// read, let alone copied.
void buildItemsMenu(QMenu& menu, const ItemView& items, PaneViewController& pane)
{
    auto* target = &pane;
    const bool remote = paneIsRemote(pane);
    // Only a single navigable item counts; two selected folders get the Open With submenu instead
    // of "Open in New Tab".
    const bool oneFolder = items.size() == 1 && items.isNavigable(0);
    auto* open = addCommand(menu, L("Open"), Command::openSelection, target);
    auto bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    if (oneFolder) {
        addCommand(menu, L("Open in New Tab"), Command::openInNewTab, target);
    } else {
        attach(menu, FileMenus::openWithMenu(items, target));
    }
    if (!remote) {
        addCommand(menu, L("Show in File Manager"), Command::revealInFinder, target, "system-file-manager");
    }
    addCommand(menu, L("Properties"), Command::getInfo, target, "document-properties");
    addCommand(menu, L("Preview"), Command::togglePreviewPanel, target, "view-preview");
    menu.addSeparator();
    addCommand(menu, L("Rename"), Command::renameSelection, target, "edit-rename");
    addCommand(menu, L("Duplicate"), Command::duplicate, target, "edit-copy");
    if (!remote) {
        // One item is named, several are counted: "Compress “a.txt”" or "Compress 3 Items".
        auto title = items.size() == 1 ? L("Compress “%@”", items.front().name)
                                       : L("Compress %d Items", Count{static_cast<std::int64_t>(items.size())});
        addCommand(menu, title, Command::compress, target, "package-x-generic");
        // One archive among the selected items is enough for this entry to appear.
        if (items.anyMarked(ItemView::archive)) {
            addCommand(menu, L("Extract"), Command::extractArchive, target, "archive-extract");
        }
    }
    menu.addSeparator();
    addCommand(menu, L("Copy"), Command::copy, target, "edit-copy");
    addCommand(menu, L("Copy Path"), Command::copyPath, target);
    addCommand(menu, L("Paste"), Command::paste, target, "edit-paste");
    addCommand(menu, L("Copy to Other Pane"), Command::copyToOtherPane, target, "go-next");
    addCommand(menu, L("Move to Other Pane"), Command::moveToOtherPane, target, "go-jump");
    menu.addSeparator();
    // A remote menu ends here with permanent deletion: no trash, tags, origin or write diagnosis.
    if (remote) {
        addCommand(menu, L("Delete…"), Command::deletePermanently, target, "edit-delete");
        return;
    }
    auto tags = FileMenus::tagsMenu(target, items);
    tags->setIcon(symbol("tag"));
    attach(menu, std::move(tags));
    auto* removeTags = addCommand(menu, L("Remove Tags"), Command::removeAllTags, target);
    // The entry is always added and only hidden when no item has a tag. validate does not touch
    // visibility, so this choice holds for the life of the menu.
    removeTags->setVisible(items.anyMarked(ItemView::tagged));
    if (items.anyMarked(ItemView::withOrigin)) {
        menu.addSeparator();
        addCommand(menu, L("Show Origin…"), Command::showOrigin, target, "applications-internet");
        // Looked at only when some item has an origin, so "Remove Quarantine" does not appear
        // without "Show Origin…". The two marks may come from different items.
        if (items.anyMarked(ItemView::quarantined)) {
            addCommand(menu, L("Remove Quarantine"), Command::removeQuarantine, target, "security-high");
        }
    }
    menu.addSeparator();
    addCommand(menu, L("Diagnose Write Access…"), Command::diagnoseWriteAccess, target, "dialog-question");
    addCommand(menu, L("Which App Is Using This?"), Command::findBlockingProcesses, target, "dialog-warning");
    menu.addSeparator();
    addCommand(menu, L("Move to Trash"), Command::moveToTrash, target, "user-trash");
    addCommand(menu, L("Delete Permanently…"), Command::deletePermanently, target, "edit-delete");
}

void buildBackgroundMenu(QMenu& menu, PaneViewController& pane)
{
    auto* target = &pane;
    const bool remote = paneIsRemote(pane);
    addCommand(menu, L("New Folder"), Command::newFolder, target, "folder-new");
    addCommand(menu, L("Paste"), Command::paste, target, "edit-paste");
    menu.addSeparator();
    // Gives an entry its check mark from the model as it is now; validate replaces the mark when
    // the pane reports one. List and thumbnails are not in an action group and exclude each other
    // only because both compare the same viewMode.
    auto checkable = [&](const QString& title, Command command, bool checked) {
        auto* action = addCommand(menu, title, command, target);
        action->setCheckable(true);
        action->setChecked(checked);
    };
    checkable(L("as List"), Command::showAsList, pane.model().viewMode() == ViewMode::list);
    checkable(L("as Thumbnails"), Command::showAsThumbnails, pane.model().viewMode() == ViewMode::thumbnails);
    checkable(L("Show Hidden Files"), Command::toggleHiddenFiles, pane.model().showHidden());
    menu.addSeparator();
    if (!remote) {
        addCommand(menu, L("Show in File Manager"), Command::revealInFinder, target, "system-file-manager");
        addCommand(menu, L("Diagnose Write Access…"), Command::diagnoseWriteAccess, target, "dialog-question");
    }
    addCommand(menu, L("Properties"), Command::getInfo, target, "document-properties");
    addCommand(menu, L("Copy Path"), Command::copyPath, target);
}

} // namespace

QString FileMenus::applicationTitle(const std::string& desktopID)
{
    // An empty display name is treated like a missing one, so an entry does not end up without a
    // title.
    if (auto name = platform::DesktopApplications::displayName(desktopID); name && !name->empty()) {
        return QString::fromStdString(*name);
    }
    auto id = QString::fromStdString(desktopID);
    if (id.endsWith(QLatin1String(".desktop"))) {
        // The suffix ".desktop" has 8 characters: "viewer.desktop" becomes "viewer".
        id.chop(8);
    }
    return id;
}

QIcon FileMenus::applicationIcon(const std::string& desktopID)
{
    // An application without an icon name gets the generic executable icon, as does a theme name
    // the theme lacks. An absolute path is loaded as a file, and if that file is missing the icon
    // stays empty.
    auto name = platform::DesktopApplications::iconName(desktopID);
    if (!name) {
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    }
    auto text = QString::fromStdString(*name);
    if (text.startsWith(QLatin1Char('/'))) {
        return QFile::exists(text) ? QIcon(text) : QIcon();
    }
    return QIcon::fromTheme(text, QIcon::fromTheme(QStringLiteral("application-x-executable")));
}

std::optional<std::string> FileMenus::openWithType(const ItemView& items)
{
    if (items.empty()) {
        return std::nullopt;
    }
    const auto& first = items.front();
    if (first.location.isRemote()) {
        // A remote item's type comes from its name and from whether it is a folder; packages count
        // as folders here.
        const bool folder = first.kind == FileKind::directory || first.kind == FileKind::package;
        return core::OpenWithPreferences::typeKey(first.name, folder);
    }
    auto path = CommandSupport::localFilePath(first.location);
    // An item without a local path has no type, which makes openWithMenu leave out the "Always
    // Open With" part.
    return path ? core::OpenWithPreferences::typeKey(*path) : std::nullopt;
}

// Lists the candidates with the default first, then "Other…", then the submenu that records a
// lasting choice. Two candidates A and B give "A (default)", a separator, B, a separator and
// "Other…"; with none, "Other…" stands at the top. Without a target the entries are there but do
// nothing.
std::unique_ptr<QMenu> FileMenus::openWithMenu(const ItemView& items, PaneViewController* target)
{
    auto menu = std::make_unique<QMenu>(L("Open With"));
    const auto type = openWithType(items);
    const auto candidates = candidatesFor(items);
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto& app = candidates[index];
        auto name = applicationTitle(app);
        auto* action = menu->addAction(applicationIcon(app), index == 0 ? L("%@ (default)", name) : name);
        // The object name identifies the entry independently of its translated title.
        action->setObjectName(QStringLiteral("openwith.app.") + QString::fromStdString(app));
        action->setData(QString::fromStdString(app));
        if (target != nullptr) {
            // The ID is captured by value, since the candidates vector ends with this function
            // while the menu lives on.
            QObject::connect(action, &QAction::triggered, target, [target, app] { target->commands().openWith(app); });
        }
        if (index == 0 && candidates.size() > 1) {
            menu->addSeparator();
        }
    }
    if (!candidates.empty()) {
        menu->addSeparator();
    }
    auto* other = menu->addAction(L("Other…"));
    other->setObjectName(QStringLiteral("openwith.other"));
    if (target != nullptr) {
        QObject::connect(other, &QAction::triggered, target, [target] { target->commands().openWithOther(); });
    }
    // A lasting choice is recorded per type, so without one the menu ends here. Everything below
    // may dereference type because of this return.
    if (!type) {
        return menu;
    }
    menu->addSeparator();
    auto* always = menu->addMenu(L("Always Open With"));
    always->menuAction()->setObjectName(QStringLiteral("openwith.always"));
    // A choice without an application is the "Other…" entry; it gets no icon and reaches
    // alwaysOpenWith with app empty.
    auto addChoice = [&](const QString& title, OpenWithChoice choice, const QString& identifier) {
        auto* action = always->addAction(title);
        action->setObjectName(identifier);
        if (choice.app) {
            action->setIcon(applicationIcon(*choice.app));
        }
        if (target != nullptr) {
            QObject::connect(action, &QAction::triggered, target, [target, choice] { target->commands().alwaysOpenWith(choice); });
        }
    };
    for (const auto& app : candidates) {
        addChoice(applicationTitle(app), {*type, app}, QStringLiteral("openwith.always.") + QString::fromStdString(app));
    }
    if (!candidates.empty()) {
        always->addSeparator();
    }
    addChoice(L("Other…"), {*type, std::nullopt}, QStringLiteral("openwith.always.other"));
    // The reset entry appears only while an application is recorded for this type. Its title names
    // the system default, or "none" when the system has none.
    if (core::OpenWithPreferences::shared().appID(*type)) {
        always->addSeparator();
        auto systemDefault = core::OpenService::systemDefaultApplication(*type);
        auto name = systemDefault ? applicationTitle(*systemDefault) : L("none");
        auto* reset = always->addAction(L("Use System Default (%@)", name));
        reset->setObjectName(QStringLiteral("openwith.reset"));
        if (target != nullptr) {
            QObject::connect(reset, &QAction::triggered, target, [target, type] { target->commands().resetOpenWith(*type); });
        }
    }
    return menu;
}

std::unique_ptr<QMenu> FileMenus::tagsMenu(PaneViewController* target, const ItemView& items)
{
    auto menu = std::make_unique<QMenu>(L("Tags"));
    // Tags without a colour are dropped first, so the positions used for the shortcuts count
    // coloured tags only: if the second standard tag had no colour, the third would get position
    // 1.
    std::vector<FinderTag> coloured;
    for (const auto& tag : core::TagService::standardTags()) {
        if (tag.color != TagColor::none) {
            coloured.push_back(tag);
        }
    }
    // Only when every item carries a tag can one be on all of them; the items are read then alone.
    const bool everyItemTagged = items.allMarked(ItemView::tagged);
    for (std::size_t position = 0; position < coloured.size(); ++position) {
        const auto& tag = coloured[position];
        // The tag itself travels as the command's argument, which is how one applyTag command
        // serves every entry here.
        auto* action = addCommand(*menu, QString::fromStdString(tag.name), Command::applyTag, target, nullptr,
                                  QVariant::fromValue(tag));
        action->setIcon(TagDots::swatch(tag.color, 12));
        action->setShortcut(TagKeys::forPosition(static_cast<int>(position)));
        // Tags are compared by name, not colour. The mark check comes first and spares the walk
        // when some item has no tag; otherwise each coloured tag goes through the items until one
        // lacks it.
        const bool everyItemHasIt =
            everyItemTagged && std::all_of(items.begin(), items.end(), [&](const FileItem& item) {
                return std::any_of(item.tags.begin(), item.tags.end(),
                                   [&](const FinderTag& own) { return own.name == tag.name; });
            });
        action->setCheckable(true);
        action->setChecked(everyItemHasIt);
    }
    menu->addSeparator();
    auto* removeAll = addCommand(*menu, L("Remove All Tags"), Command::removeAllTags, target);
    removeAll->setShortcut(TagKeys::removeAll());
    return menu;
}

// Validates the menu once before returning it, so its state is right even if it is inspected
// without being opened, and again each time it is about to show. The pane is captured by reference
// and must outlive the menu.
std::unique_ptr<QMenu> FileMenus::contextMenu(const ItemView& items, PaneViewController& pane)
{
    auto menu = std::make_unique<QMenu>();
    if (items.empty()) {
        buildBackgroundMenu(*menu, pane);
    } else {
        buildItemsMenu(*menu, items, pane);
    }
    auto* raw = menu.get();
    validate(*raw, pane);
    // The menu is its own context object, so the connection ends with it.
    QObject::connect(raw, &QMenu::aboutToShow, raw, [raw, &pane] { validate(*raw, pane); });
    return menu;
}

std::optional<Command> FileMenus::commandOf(const QAction* action)
{
    auto value = action->property(commandProperty);
    // An action without the property yields an invalid variant, whose toInt would be 0 and pass
    // for the command with that value. The check keeps separators, submenus and Open With entries
    // apart from real commands.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return static_cast<Command>(value.toInt());
}

// Covers the menu's own actions and does not descend into submenus. The entry that opens one
// carries no command and is passed over, so the Tags entries rely on the check addCommand makes
// when they are triggered.
void FileMenus::validate(QMenu& menu, PaneViewController& pane)
{
    for (auto* action : menu.actions()) {
        auto command = commandOf(action);
        if (!command) {
            continue;
        }
        // A command the pane does not answer is disabled, and its title and check mark stay as
        // they were.
        if (!pane.respondsTo(*command)) {
            action->setEnabled(false);
            continue;
        }
        // A fresh state for each action keeps one command's title or check mark from carrying over
        // to the next.
        CommandState state;
        pane.validate(*command, action->property(argumentProperty), state);
        action->setEnabled(state.enabled);
        // Title and check mark are optional answers; without them the entry keeps what it had,
        // including a title set by an earlier validation.
        if (state.title) {
            action->setText(*state.title);
        }
        if (state.checked && action->isCheckable()) {
            action->setChecked(*state.checked);
        }
    }
}

} // namespace sorvel::app
