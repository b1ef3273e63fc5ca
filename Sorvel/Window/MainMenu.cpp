/*
 * Builds one set of menus and routes each command to whoever can carry it out at that moment.
 * Every item is an action with a record of its command, argument and plain title, and the list of
 * actions and the map of records must always change together. Choosing an item finds a responder,
 * asks it to validate and only then performs; refreshing the menus uses the same search and
 * validation, so what an item shows and what it does follow the same rules. Refreshes run when a
 * menu opens, when the focus moves, and after a command or a change of target. The actions'
 * shortcuts work only while they are enabled, which is why refreshing cannot wait for a menu to
 * open.
 */
#include "Sorvel/Window/MainMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "Sorvel/Pane/TagKeys.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/CloseShortcut.h"
#include "SorvelCore/Local/TagService.h"

namespace sorvel::app {

namespace {

constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;

QKeySequence keys(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    return QKeySequence(QKeyCombination(modifiers, key));
}

// The editing commands of the focused text field: the filter field, an inline rename, a sheet's field.
class TextFieldResponder : public CommandResponder {
public:
    // Null when nothing has the focus or the focused widget is not a line edit.
    static QLineEdit* focused() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }

    // Answers only while a line edit has the focus; otherwise the same commands, such as Copy,
    // pass on to the chain.
    bool respondsTo(Command command) const override
    {
        switch (command) {
        case Command::cut:
        case Command::copy:
        case Command::paste:
        case Command::selectAll:
        case Command::undo:
        case Command::redo:
            return focused() != nullptr;
        default:
            return false;
        }
    }

    // Relies on respondsTo() having just returned true: the field is used without a null check,
    // here and in perform(). The focus must not move between the calls.
    void validate(Command command, const QVariant&, CommandState& state) override
    {
        QLineEdit* field = focused();
        bool editable = !field->isReadOnly();
        switch (command) {
        case Command::cut:
            // A field that masks its text, such as a password field, gives none of it to the
            // clipboard, so Cut and Copy need the normal echo mode.
            state.enabled = editable && field->hasSelectedText() && field->echoMode() == QLineEdit::Normal;
            break;
        case Command::copy:
            state.enabled = field->hasSelectedText() && field->echoMode() == QLineEdit::Normal;
            break;
        case Command::paste:
            // A clipboard that holds no text, for example only an image, leaves Paste disabled in
            // a field.
            state.enabled = editable && !QGuiApplication::clipboard()->text().isEmpty();
            break;
        case Command::selectAll:
            state.enabled = !field->text().isEmpty();
            break;
        case Command::undo:
            state.enabled = editable && field->isUndoAvailable();
            break;
        case Command::redo:
            state.enabled = editable && field->isRedoAvailable();
            break;
        default:
            break;
        }
    }

