/*
 * Builds a tab's tool bar and turns clicks, menu choices and filter keys into calls on the window
 * controller or on its active pane. The constructor adds the items group by group through one
 * helper, which also records them for lookup and for the menu that shows and hides them. The
 * active pane is asked for again at each action, so a switch of panes needs no new connections.
 * State flows back through refresh(), which the controller calls and which copies the pane's model
 * into the widgets. Menus with changing content are filled as they open.
 */
#include "Sorvel/Window/MainToolbar.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QWidgetAction>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/OperationViews/OperationsPanel.h"
#include "Sorvel/OperationViews/OperationsToolbarButton.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Pane/FileMenus.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/PaneContentHost.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "Sorvel/Window/MainWindowController.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

QIcon smallIcon(const FileLocation& location)
{
    return IconProvider::shared().icon(location);
}

// The enclosing menu's title of a folder: a server's root by the server's name.
QString enclosingTitle(const FileLocation& location)
{
    // This case must come before the plain root test below, which would match a server's root too.
    // The ID is read only once isRemote() holds, and a server that is no longer in the store falls
    // back to "/".
    if (location.path() == "/" && location.isRemote()) {
        auto server = AppStateStore::shared().server(*location.serverID());
        return server ? QString::fromStdString(server->name) : QStringLiteral("/");
    }
    if (location.path() == "/") {
        return L("Computer");
    }
    return QString::fromStdString(location.name());
}

} // namespace

