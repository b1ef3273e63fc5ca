/*
 * Draws one pane as a list of rows and keeps it in step with a PaneModel it holds by reference.
 * Model signals rebuild the rows, the path label or the problem text, while activating a row or
 * performing a command calls back into the model, whose signals then bring the new listing.
 * Selection travels both ways, and syncingSelection_ keeps a change made on one side from echoing
 * to the other. Focus, mouse presses and Tab are caught by an event filter on the list and
 * reported to the delegate, which decides what being active or switching means.
 */
#include "Sorvel/Window/PanePlaceholder.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Window/PaneCommands.h"
#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

namespace {

// Each row carries its FileLocation under this role, so rows are matched to model items by
// location and not by their text, which varies with the extensions setting.
constexpr int locationRole = Qt::UserRole + 1;

// Finds the one selected item that can be entered. Null when nothing is selected, when a second
// item is selected, or when a selected item is not navigable: one folder and one file selected
// give null in either order. The pointer refers into model.items(), so it must not be kept across
// a change of the listing.
const FileItem* selectedNavigable(const PaneModel& model)
{
    const FileItem* found = nullptr;
    for (const auto& item : model.items()) {
        if (model.selection().contains(item.location)) {
            if (found != nullptr || !item.isNavigable()) {
                return nullptr;
            }
            found = &item;
        }
    }
    return found;
}

} // namespace

PanePlaceholder::PanePlaceholder(PaneModel& model, PaneControllerDelegate& delegate)
    : model_(model), delegate_(delegate)
{
    indicator_ = new QWidget(this);
    indicator_->setFixedHeight(2);
    indicator_->setAutoFillBackground(true);
    path_ = new QLabel(this);
    path_->setContentsMargins(8, 4, 8, 4);
    // Ignoring the label's own width lets the pane become narrower than a long path.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->installEventFilter(this);
    // The viewport needs the filter too: mouse presses over the rows arrive there, while key and
    // focus events arrive at the list itself.
    list_->viewport()->installEventFilter(this);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setAlignment(Qt::AlignCenter);
    problem_->setContentsMargins(24, 24, 24, 24);
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(indicator_);
    layout->addWidget(path_);
    content_ = new QStackedLayout;
    content_->addWidget(list_);
    content_->addWidget(problem_);
    layout->addLayout(content_, 1);
    // Focus given to the pane lands on the list, whose key events the filter handles.
    setFocusProxy(list_);
    // Sets the strip's colour for the first time; with auto-fill on it would otherwise show the
    // default window colour.
    setActive(false);

    connect(&model_, &PaneModel::itemsChanged, this, &PanePlaceholder::reloadRows);
    connect(&model_, &PaneModel::selectionChanged, this, &PanePlaceholder::syncSelectionFromModel);
    connect(&model_, &PaneModel::locationChanged, this,
            [this] { path_->setText(QString::fromStdString(model_.location().path())); });
    connect(&model_, &PaneModel::loadProblemChanged, this, &PanePlaceholder::showProblem);
    connect(list_, &QListWidget::itemSelectionChanged, this, &PanePlaceholder::syncSelectionToModel);
    connect(list_, &QListWidget::itemActivated, this, &PanePlaceholder::enter);
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, [this](const QString& name) {
        // Names are built from the extensions setting when the rows are made, so a changed setting
        // needs new rows.
        if (name == sorvelDisplayOptionsChanged) {
            reloadRows();
        }
    });
    // The signals report later changes only, so what the model already holds is shown by hand
    // once.
    path_->setText(QString::fromStdString(model_.location().path()));
    reloadRows();
    showProblem();
}

void PanePlaceholder::setActive(bool active)
{
    active_ = active;
    QPalette palette = indicator_->palette();
    // Only the Window role is overwritten, so Highlight can still be read from this same palette
    // on the next call.
    palette.setColor(QPalette::Window, active ? palette.color(QPalette::Highlight) : Qt::transparent);
    indicator_->setPalette(palette);
}

QWidget* PanePlaceholder::firstResponderView()
{
    return list_;
}

void PanePlaceholder::beginRename(const FileLocation& location)
{
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->data(locationRole).value<FileLocation>() == location) {
            list_->scrollToItem(list_->item(row));
        }
    }
}

// The two opening commands are handled here and the others by PaneCommands. validate() and
// perform() must divide them the same way.
bool PanePlaceholder::respondsTo(Command command) const
{
    return PaneCommands::respondsTo(command) || command == Command::openSelection ||
           command == Command::openInNewTab;
}

void PanePlaceholder::validate(Command command, const QVariant&, CommandState& state)
{
    if (command == Command::openSelection || command == Command::openInNewTab) {
        // perform() asks the same helper, so the command is enabled exactly when it would have
        // something to open.
        state.enabled = selectedNavigable(model_) != nullptr;
        return;
    }
    PaneCommands::validate(model_, command, state);
}