    void perform(Command command, const QVariant&) override
    {
        QLineEdit* field = focused();
        switch (command) {
        case Command::cut:
            field->cut();
            break;
        case Command::copy:
            field->copy();
            break;
        case Command::paste:
            field->paste();
            break;
        case Command::selectAll:
            field->selectAll();
            break;
        case Command::undo:
            field->undo();
            break;
        case Command::redo:
            field->redo();
            break;
        default:
            break;
        }
    }
};

// One instance is enough, as it keeps no state and looks up the focused field on each call.
TextFieldResponder& textFieldResponder()
{
    static TextFieldResponder responder;
    return responder;
}

// Commands whose items can show a check mark. apply() ignores the checked state of any other
// command, so a new command that reports one has to be listed here.
bool mayBeChecked(Command command)
{
    switch (command) {
    case Command::toggleFilenameExtensions:
    case Command::toggleSecondPane:
    case Command::toggleHiddenFiles:
    case Command::showAsList:
    case Command::showAsThumbnails:
    case Command::applyTag:
    case Command::activateWindow:
        return true;
    default:
        return false;
    }
}

QColor swatchColour(TagColor color)
{
    switch (color) {
    case TagColor::gray:
        return QColor(0x8e, 0x8e, 0x93);
    case TagColor::green:
        return QColor(0x34, 0xc7, 0x59);
    case TagColor::purple:
        return QColor(0xaf, 0x52, 0xde);
    case TagColor::blue:
        return QColor(0x00, 0x7a, 0xff);
    case TagColor::yellow:
        return QColor(0xff, 0xcc, 0x00);
    case TagColor::red:
        return QColor(0xff, 0x3b, 0x30);
    case TagColor::orange:
        return QColor(0xff, 0x95, 0x00);
    case TagColor::none:
        break;
    }
    return Qt::transparent;
}

QIcon swatch(TagColor color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(swatchColour(color));
    // The circle spans 0.5 to 11.5 in a 12 pixel square, which leaves half a pixel on each side
    // for the smoothed edge.
    painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    return QIcon(pixmap);
}

// Qt reads a single ampersand in an action's text as the mark of a mnemonic. Doubling it shows it
// as typed: "Music & Film" becomes "Music && Film".
QString menuText(const QString& title)
{
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The chain is already called in here, by the first validation at the end, so whatever it reaches
// must be ready before the menu bar is constructed.
MainMenu::MainMenu(Chain chain, WindowList windows, QObject* parent)
    : QObject(parent), chain_(std::move(chain)), windows_(std::move(windows))
{
    buildApplicationMenu();
    QMenu* tags = buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildGoMenu();
    buildWindowMenu();
    buildHelpMenu();

    for (QMenu* menu : menus_) {
        connect(menu, &QMenu::aboutToShow, this, &MainMenu::validateAll);
    }
    // The Tags submenu is not among the top-level menus, so the loop above does not cover it.
    connect(tags, &QMenu::aboutToShow, this, &MainMenu::validateAll);
    // Which responder answers depends on the focus. The refresh is put off to the event loop, so
    // it runs once the focus change is over.
    connect(qApp, &QApplication::focusChanged, this, &MainMenu::scheduleValidation);
    validateAll();
}

void MainMenu::buildApplicationMenu()
{
    QMenu* app = addMenu(QStringLiteral("Sorvel"));
    addItem(app, "About Sorvel", Command::orderFrontStandardAboutPanel);
    addItem(app, "Check for Updates…", Command::checkForUpdates);
    app->addSeparator();
    addItem(app, "Settings…", Command::showSettings, {keys(ctrl, Qt::Key_Comma)});
    app->addSeparator();
    addItem(app, "Quit Sorvel", Command::terminate, {keys(ctrl, Qt::Key_Q)});
}

// Returns the Tags submenu so that the constructor can have it validated when it opens.
QMenu* MainMenu::buildFileMenu()
{
    QMenu* file = addMenu(L("File"));
    addItem(file, "New Window", Command::newMainWindow, {keys(ctrl, Qt::Key_N)});
    addItem(file, "New Tab", Command::newWindowForTab, {keys(ctrl, Qt::Key_T)});
    addItem(file, "New Folder", Command::newFolder, {keys(ctrl | shift, Qt::Key_N)});
    addItem(file, "Open", Command::openSelection, {keys(ctrl, Qt::Key_O)});
    addItem(file, "Open in New Tab", Command::openInNewTab, {keys(ctrl, Qt::Key_Return)});
    addItem(file, "Open With Other Application…", Command::openWithOther, {keys(ctrl | alt, Qt::Key_O)});
    file->addSeparator();
    addItem(file, "Rename", Command::renameSelection, {keys(Qt::NoModifier, Qt::Key_F2)});
    addItem(file, "Duplicate", Command::duplicate, {keys(ctrl, Qt::Key_D)});
    addItem(file, "Compress", Command::compress);
    addItem(file, "Extract", Command::extractArchive);
    file->addSeparator();
    addItem(file, "Copy to Other Pane", Command::copyToOtherPane, {keys(Qt::NoModifier, Qt::Key_F5)});
    addItem(file, "Move to Other Pane", Command::moveToOtherPane, {keys(Qt::NoModifier, Qt::Key_F6)});
    file->addSeparator();
    addItem(file, "Properties", Command::getInfo, {keys(ctrl, Qt::Key_I)});
    addItem(file, "Preview", Command::togglePreviewPanel, {keys(ctrl, Qt::Key_Y)});
    addItem(file, "Show in File Manager", Command::revealInFinder, {keys(ctrl | shift, Qt::Key_R)});
    addItem(file, "Show Origin…", Command::showOrigin);
    addItem(file, "Remove Quarantine", Command::removeQuarantine);
    addItem(file, "Diagnose Write Access…", Command::diagnoseWriteAccess);
    addItem(file, "Which App Is Using This?", Command::findBlockingProcesses);
    file->addSeparator();
    QMenu* tags = file->addMenu(L("Tags"));
    buildTagsMenu(tags);
    file->addSeparator();
    // An editable line edit claims the plain Delete key for itself before shortcuts are matched,
    // so pressing it in a field deletes text and does not reach this item.
    addItem(file, "Move to Trash", Command::moveToTrash, {keys(Qt::NoModifier, Qt::Key_Delete)});
    addItem(file, "Delete Permanently…", Command::deletePermanently, {keys(shift, Qt::Key_Delete)});
    file->addSeparator();
    addItem(file, "Close Window", Command::performClose, closeKeys());
    return tags;
}

void MainMenu::buildEditMenu()
{
    QMenu* edit = addMenu(L("Edit"));
    addItem(edit, "Undo", Command::undo, {keys(ctrl, Qt::Key_Z)});
    addItem(edit, "Redo", Command::redo, {keys(ctrl | shift, Qt::Key_Z)});
    edit->addSeparator();
    addItem(edit, "Cut", Command::cut, {keys(ctrl, Qt::Key_X)});
    addItem(edit, "Copy", Command::copy, {keys(ctrl, Qt::Key_C)});
    addItem(edit, "Paste", Command::paste, {keys(ctrl, Qt::Key_V)});
    // The text field responder does not answer this command or Copy Path, so both pass it by even
    // while a field has the focus.
    addItem(edit, "Move Items Here", Command::moveItemsHere, {keys(ctrl | alt, Qt::Key_V)});
    addItem(edit, "Copy Path", Command::copyPath, {keys(ctrl | alt, Qt::Key_C)});
    addItem(edit, "Select All", Command::selectAll, {keys(ctrl, Qt::Key_A)});
    edit->addSeparator();
    addItem(edit, "Filter…", Command::focusFilter, {keys(ctrl, Qt::Key_F)});
}

void MainMenu::buildViewMenu()
{
    QMenu* view = addMenu(L("View"));
    addItem(view, "as List", Command::showAsList, {keys(ctrl, Qt::Key_1)});
    addItem(view, "as Thumbnails", Command::showAsThumbnails, {keys(ctrl, Qt::Key_2)});
    view->addSeparator();
    addItem(view, "Show Hidden Files", Command::toggleHiddenFiles, {keys(ctrl, Qt::Key_H)});
    addItem(view, "Show Filename Extensions", Command::toggleFilenameExtensions);
    addItem(view, "Dual Pane", Command::toggleSecondPane, {keys(ctrl | alt, Qt::Key_S)});
    addItem(view, "Toggle Sidebar", Command::toggleSidebar, {keys(Qt::NoModifier, Qt::Key_F9)});
    view->addSeparator();
    addItem(view, "Reload", Command::reloadPane, {keys(ctrl, Qt::Key_R)});
    view->addSeparator();
    addItem(view, "Enter Full Screen", Command::toggleFullScreen, {keys(Qt::NoModifier, Qt::Key_F11)});
}

void MainMenu::buildGoMenu()
{
    QMenu* go = addMenu(L("Go"));
    addItem(go, "Back", Command::goBack, {keys(alt, Qt::Key_Left)});
    addItem(go, "Forward", Command::goForward, {keys(alt, Qt::Key_Right)});
    addItem(go, "Enclosing Folder", Command::goToEnclosingFolder, {keys(alt, Qt::Key_Up)});
    go->addSeparator();
    addItem(go, "Computer", Command::goComputer, {keys(ctrl | shift, Qt::Key_C)});
    addItem(go, "Home", Command::goHome, {keys(ctrl | shift, Qt::Key_H)});
    addItem(go, "Desktop", Command::goDesktop, {keys(ctrl | shift, Qt::Key_D)});
    addItem(go, "Documents", Command::goDocuments, {keys(ctrl | shift, Qt::Key_O)});
    // Ctrl+Shift+L already belongs to Operations in the Window menu. Qt treats keys shared by two
    // enabled actions as ambiguous and triggers neither.
    addItem(go, "Downloads", Command::goDownloads, {keys(alt | shift, Qt::Key_L)});
    addItem(go, "Applications", Command::goApplications, {keys(ctrl | shift, Qt::Key_A)});
    go->addSeparator();
    addItem(go, "Go to Folder…", Command::goToFolder, {keys(ctrl, Qt::Key_L)});
    addItem(go, "Connect to Server…", Command::connectToServer, {keys(ctrl, Qt::Key_K)});
}

void MainMenu::buildWindowMenu()
{
    QMenu* window = addMenu(L("Window"));
    addItem(window, "Minimize", Command::performMiniaturize, {keys(ctrl, Qt::Key_M)});
    addItem(window, "Maximize", Command::performZoom);
    window->addSeparator();
    // Shift turns Tab into Backtab in the key event, but shortcuts match the key before Shift: the X
    // and Wayland keymaps offer Ctrl+Shift+Backtab as Ctrl+Shift+Tab (and as Ctrl+Backtab).
    addItem(window, "Show Previous Tab", Command::selectPreviousTab,
            {keys(ctrl, Qt::Key_PageUp), keys(ctrl | shift, Qt::Key_Tab)});
    addItem(window, "Show Next Tab", Command::selectNextTab,
            {keys(ctrl, Qt::Key_PageDown), keys(ctrl, Qt::Key_Tab)});
    addItem(window, "Move Tab to New Window", Command::moveTabToNewWindow);
    addItem(window, "Merge All Windows", Command::mergeAllWindows);
    window->addSeparator();
    addItem(window, "Sorvel", Command::showMainWindow, {keys(ctrl, Qt::Key_0)});
    addItem(window, "Disk Usage", Command::showDiskUsageGlobal, {keys(ctrl | alt, Qt::Key_U)});
    addItem(window, "Operations", Command::showOperations, {keys(ctrl | shift, Qt::Key_L)});
    addItem(window, "Transfers", Command::showTransfers, {keys(ctrl | shift, Qt::Key_T)});
    // The window entries are appended after this separator, so it has to stay the last fixed item
    // of the menu.
    windowListSeparator_ = window->addSeparator();
    // Connected before the constructor connects validateAll() to the same signal. Qt calls slots
    // in the order of connection, so the list is rebuilt first and then validated.
    connect(window, &QMenu::aboutToShow, this, [this, window] { rebuildWindowList(window); });
}

void MainMenu::buildHelpMenu()
{
    QMenu* help = addMenu(L("Help"));
    addItem(help, "Open Log Folder", Command::showLogFolder);
}

// The menus have no parent, and the menu bars they were added to do not own them, so they are
// deleted here. Their actions and the Tags submenu go with them as children.
MainMenu::~MainMenu()
{
    for (QMenu* menu : menus_) {
        delete menu;
    }
}

QMenu* MainMenu::addMenu(const QString& title)
{
    auto* menu = new QMenu(menuText(title));
    menus_.push_back(menu);
    return menu;
}

// With localised set, the title is the key of a translation; without it, the title is shown as it
// is, as for tag names and window titles.
QAction* MainMenu::addItem(QMenu* menu, std::string_view title, Command command,
                           const QList<QKeySequence>& keyList, const QVariant& argument, bool localised)
{
    QString text =
        localised ? L(title) : QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    QAction* action = menu->addAction(menuText(text));
    action->setShortcuts(keyList);
    action->setCheckable(mayBeChecked(command));
    // Keeps the title without doubled ampersands, so that apply() can restore it and escape it
    // once.
    items_[action] = Item{command, argument, text};
    actions_.push_back(action);
    // Qt flips the mark of a checkable action before this signal arrives. The validation that
    // trigger() schedules then sets the mark from the responder's state, whether or not the
    // command was carried out.
    connect(action, &QAction::triggered, this, [this, action] {
        const Item& item = items_.at(action);
        trigger(item.command, item.argument);
    });
    return action;
}

void MainMenu::buildTagsMenu(QMenu* menu)
{
    // Counts coloured tags only, so the keys have no gaps: with tags none, red, blue, red takes
    // position 0 and blue position 1.
    int coloured = 0;
    for (const auto& tag : core::TagService::standardTags()) {
        if (tag.color == TagColor::none) {
            continue;
        }
        QList<QKeySequence> keyList;
        // An empty sequence means there is no key for that position; the tag still gets its item.
        if (auto key = TagKeys::forPosition(coloured); !key.isEmpty()) {
            keyList = {key};
        }
        ++coloured;
        // The whole tag travels as the argument, which is how one command serves every tag item.
        QAction* action =
            addItem(menu, tag.name, Command::applyTag, keyList, QVariant::fromValue(tag), false);
        action->setIcon(swatch(tag.color));
    }
    menu->addSeparator();
    addItem(menu, "Remove All Tags", Command::removeAllTags, {TagKeys::removeAll()});
}

void MainMenu::rebuildWindowList(QMenu* menu)
{
    for (QAction* action : windowListActions_) {
        // The entry leaves the map and the list before the action goes, or the next validation
        // would use a deleted action. Taking an action out of a menu does not delete it, hence the
        // deferred deletion.
        items_.erase(action);
        std::erase(actions_, action);
        menu->removeAction(action);
        action->deleteLater();
    }
    windowListActions_.clear();
    if (!windows_) {
        return;
    }
    auto windows = windows_();
    windowListSeparator_->setVisible(!windows.empty());
    for (std::size_t index = 0; index < windows.size(); ++index) {
        // The argument is the window's position in the list just fetched, so it means something
        // only against that same order; the list is fetched anew each time the menu opens.
        QAction* action = addItem(menu, windows[index].title.toStdString(), Command::activateWindow, {},
                                  static_cast<int>(index), false);
        windowListActions_.push_back(action);
    }
    validateAll();
}

// The target is not owned and must live as long as it is set. Setting null does not bring the
// chain back: the command then has no responder and its item is disabled.
void MainMenu::setTarget(Command command, CommandResponder* target)
{
    targets_[command] = target;
    scheduleValidation();
}

// Every window shows the same menu objects, so one validation updates all menu bars.
void MainMenu::install(QMainWindow& window)
{
    QMenuBar* bar = window.menuBar();
    for (QMenu* menu : menus_) {
        bar->addMenu(menu);
    }
}

// Searches in the order of creation, which is why a command with several items gives its first
// one; null when no item has it.
QAction* MainMenu::action(Command command) const
{
    for (QAction* action : actions_) {
        if (items_.at(action).command == command) {
            return action;
        }
    }
    return nullptr;
}

// Accepts actions that have no record, such as separators, and gives none for them.
std::optional<Command> MainMenu::command(QAction* action) const
{
    auto found = items_.find(action);
    return found == items_.end() ? std::nullopt : std::optional<Command>(found->second.command);
}

// A fixed target settles the matter, even when it declines. Without one, a focused text field
// comes before the chain, and the first responder in the chain that answers wins. With a field
// focused, Copy takes its text and not the pane's selection.
CommandResponder* MainMenu::responderFor(Command command) const
{
    if (auto fixed = targets_.find(command); fixed != targets_.end()) {
        return fixed->second != nullptr && fixed->second->respondsTo(command) ? fixed->second : nullptr;
    }
    if (textFieldResponder().respondsTo(command)) {
        return &textFieldResponder();
    }
    if (!chain_) {
        return nullptr;
    }
    for (CommandResponder* responder : chain_()) {
        if (responder != nullptr && responder->respondsTo(command)) {
            return responder;
        }
    }
    return nullptr;
}

// Without a responder the item is disabled, with no check mark or title of its own. Otherwise the
// responder starts from a default state and changes what it needs to.
CommandState MainMenu::validated(const Item& item, CommandResponder* responder) const
{
    CommandState state;
    if (responder == nullptr) {
        state.enabled = false;
        return state;
    }
    responder->validate(item.command, item.argument, state);
    return state;
}

// The action must be one of this menu bar's items; the lookup throws for any other.
CommandState MainMenu::stateOf(QAction* action) const
{
    const Item& item = items_.at(action);
    return validated(item, responderFor(item.command));
}

bool MainMenu::trigger(Command command, const QVariant& argument)
{
    CommandResponder* responder = responderFor(command);
    // Validated afresh, because the state shown by the item may date from before the last change.
    // Callers that pass a command directly, without an item, get the same check.
    CommandState state = validated(Item{command, argument, {}}, responder);
    if (responder == nullptr || !state.enabled) {
        // A refusal can mean that the item still looked enabled, so the menus are refreshed in
        // this case too.
        scheduleValidation();
        return false;
    }
    responder->perform(command, argument);
    scheduleValidation();
    return true;
}

// Sets everything anew on each pass: a responder that gives no title brings back the item's own,
// and one that gives no checked state clears the mark. Setting the mark from code does not emit
// triggered, so no command runs from here.
void MainMenu::apply(QAction* action)
{
    const Item& item = items_.at(action);
    CommandState state = validated(item, responderFor(item.command));
    action->setEnabled(state.enabled);
    if (action->isCheckable()) {
        action->setChecked(state.checked.value_or(false));
    }
    action->setText(menuText(state.title.value_or(item.title)));
}

void MainMenu::validateAll()
{
    // Cleared before the pass, so that a request made while it runs schedules another one and is
    // not lost.
    validationScheduled_ = false;
    for (QAction* action : actions_) {
        apply(action);
    }
}

void MainMenu::scheduleValidation()
{
    if (validationScheduled_) {
        return;
    }
    // Three requests within one turn of the event loop start one timer and lead to one pass. With
    // this object as the timer's context, the call is dropped if the menu bar is destroyed first.
    validationScheduled_ = true;
    QTimer::singleShot(0, this, &MainMenu::validateAll);
}

} // namespace sorvel::app