MainToolbar::MainToolbar(MainWindowController& controller, QWidget* parent)
    : QToolBar(parent), controller_(controller)
{
    setObjectName(QStringLiteral("SorvelMainToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(18, 18));

    // The order of these calls is the order on the bar and in order_, which itemsMenu() follows.
    // The separator and the spacer do not go through add(), so they have no identifier and no
    // entry in that menu.
    addNavigationItems();
    addViewItems();

    // Takes the spare width, which pushes the items added after it to the far end of the bar.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    addCommandItems();
    addFilter();
}

// The sidebar's switch, back and forward, the enclosing folders.
void MainToolbar::addNavigationItems()
{
    auto* sidebar = new QAction(themed({"view-sidebar-left", "sidebar-show-symbolic", "view-sidebar-start-symbolic"}, QStyle::SP_FileDialogInfoView), L("Sidebar"), this);
    sidebar->setToolTip(L("Show or hide the sidebar"));
    connect(sidebar, &QAction::triggered, this, [this] { controller_.perform(Command::toggleSidebar, {}); });
    add(QStringLiteral("toggleSidebar"), L("Sidebar"), sidebar);
    addSeparator();

    auto* navigation = new QWidget(this);
    auto* navigationLayout = new QHBoxLayout(navigation);
    navigationLayout->setContentsMargins(0, 0, 0, 0);
    navigationLayout->setSpacing(2);
    back_ = menuButton(themed({"go-previous", "go-previous-symbolic"}, QStyle::SP_ArrowBack), L("Back"), QToolButton::DelayedPopup);
    forward_ = menuButton(themed({"go-next", "go-next-symbolic"}, QStyle::SP_ArrowForward), L("Forward"), QToolButton::DelayedPopup);
    for (auto [button, isBack] : {std::pair{back_, true}, std::pair{forward_, false}}) {
        button->setParent(navigation);
        navigationLayout->addWidget(button);
        // The flag is copied into a capture of its own because a structured binding cannot be
        // captured by name before C++20.
        connect(button, &QToolButton::clicked, this, [this, back = isBack] { navigate(back); });
        auto* menu = button->menu();
        // Filled at each opening, since the history changes with every step and differs from pane
        // to pane.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, back = isBack] { fillHistoryMenu(*menu, back); });
    }
    // Both buttons sit in one widget behind one action, so the items menu shows or hides them
    // together. The action takes ownership of the widget.
    auto* navigationItem = new QWidgetAction(this);
    navigationItem->setDefaultWidget(navigation);
    add(QStringLiteral("navigation"), L("Back/Forward"), navigationItem);

    auto* enclosing = menuButton(themed({"go-up", "go-up-symbolic"}, QStyle::SP_FileDialogToParent), L("Enclosing folders"), QToolButton::InstantPopup);
    enclosing->setAccessibleName(L("Enclosing Folders"));
    connect(enclosing->menu(), &QMenu::aboutToShow, this, [this, enclosing] { fillEnclosingMenu(*enclosing->menu()); });
    add(QStringLiteral("enclosing"), L("Enclosing Folders"), addWidget(enclosing));
}

// The view modes and the second pane.
void MainToolbar::addViewItems()
{
    auto* modes = new QActionGroup(this);
    // Having the group as parent puts both actions into it, and a group is exclusive by default:
    // checking one unchecks the other. Neither goes through add(); only the widget action that
    // holds both buttons gets an identifier.
    list_ = new QAction(themed({"view-list-details", "view-list-symbolic", "view-list"}, QStyle::SP_FileDialogDetailedView), L("List"), modes);
    thumbnails_ = new QAction(themed({"view-list-icons", "view-grid-symbolic", "view-app-grid-symbolic"}, QStyle::SP_FileDialogListView), L("Thumbnails"), modes);
    for (auto* mode : {list_, thumbnails_}) {
        mode->setCheckable(true);
        // The signal is triggered and not toggled: setChecked() does not emit it, so refresh() can
        // set the checks without sending a command back to the pane.
        connect(mode, &QAction::triggered, this, [this, mode] {
            const bool list = mode == list_;
            Log::info(LogCategory::ui, "Toolbar view mode", LogParams{{"mode", list ? "list" : "thumbnails"}});
            auto& pane = controller_.activePane();
            const auto command = list ? Command::showAsList : Command::showAsThumbnails;
            if (pane.respondsTo(command)) {
                pane.perform(command, {});
            }
        });
    }
    auto* viewMode = new QWidgetAction(this);
    auto* modeBox = new QWidget(this);
    auto* modeLayout = new QHBoxLayout(modeBox);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(0);
    for (auto* mode : {list_, thumbnails_}) {
        auto* button = new QToolButton(modeBox);
        button->setDefaultAction(mode);
        button->setAutoRaise(true);
        modeLayout->addWidget(button);
    }
    viewMode->setDefaultWidget(modeBox);
    add(QStringLiteral("viewMode"), L("View"), viewMode);

    dualPane_ = new QAction(themed({"view-split-left-right", "view-dual-symbolic", "view-dual"}, QStyle::SP_TitleBarNormalButton), L("Dual Pane"), this);
    dualPane_->setCheckable(true);
    // The click flips the check by itself. The controller then reaches refresh() through
    // updateChrome(), which sets the check and the tip from the real state of the second pane.
    connect(dualPane_, &QAction::triggered, this, [this] { controller_.toggleSecondPane(); });
    add(QStringLiteral("dualPane"), L("Dual Pane"), dualPane_);
}

// New folder, tags, connecting, the operations and the disk usage.
void MainToolbar::addCommandItems()
{
    auto* newFolder = new QAction(themed({"folder-new", "folder-new-symbolic"}, QStyle::SP_FileDialogNewFolder), L("New Folder"), this);
    connect(newFolder, &QAction::triggered, this, [this] {
        auto& pane = controller_.activePane();
        if (pane.respondsTo(Command::newFolder)) {
            pane.perform(Command::newFolder, {});
        }
    });
    add(QStringLiteral("newFolder"), L("New Folder"), newFolder);

    auto* tags = menuButton(themed({"tag", "tag-symbolic", "bookmark-new"}), L("Tags"), QToolButton::InstantPopup);
    connect(tags->menu(), &QMenu::aboutToShow, this, [this, tags] { fillTagsMenu(*tags->menu()); });
    add(QStringLiteral("tags"), L("Tags"), addWidget(tags));

    auto* connectItem = new QAction(themed({"network-server", "network-server-symbolic"}, QStyle::SP_DriveNetIcon), L("Connect"), this);
    connectItem->setToolTip(L("Connect to an SSH/SFTP server (Ctrl+K)"));
    connect(connectItem, &QAction::triggered, this, [this] { controller_.connectToServer(); });
    add(QStringLiteral("connect"), L("Connect"), connectItem);

    // The symbol, or a ring over the running operations' progress; a click opens the popover under it.
    auto* operationsButton = new OperationsToolbarButton(OperationCenter::shared(), this);
    auto* operations = new QWidgetAction(this);
    operations->setDefaultWidget(operationsButton);
    operations->setText(L("Operations"));
    operations->setToolTip(L("Running and recent operations"));
    // The button only passes its click on, so a click and a trigger of the action from elsewhere
    // take the same way to showOperations().
    connect(operationsButton, &QToolButton::clicked, operations, &QAction::trigger);
    connect(operations, &QAction::triggered, this, [this] { showOperations(); });
    add(QStringLiteral("operations"), L("Operations"), operations);

    auto* diskUsage = new QAction(themed({"drive-harddisk", "drive-harddisk-symbolic"}, QStyle::SP_DriveHDIcon), L("Disk Usage"), this);
    connect(diskUsage, &QAction::triggered, this, [this] { controller_.showDiskUsage(); });
    // The item starts hidden but is registered like the others, so the items menu lists it
    // unchecked and can show it.
    add(QStringLiteral("diskUsage"), L("Disk Usage"), diskUsage)->setVisible(false);
}

void MainToolbar::addFilter()
{
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(L("Filter"));
    filter_->setClearButtonEnabled(true);
    filter_->setMaximumWidth(220);
    filter_->setMinimumWidth(120);
    // Lets eventFilter() see the field's keys before the field does.
    filter_->installEventFilter(this);
    // Emitted for typing but not for setText(), so text that refresh() copies from the model is
    // not sent back to it.
    connect(filter_, &QLineEdit::textEdited, this,
            [this](const QString& text) { controller_.activePane().model().setFilterText(text); });
    // The clear button changes the text without an edit.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Only an empty text is passed on here. When refresh() empties the field, the model's
        // filter is already empty and merely receives the value it holds.
        if (text.isEmpty()) {
            controller_.activePane().model().setFilterText(text);
        }
    });
    add(QStringLiteral("search"), L("Filter"), addWidget(filter_));
}