void PanePlaceholder::perform(Command command, const QVariant&)
{
    if (command == Command::openSelection || command == Command::openInNewTab) {
        if (const auto* item = selectedNavigable(model_)) {
            // A copy, because navigating may replace the items that `item` points into.
            auto location = item->location;
            if (command == Command::openInNewTab) {
                delegate_.openInNewTab(location);
            } else {
                model_.navigate(location, true, std::nullopt, {});
            }
        }
        return;
    }
    PaneCommands::perform(model_, command, delegate_.dialogParent());
}

QStringList PanePlaceholder::rowNames() const
{
    QStringList names;
    for (int row = 0; row < list_->count(); ++row) {
        names << list_->item(row)->text();
    }
    return names;
}

QStringList PanePlaceholder::selectedNames() const
{
    QStringList names;
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->isSelected()) {
            names << list_->item(row)->text();
        }
    }
    return names;
}

bool PanePlaceholder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
        // The event is not consumed: the press that activates the pane also goes on to select a
        // row.
        delegate_.paneDidBecomeActive(*this);
        break;
    case QEvent::KeyPress: {
        if (watched != list_) {
            break;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys can arrive with the keypad flag, for instance Alt+Up as Alt|Keypad; without
        // it the comparisons below see plain Alt.
        auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
            delegate_.paneRequestsSwitch(*this);
            // Consuming Tab keeps Qt from moving the focus to the next widget as well.
            return true;
        }
        if ((key->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) ||
            (key->key() == Qt::Key_Up && modifiers == Qt::AltModifier)) {
            model_.goUp();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PanePlaceholder::reloadRows()
{
    bool showExtensions = SettingsStore::standard().boolValue(SettingsKey::showExtensions);
    // While the rows are torn down and rebuilt, selection signals from the list must not overwrite
    // the model's selection, which is restored from the model afterwards.
    syncingSelection_ = true;
    list_->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const auto& item : model_.items()) {
        // Passing the list as parent appends the row and hands its ownership to the list.
        auto* row = new QListWidgetItem(item.isNavigable() ? folderIcon : fileIcon,
                                        QString::fromStdString(item.displayName(showExtensions)), list_);
        row->setData(locationRole, QVariant::fromValue(item.location));
    }
    // Has to be cleared before the next call, which returns at once while the flag is set.
    syncingSelection_ = false;
    syncSelectionFromModel();
}

void PanePlaceholder::syncSelectionFromModel()
{
    if (syncingSelection_) {
        return; // the list's own change coming back: its rows already show it
    }
    syncingSelection_ = true;
    QListWidgetItem* first = nullptr;
    for (int row = 0; row < list_->count(); ++row) {
        auto* entry = list_->item(row);
        bool selected = model_.selection().contains(entry->data(locationRole).value<FileLocation>());
        entry->setSelected(selected);
        if (selected && first == nullptr) {
            first = entry;
        }
    }
    if (first != nullptr) {
        // NoUpdate moves the keyboard's current row without touching the selection; the default
        // would reduce several selected rows to this one.
        list_->setCurrentItem(first, QItemSelectionModel::NoUpdate);
        list_->scrollToItem(first);
    }
    syncingSelection_ = false;
}

// Builds the whole selection anew from the selected rows and hands it to the model; does nothing
// when the change came from the model or a rebuild.
void PanePlaceholder::syncSelectionToModel()
{
    if (syncingSelection_) {
        return;
    }
    LocationSet selection;
    for (auto* entry : list_->selectedItems()) {
        selection.insert(entry->data(locationRole).value<FileLocation>());
    }
    syncingSelection_ = true;
    model_.setSelection(std::move(selection));
    syncingSelection_ = false;
}

// Swaps the list for the problem text, or back once the model has no problem. The list stays
// filled meanwhile.
void PanePlaceholder::showProblem()
{
    const auto& problem = model_.loadProblem();
    if (!problem) {
        content_->setCurrentWidget(list_);
        return;
    }
    const auto& shown = problem->shown();
    // The label reads this as HTML, so a title such as "a<b" must be escaped to show literally.
    // Both values go into one arg() call, which leaves a "%2" inside the title untouched.
    problem_->setText(QStringLiteral("<b>%1</b><br><br>%2")
                          .arg(QString::fromStdString(shown.title).toHtmlEscaped(),
                               QString::fromStdString(shown.explanation).toHtmlEscaped()));
    content_->setCurrentWidget(problem_);
}

// A row stores just its location, so the model's item is looked up again to learn whether it can
// be entered. A file, or a location no longer listed, does nothing.
void PanePlaceholder::enter(QListWidgetItem* row)
{
    auto location = row->data(locationRole).value<FileLocation>();
    for (const auto& item : model_.items()) {
        if (item.location == location && item.isNavigable()) {
            model_.navigate(location, true, std::nullopt, {});
            // Leaves the loop at once, since navigating may have changed the items it runs over.
            return;
        }
    }
}

PaneFactory defaultPaneFactory()
{
    // The pane keeps references to both arguments, so the model and the delegate must outlive it.
    return [](PaneModel& model, PaneControllerDelegate& delegate) -> std::unique_ptr<WindowPane> {
        return std::make_unique<PanePlaceholder>(model, delegate);
    };
}

} // namespace sorvel::app
