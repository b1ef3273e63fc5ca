// The pane view controller: its views, its reactions to the model and to the program's notifications,
// the content host's calls, and the sheets and windows of its commands.
#include "Sorvel/Pane/PaneViewController.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Sorvel/FileList/DateDisplay.h"
#include "Sorvel/FileList/FileListController.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/InfoWindow.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Pane/ApplicationChooser.h"
#include "Sorvel/Pane/BatchRenameSheet.h"
#include "Sorvel/Pane/BreadcrumbView.h"
#include "Sorvel/Pane/FileMenus.h"
#include "Sorvel/Pane/PaneProblemView.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Preview/PanePreview.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Thumbnails/ThumbnailController.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Above this many items to select, a folder change selects them only once the folder is listed again.
constexpr std::size_t largeSelection = PaneModel::backgroundSortThreshold;

// The error text of a failed listing: the error's own description.
QString describe(const std::exception_ptr& error)
{
    // Rethrowing is how an exception_ptr is read. The pointer must not be null, which emptyText
    // checks before it calls this.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return L("The folder cannot be read.");
    }
}

} // namespace

// Builds the header, the strip that marks the active pane, and a container whose single grid cell
// is shared by the current content, the empty text and the problem view. The order matters: the
// list and the thumbnails must exist before showContent picks one of them, and the commands before
// their signals are connected. The closing calls already reach the delegate, so it hears from this
// pane before the constructor has returned. The model and the delegate are held by reference and
// must outlive the pane.
PaneViewController::PaneViewController(PaneModel& model, PaneControllerDelegate& delegate, QWidget* parent)
    : QWidget(parent), model_(model), delegate_(delegate)
{
    header_ = new QWidget(this);
    header_->setFixedHeight(headerHeight);
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(QPalette::Window);
    remoteBadge_ = new QLabel(header_);
    remoteBadge_->setFixedWidth(14);
    remoteBadge_->setToolTip(L("Remote"));
    remoteBadge_->setAccessibleName(L("Remote"));
    breadcrumb_ = new BreadcrumbView(header_);
    breadcrumb_->onNavigate = [this](const FileLocation& location) {
        model_.navigate(location, true, std::nullopt, {});
    };
    breadcrumb_->titleProvider = [this](const FileLocation& location) {
        // The local root gets a name of its own, as its path is just a slash.
        return location.isLocal() && location.path() == "/" ? L("Computer") : title(location);
    };
    breadcrumb_->iconProvider = [](const FileLocation& location) {
        // The root of a server stands for the server itself and gets its icon; folders below it
        // get the usual ones.
        if (location.isRemote() && location.path() == "/") {
            return QIcon::fromTheme(QStringLiteral("network-server"));
        }
        return IconProvider::shared().icon(location);
    };
    spinner_ = new QProgressBar(header_);
    spinner_->setRange(0, 0); // busy
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(8, 3, 8, 3);
    headerLayout->setSpacing(4);
    headerLayout->addWidget(remoteBadge_);
    headerLayout->addWidget(breadcrumb_, 1);
    headerLayout->addSpacing(2);
    headerLayout->addWidget(spinner_);

    activeIndicator_ = new QWidget(this);
    activeIndicator_->setFixedHeight(activeMarkHeight);
    activeIndicator_->setAutoFillBackground(true);

    contentContainer_ = new QWidget(this);
    emptyLabel_ = new QLabel(contentContainer_);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    // The label lies over the content, so clicks have to pass through it to the view beneath.
    emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto emptyPalette = emptyLabel_->palette();
    auto faint = emptyPalette.color(QPalette::WindowText);
    faint.setAlphaF(0.45);
    emptyPalette.setColor(QPalette::WindowText, faint);
    emptyLabel_->setPalette(emptyPalette);
    problemView_ = new PaneProblemView(model_, contentContainer_);
    problemView_->setAutoFillBackground(true);
    problemView_->hide();
    // The container's resize events reach eventFilter this way, which refits the empty text.
    contentContainer_->installEventFilter(this);
    auto* contentLayout = new QGridLayout(contentContainer_);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(activeIndicator_);
    layout->addWidget(contentContainer_, 1);

    list_ = std::make_unique<FileListController>(model_, this);
    thumbnails_ = std::make_unique<ThumbnailController>(model_, this);
    // The preview gets a function instead of a pointer because the current content changes with
    // the view mode.
    preview_ = std::make_unique<PanePreview>(model_, [this] { return current_; });
    commands_ = std::make_unique<PaneFileCommands>(model_, *this);
    connectCommands();
    showContent(model_.viewMode());
    setActive(false);

    connect(&model_, &PaneModel::itemsChanged, this, &PaneViewController::itemsChanged);
    connect(&model_, &PaneModel::selectionChanged, this, &PaneViewController::selectionChanged);
    connect(&model_, &PaneModel::locationChanged, this, &PaneViewController::locationChanged);
    connect(&model_, &PaneModel::isLoadingChanged, this, &PaneViewController::updateLoading);
    connect(&model_, &PaneModel::loadProblemChanged, this, &PaneViewController::updateEmptyState);
    connect(&model_, &PaneModel::filterTextChanged, this, &PaneViewController::updateEmptyState);
    // This just leaves a mark. The scrolling waits for itemsChanged, when the filtered rows are in
    // the view.
    connect(&model_, &PaneModel::filterTextChanged, this, [this] { filterChanged_ = true; });
    connect(&model_, &PaneModel::tagFilterChanged, this, &PaneViewController::updateEmptyState);
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariant& object, const QVariantMap& information) {
                // A notification goes to every pane listening; directoriesChanged sorts out
                // whether it concerns this one.
                if (name == sorvelDirectoriesChanged) {
                    directoriesChanged(object, information);
                } else if (name == sorvelDisplayOptionsChanged && current_ != nullptr) {
                    current_->reloadItems();
                }
            });
    // The signals tell of later changes only, so the model's present state is applied by hand.
    // updateLoading brings the empty text and the problem view up to date as well.
    locationChanged();
    updateLoading();
}