OperationsPopover* MainToolbar::operationsPopover() const
{
    return popover_.data();
}

void MainToolbar::showOperations()
{
    Log::info(LogCategory::ui, "Operations popover opened");
    // The pointer turns null once the popover is destroyed, so only one that still exists is
    // closed. A second click replaces the popover instead of adding another.
    if (popover_) {
        popover_->close();
    }
    auto* anchor = item(QStringLiteral("operations"));
    auto* button = anchor != nullptr ? widgetForAction(anchor) : nullptr;
    popover_ = new OperationsPopover(OperationCenter::shared(), window());
    // The button can exist and yet be invisible, when the user has hidden the item or the bar has
    // no room for it. The window then serves as the anchor.
    if (button != nullptr && button->isVisible()) {
        popover_->showBelow(*button);
    } else {
        popover_->showBelow(*window());
    }
}

// Registers an action in the three records that item(), itemsMenu() and identifiers() read. They
// are filled together, so each identifier in order_ has an entry in both maps. An identifier must
// be used once: a second use would be listed twice in order_, with both entries leading to the
// later action.
QAction* MainToolbar::add(const QString& identifier, const QString& label, QAction* action)
{
    if (action->parent() == nullptr) {
        action->setParent(this);
    }
    // An action that addWidget() returned is on the bar already and needs only its records.
    if (!actions().contains(action)) {
        addAction(action);
    }
    action->setObjectName(identifier);
    // QAction reports its text as the tip when none was set, so a tip equal to the text counts as
    // none. The sidebar item keeps its longer tip this way.
    if (action->toolTip().isEmpty() || action->toolTip() == action->text()) {
        action->setToolTip(label);
    }
    items_[identifier] = action;
    labels_[identifier] = label;
    order_ << identifier;
    return action;
}

QToolButton* MainToolbar::menuButton(const QIcon& icon, const QString& tip, QToolButton::ToolButtonPopupMode mode)
{
    auto* button = new QToolButton(this);
    button->setIcon(icon);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setPopupMode(mode);
    // setMenu() does not take ownership, so the button is made the menu's parent. The menu starts
    // empty; the callers fill it on its aboutToShow signal.
    button->setMenu(new QMenu(button));
    return button;
}

QAction* MainToolbar::item(const QString& identifier) const
{
    auto found = items_.find(identifier);
    // An unknown identifier gives null, which showOperations() checks for.
    return found == items_.end() ? nullptr : found->second;
}

void MainToolbar::navigate(bool back)
{
    Log::info(LogCategory::ui, "Toolbar navigation", LogParams{{"direction", back ? "back" : "forward"}});
    auto& model = controller_.activePane().model();
    back ? model.goBack() : model.goForward();
}

void MainToolbar::fillHistoryMenu(QMenu& menu, bool back)
{
    menu.clear();
    const auto& model = controller_.activePane().model();
    const auto& stack = back ? model.backStack() : model.forwardStack();
    // The newest place is at the end of a stack, so step 1 reads the last element. With 25 places
    // and the limit of 20, steps 1 to 20 read indexes 24 down to 5, and the five oldest places are
    // left out.
    const int count = std::min<int>(historyLimit, static_cast<int>(stack.size()));
    for (int step = 1; step <= count; ++step) {
        const auto& location = stack[stack.size() - static_cast<std::size_t>(step)];
        auto* action = menu.addAction(smallIcon(location), QString::fromStdString(location.name()));
        action->setToolTip(QString::fromStdString(location.path()));
        action->setData(step);
        // jump() takes the direction from the sign: the third line of the Back menu gives -3, the
        // third of the Forward menu 3.
        const int steps = back ? -step : step;
        connect(action, &QAction::triggered, this, [this, steps] { jump(steps); });
    }
}

void MainToolbar::jump(int steps)
{
    auto& model = controller_.activePane().model();
    // Moves one place at a time and looks at the stack before each move, so a count beyond the
    // history does no harm: -5 with two places left goes back twice and then does nothing. Zero
    // does nothing at all.
    for (int step = 0; step < std::abs(steps); ++step) {
        if (steps < 0 && !model.backStack().empty()) {
            model.goBack();
        } else if (steps > 0 && !model.forwardStack().empty()) {
            model.goForward();
        }
    }
}

void MainToolbar::fillEnclosingMenu(QMenu& menu)
{
    menu.clear();
    const auto& location = controller_.activePane().model().location();
    std::vector<FileLocation> entries;
    // The applications view gets the local root as its one enclosing place.
    if (location.isApplications()) {
        entries.push_back(FileLocation::local("/"));
    } else {
        // The last entry of the ancestry is the location itself and is dropped; the rest is
        // reversed to put the nearest folder first. With an ancestry of /, /home and /home/docs,
        // the menu shows /home and then /.
        auto ancestry = location.ancestry();
        if (!ancestry.empty()) {
            ancestry.pop_back();
        }
        entries.assign(ancestry.rbegin(), ancestry.rend());
    }
    if (entries.empty()) {
        // A disabled line tells the user why there is nothing to choose, as at a root.
        menu.addAction(L("No enclosing folder"))->setEnabled(false);
        return;
    }
    for (const auto& entry : entries) {
        auto* action = menu.addAction(smallIcon(entry), enclosingTitle(entry));
        action->setToolTip(QString::fromStdString(entry.path()));
        // The entry is captured by value, because the list is gone by the time the action is
        // triggered.
        connect(action, &QAction::triggered, this, [this, entry] { goToEnclosing(entry); });
    }
}