PaneViewController::~PaneViewController()
{
    // The contents' widgets live in the container; end the contents first, while they still exist.
    preview_.reset();
    // This is a bare pointer into one of the two contents, so it is cleared before they go. The
    // checks for null elsewhere then hold during the teardown.
    current_ = nullptr;
    list_.reset();
    thumbnails_.reset();
}

void PaneViewController::setActive(bool active)
{
    active_ = active;
    auto palette = activeIndicator_->palette();
    // An inactive pane's strip turns transparent instead of hidden. It keeps its height, so the
    // content does not jump when the active pane changes.
    palette.setColor(QPalette::Window, active ? palette.color(QPalette::Highlight) : Qt::transparent);
    activeIndicator_->setPalette(palette);
}

QWidget* PaneViewController::firstResponderView()
{
    return current_ ? current_->firstResponderView() : nullptr;
}

void PaneViewController::beginRename(const FileLocation& location)
{
    if (current_ != nullptr) {
        current_->beginRename(location);
    }
}

// ---- Content

void PaneViewController::showContent(ViewMode mode)
{
    // Both branches are cast because the conditional operator needs one common type for the two
    // controllers.
    PaneContentView* target = mode == ViewMode::thumbnails ? static_cast<PaneContentView*>(thumbnails_.get())
                                                           : static_cast<PaneContentView*>(list_.get());
    // Asking for the mode already shown changes nothing, which spares a reload and the detaching
    // of a view in use.
    if (target == current_) {
        return;
    }
    auto* focused = QApplication::focusWidget();
    // Focus is noted before the old view is taken out, since a widget loses it on the way.
    bool hadFocus = current_ != nullptr && focused != nullptr && focused == current_->firstResponderView();
    if (current_ != nullptr) {
        // Detaching takes the view out of the container without deleting it, so it can come back
        // when the mode is switched again.
        current_->view()->setParent(nullptr);
    }
    current_ = target;
    auto* grid = static_cast<QGridLayout*>(contentContainer_->layout());
    grid->addWidget(current_->view(), 0, 0);
    current_->view()->show();
    // The label and the problem view go in the same cell as the content, centred over it instead
    // of filling it.
    grid->addWidget(emptyLabel_, 0, 0, Qt::AlignCenter);
    grid->addWidget(problemView_, 0, 0, Qt::AlignCenter);
    // The view just added is stacked above its siblings. Without raising them again, the text and
    // the problem would be hidden behind it.
    emptyLabel_->raise();
    problemView_->raise();
    // Coming back to a mode installs the filter again, which does no harm: Qt keeps one entry per
    // filter object and moves it to the front.
    current_->firstResponderView()->installEventFilter(this);
    // itemsChanged reloads the current content alone, so the one coming back may have missed
    // changes and has to catch up here.
    current_->reloadItems();
    if (hadFocus && window() != nullptr) {
        current_->firstResponderView()->setFocus();
    }
}