void MainToolbar::goToEnclosing(const FileLocation& target)
{
    Log::info(LogCategory::navigation, "Enclosing folder (toolbar)", LogParams{{"to", target.path()}});
    auto& model = controller_.activePane().model();
    std::optional<FileLocation> select;
    // Finds the folder directly below the target on the way to the current location, so that it
    // can be selected on arrival. Going from /home/docs/old to /home, that is /home/docs, whose
    // parent is the target. Without a match nothing is handed over for selection. This must run
    // before navigate() changes the location.
    for (const auto& step : model.location().ancestry()) {
        if (step.parent() == target) {
            select = step;
            break;
        }
    }
    model.navigate(target, true, select, {});
}

void MainToolbar::fillTagsMenu(QMenu& menu)
{
    menu.clear();
    // Building this menu takes the concrete pane type, so any other kind of pane gets an empty
    // menu.
    auto* pane = dynamic_cast<PaneViewController*>(&controller_.activePane());
    if (pane == nullptr) {
        return;
    }
    auto built = FileMenus::tagsMenu(pane, *pane->model().selectedItems());
    for (auto* action : built->actions()) {
        built->removeAction(action);
        // clear() deletes only actions the menu owns, so with this parent the action goes at the
        // next opening instead of piling up.
        action->setParent(&menu);
        menu.addAction(action);
    }
    FileMenus::validate(menu, *pane);
}

void MainToolbar::refresh()
{
    const auto& model = controller_.activePane().model();
    back_->setEnabled(!model.backStack().empty());
    forward_->setEnabled(!model.forwardStack().empty());
    (model.viewMode() == ViewMode::thumbnails ? thumbnails_ : list_)->setChecked(true);
    // Written only when it differs. Each edit comes back here through the model's signal, and
    // setText() moves the cursor to the end, which would disturb typing in the middle of the text.
    if (filter_->text() != model.filterText()) {
        filter_->setText(model.filterText());
    }
    dualPane_->setChecked(controller_.secondPaneVisible());
    dualPane_->setToolTip(controller_.secondPaneVisible() ? L("Hide the second pane") : L("Show the second pane"));
}

void MainToolbar::focusFilter()
{
    filter_->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the next key typed replaces it.
    filter_->selectAll();
}

void MainToolbar::focusPane()
{
    if (auto* view = controller_.activePane().firstResponderView()) {
        view->setFocus(Qt::OtherFocusReason);
    }
}

bool MainToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps these keys from the field. Return, Enter and Down leave the filter as
    // it is and move to the pane; Escape empties it first.
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            focusPane();
            return true;
        case Qt::Key_Escape:
            filter_->clear();
            // clear() emits no change when the field is already empty, so the model is also
            // emptied directly.
            controller_.activePane().model().setFilterText(QString());
            focusPane();
            return true;
        default:
            break;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

std::unique_ptr<QMenu> MainToolbar::itemsMenu()
{
    auto menu = std::make_unique<QMenu>();
    for (const auto& identifier : order_) {
        auto* item = items_.at(identifier);
        auto* toggle = menu->addAction(labels_.at(identifier));
        toggle->setCheckable(true);
        toggle->setChecked(item->isVisible());
        // Connected after setChecked(), so setting the first state does not touch the item. The
        // item is the receiver, so the connection ends with it.
        connect(toggle, &QAction::toggled, item, &QAction::setVisible);
    }
    return menu;
}

void MainToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    auto menu = itemsMenu();
    // exec() returns only when the menu has closed, so the menu can be owned by this scope.
    menu->exec(event->globalPos());
}

} // namespace sorvel::app