void PaneViewController::setViewMode(ViewMode mode)
{
    Log::info(LogCategory::ui, "View mode",
              LogParams{{"pane", std::to_string(model_.index())},
                        {"mode", mode == ViewMode::list ? "list" : "thumbnails"}});
    model_.setViewMode(mode);
    showContent(mode);
    // The delegate is told last, when the model and the view shown agree on the mode.
    delegate_.paneStateChanged(*this);
}

void PaneViewController::itemsChanged()
{
    if (current_ != nullptr) {
        current_->reloadItems();
        // The rows a filter removes can leave the view anywhere (the current row moves past the rows that
        // go, and the view follows it): the matches show from their first, or from the first selected.
        if (std::exchange(filterChanged_, false)) {
            // The mark was cleared as it was read, so one filter change scrolls once. Later
            // reloads under the same filter leave the scroll position to the view.
            const auto& selected = *model_.selectedItems();
            current_->scrollToItem(selected.empty() ? std::nullopt : std::optional(selected.front().location));
        }
    }
    updateEmptyState();
    delegate_.paneStateChanged(*this);
}

void PaneViewController::selectionChanged()
{
    if (current_ != nullptr) {
        // Here the selection goes from the model to the view. The preview is refreshed last, once
        // the view shows the same selection.
        current_->syncSelectionFromModel();
    }
    delegate_.paneStateChanged(*this);
    preview_->refresh();
}

void PaneViewController::locationChanged()
{
    const auto& location = model_.location();
    breadcrumb_->setLocation(location);
    // The badge's picture is drawn the first time a server's folder is shown: a local folder never needs it.
    if (location.isRemote() && remoteBadge_->pixmap().isNull()) {
        const auto name = QStringLiteral("network-server");
        const QIcon icon =
            QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : style()->standardIcon(QStyle::SP_DriveNetIcon);
        remoteBadge_->setPixmap(icon.pixmap(14, 14));
    }
    remoteBadge_->setVisible(location.isRemote());
    // The list is updated even while the thumbnails are on show, so its columns are right when it
    // comes back.
    list_->updateOriginColumnVisibility();
    delegate_.paneStateChanged(*this);
}

QString PaneViewController::headerText() const
{
    const auto& location = model_.location();
    if (location.isApplications()) {
        return title(location);
    }
    if (location.isRemote()) {
        // The server's name is what title gives for its root, so the location is first taken back
        // to the root. A server called Files at /data reads "Files:/data", and at its root just
        // "Files".
        auto root = title(location.withPath("/"));
        return location.path() == "/" ? root : root + QStringLiteral(":") + QString::fromStdString(location.path());
    }
    return QString::fromStdString(location.path());
}

void PaneViewController::updateLoading()
{
    spinner_->setVisible(model_.isLoading());
    updateEmptyState();
}

void PaneViewController::updateEmptyState()
{
    problemView_->setVisible(model_.loadProblem().has_value());
    // emptyText gives nothing while there is a problem, so the label and the problem view, which
    // share a cell, never show at once.
    emptyLabel_->setText(emptyText());
    emptyLabel_->setVisible(!emptyLabel_->text().isEmpty());
    fitEmptyLabel();
}

void PaneViewController::fitEmptyLabel()
{
    // The label may be as wide as the pane less a margin on each side.
    emptyLabel_->setMaximumWidth(std::max(0, contentContainer_->width() - 40));
}

QString PaneViewController::emptyText() const
{
    // The order of the tests is the order of importance: an explained problem has its own view, a
    // bare error is given as text, and just a finished listing without items can be called empty.
    if (model_.loadProblem()) {
        return {};
    }
    if (model_.loadError()) {
        return describe(model_.loadError());
    }
    // While loading, no items does not yet mean an empty folder, so nothing is claimed.
    if (model_.isLoading() || !model_.items().empty()) {
        return {};
    }
    // With a text or tag filter set, the folder itself may well hold items, so the wording speaks
    // of matches.
    if (!model_.filterText().isEmpty() || model_.tagFilter()) {
        return L("No matching items");
    }
    return L("Empty folder");
}

bool PaneViewController::emptyTextShown() const
{
    // isHidden reads the label's own state. isVisible would also be false whenever the window
    // around it is not shown.
    return !emptyLabel_->isHidden();
}

bool PaneViewController::problemShown() const
{
    return !problemView_->isHidden();
}

bool PaneViewController::remoteBadgeShown() const
{
    return !remoteBadge_->isHidden();
}

QStringList PaneViewController::selectedNames() const
{
    QStringList names;
    // The names are read from the list's table whichever content is on show.
    auto rows = list_->table()->selectionModel()->selectedRows(0);
    // A selection model promises no order, so the rows are sorted. Row numbers start again under
    // each parent, so they are compared among siblings only; otherwise the internal id decides.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.parent() == b.parent() ? a.row() < b.row() : a.internalId() < b.internalId();
    });
    for (const auto& row : rows) {
        names << row.data(Qt::DisplayRole).toString();
    }
    return names;
}

bool PaneViewController::loadingShown() const
{
    return !spinner_->isHidden();
}

void PaneViewController::directoriesChanged(const QVariant& object, const QVariantMap& information)
{
    // Gives nothing if the notification does not describe a change of folders, and the pane then
    // ignores it.
    auto change = DirectoriesChange::from(object, information);
    if (!change) {
        return;
    }
    // A pane reacts if the very folder it shows is among those changed; a change in a subfolder
    // alone does not count.
    if (std::find(change->folders.begin(), change->folders.end(), model_.location()) == change->folders.end()) {
        return;
    }
    // A local folder's watcher brings other changes in by itself; a server has no watcher.
    if (change->select->empty()) {
        if (model_.location().isRemote()) {
            model_.reload(true);
        }
        return;
    }
    // What a large copy made is selected once the new listing is in, rather than looked for now in
    // the listing it replaces.
    if (change->select->size() > largeSelection) {
        model_.selectAfterReload(std::move(change->select));
        return;
    }
    // The selection is handed over before the reload starts, so it is already set when the new
    // listing comes in.
    model_.select(std::move(change->select));
    model_.reload(true);
}

FileLocation PaneViewController::currentDirectory() const
{
    return commands_->currentDirectory();
}

QString PaneViewController::title(const FileLocation& location) const
{
    if (location.isApplications()) {
        return L("Applications");
    }
    // A server's root has no name in its path, so the name comes from the stored servers. If the
    // server is no longer among them, a slash stands in.
    if (location.isRemote() && location.path() == "/") {
        auto id = location.serverID();
        auto server = id ? AppStateStore::shared().server(*id) : std::nullopt;
        return server ? QString::fromStdString(server->name) : QStringLiteral("/");
    }
    return QString::fromStdString(location.name());
}

bool PaneViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The empty-state text wraps at the width it was last given: follow the pane as it is resized,
    // or a text set while the pane was still small stays broken onto several lines.
    if (watched == contentContainer_ && event->type() == QEvent::Resize) {
        fitEmptyLabel();
        // Returning false lets the container handle the resize itself as well.
        return false;
    }
    // An item view takes Ctrl+C for itself and puts the row's text on the clipboard; here Copy and
    // Paste are the menu's file commands, so the view must leave those keys to the menu.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) ||
            key->matches(QKeySequence::Cut)) {
            // An accepted override would tell Qt that the view wants the key, and no shortcut
            // would fire. Ignoring the event leaves the key to the menu, and returning true keeps
            // the view from seeing the event and accepting it.
            event->ignore();
            return true;
        }
    }
    // When the keys still reach the view (no menu bar took them), they mean the same here.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        for (auto [sequence, command] : {std::pair{QKeySequence::Copy, Command::copy},
                                         std::pair{QKeySequence::Paste, Command::paste}}) {
            if (key->matches(sequence)) {
                CommandState state;
                // The key goes through the same test as the menu entry, so a disabled Copy, say
                // with nothing selected, does nothing here either.
                validate(command, {}, state);
                if (state.enabled) {
                    perform(command, {});
                }
                // The key is used up even if the command is disabled. Otherwise the view would go
                // on to copy the row's text.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- The content host

void PaneViewController::activatePane()
{
    delegate_.paneDidBecomeActive(*this);
}

void PaneViewController::toggleQuickLook()
{
    preview_->toggle();
}

void PaneViewController::requestPaneSwitch()
{
    delegate_.paneRequestsSwitch(*this);
}

std::unique_ptr<QMenu> PaneViewController::contextMenu(const ItemView& items)
{
    return FileMenus::contextMenu(items, *this);
}

void PaneViewController::open(const std::vector<FileItem>& items)
{
    commands_->open(items);
}

void PaneViewController::openFromDoubleClick(const FileItem& item)
{
    // The item carries no trace of the mouse event, so the Ctrl key is read from the application
    // at this moment.
    commands_->openFromDoubleClick(item, (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0);
}

void PaneViewController::commitRename(const FileItem& item, const std::string& newName)
{
    commands_->commitRename(item, newName);
}

void PaneViewController::renameSelection()
{
    commands_->renameSelection();
}

void PaneViewController::handleDrop(const std::vector<FileLocation>& locations, const FileLocation& destination,
                                    bool copy)
{
    commands_->handleDrop(locations, destination, copy);
}

// ---- The commands

bool PaneViewController::respondsTo(Command command) const
{
    return commands_->respondsTo(command);
}

void PaneViewController::validate(Command command, const QVariant& argument, CommandState& state)
{
    commands_->validate(command, argument, state);
}

void PaneViewController::perform(Command command, const QVariant& argument)
{
    // Menu, keys and the origin box all end up here, and the commands object does the work. Its
    // requests for windows come back through the signals wired in connectCommands.
    commands_->perform(command, argument);
}

UndoChain& PaneViewController::undoChain()
{
    return delegate_.undoChain();
}

QObject* PaneViewController::questionWindow()
{
    return delegate_.dialogParent();
}

std::optional<FileLocation> PaneViewController::otherPaneFolder()
{
    // The delegate may have no other pane, or one of another class; the cast gives null for both
    // and no folder is named. hasOtherPane, in contrast, counts a pane of whatever class.
    auto* other = dynamic_cast<PaneViewController*>(delegate_.otherPane(*this));
    return other != nullptr ? std::optional(other->currentDirectory()) : std::nullopt;
}

bool PaneViewController::hasOtherPane()
{
    return delegate_.otherPane(*this) != nullptr;
}

bool PaneViewController::openInNewTab(const FileLocation& location)
{
    return delegate_.openInNewTab(location);
}

void PaneViewController::chooseApplication(const QString& title, std::function<void(std::optional<std::string>)> answer)
{
    // The chooser returns its result directly, so the answer is called before this method returns.
    // A caller must be ready for that.
    answer(ApplicationChooser::choose(delegate_.dialogParent(), title));
}

void PaneViewController::askBatchRename(std::vector<FileItem> items, std::set<std::string> existing,
                                        core::BatchRename::NameRules rules,
                                        std::function<void(std::optional<std::vector<std::string>>)> answer)
{
    // As with the application chooser, the answer comes before this returns; the items and names
    // are moved into the sheet.
    answer(BatchRenameSheet::ask(std::move(items), std::move(existing), rules, delegate_.dialogParent()));
}

void PaneViewController::askFolderPath(const FileLocation& from, std::function<void(QString typed)> answer)
{
    auto* dialog = new QInputDialog(delegate_.dialogParent());
    // The dialog has a parent that would otherwise keep it for its own lifetime, so it deletes
    // itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(L("Go to Folder"));
    dialog->setLabelText(from.isRemote() ? L("Path on the server:") : L("Enter a path (~ is your home folder):"));
    dialog->setOkButtonText(L("Go"));
    dialog->setCancelButtonText(L("Cancel"));
    dialog->setTextValue(QString::fromStdString(from.path()));
    dialog->resize(420, dialog->sizeHint().height());
    // The signal comes when a text is accepted. After Cancel the answer is not called at all, so a
    // caller must not wait for it.
    QObject::connect(dialog, &QInputDialog::textValueSelected, dialog,
                     [answer = std::move(answer)](const QString& text) { answer(text); });
    // open() returns at once and the answer follows later, unlike the two questions above.
    dialog->open();
}

void PaneViewController::connectCommands()
{
    // One window is asked for per item, so ten selected items mean ten calls.
    connect(commands_.get(), &PaneFileCommands::infoRequested, this, [](const std::vector<FileItem>& items) {
        for (const auto& item : items) {
            InfoWindowController::show(item);
        }
    });
    connect(commands_.get(), &PaneFileCommands::folderInfoRequested, this,
            [this](const FileLocation& folder) { InfoWindowController::show(folder, this); });
    connect(commands_.get(), &PaneFileCommands::originRequested, this, &PaneViewController::showOrigin);
    connect(commands_.get(), &PaneFileCommands::noticeRequested, this,
            [](const QString& title, const QString& message) { ErrorCenter::shared().notice(title, message, {}); });
}

void PaneViewController::showOrigin(const FileItem& item)
{
    // The item must have an origin, as this is read without a test. The menu table enables the
    // command just for a single item that has one.
    const auto& origin = *item.origin;
    QString text;
    for (const auto& from : origin.whereFroms) {
        // The line break goes before each source but the first, so two sources give two lines with
        // no blank one at the end.
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(from);
    }
    if (text.isEmpty()) {
        text = L("No download source recorded.");
    }
    if (origin.quarantineRaw) {
        // A quarantine without a recorded agent shows a question mark; the date follows after a
        // dash if there is one.
        text += QStringLiteral("\n\n") + L("Quarantined by %@", origin.quarantineAgent.value_or("?"));
        if (origin.quarantineDate) {
            text += QStringLiteral(" \u2014 ") + DateDisplay::format(*origin.quarantineDate);
        }
    }
    auto* alert = new QMessageBox(QMessageBox::Information, L("Origin of “%@”", item.name), L("Origin of “%@”", item.name),
                                  QMessageBox::NoButton, delegate_.dialogParent());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(text);
    alert->addButton(L("OK"), QMessageBox::AcceptRole);
    // Stays null without a quarantine, and the handler below tests for that before it compares
    // buttons.
    QAbstractButton* remove = nullptr;
    if (origin.quarantineRaw) {
        remove = alert->addButton(L("Remove Quarantine"), QMessageBox::ActionRole);
    }
    // The box belongs to the dialog parent and not to the pane, so it can outlive the pane. The
    // handler then has nothing to act on.
    QPointer<PaneViewController> self(this);
    connect(alert, &QMessageBox::buttonClicked, this, [self, remove](QAbstractButton* clicked) {
        if (self && remove != nullptr && clicked == remove) {
            self->perform(Command::removeQuarantine, {});
        }
    });
    alert->open();
}

PaneFactory defaultPaneFactory()
{
    // Each call makes a new pane that the caller owns. The pane keeps references to both
    // arguments, so they have to live longer than it does.
    return [](PaneModel& model, PaneControllerDelegate& delegate) -> std::unique_ptr<WindowPane> {
        return std::make_unique<PaneViewController>(model, delegate);
    };
}

} // namespace sorvel::app
