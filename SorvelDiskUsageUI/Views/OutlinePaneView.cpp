/*
 * Connects the column titles, the list and the footer to one DiskUsageViewModel. A gesture calls
 * the model, and the model's signals then bring the widgets up to date. Because the model also
 * sets the selection and the folding switch, both have a guard that keeps such an update from
 * being sent back as a gesture. The header takes its column widths from the constants that the
 * line delegate uses, and the list relies on pixel scrolling and equal row heights to find a row.
 */
#include "SorvelDiskUsageUI/Views/OutlinePaneView.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include "SorvelBase/Format/Format.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/OutlineLine.h"
#include "SorvelDiskUsageUI/Views/OutlineRowModel.h"
#include "SorvelDiskUsageUI/Views/SymbolIcons.h"

namespace sorvel::diskusage {

namespace {

using DiskUsageStyle::text;

QString t(std::string_view key)
{
    return text(DiskUsageUILocalization::string(key));
}

} // namespace

// ---- Sort buttons

SortButton::SortButton(const QString& title, Qt::Alignment alignment, QWidget* parent)
    : QAbstractButton(parent), alignment_(alignment)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(DiskUsageStyle::text(DiskUsageUILocalization::format("a11y.sortBy", {title.toStdString()})));
}

void SortButton::setSortState(bool active, bool ascending)
{
    // refreshHeader calls this for its three buttons at each change of the sort or the diff; a
    // button whose state is the same is not repainted. An inactive button still holds the
    // direction of the active column.
    if (active == active_ && ascending == ascending_) {
        return;
    }
    active_ = active;
    ascending_ = ascending;
    setAccessibleDescription(active ? QStringLiteral("selected") : QString());
    update();
}

QSize SortButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 14, fontMetrics().height() + 2};
}

void SortButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = active_ ? DiskUsageStyle::primary(palette()) : DiskUsageStyle::secondary(palette());
    painter.setPen(color);
    const int chevron = active_ ? 12 : 0;
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - chevron));
    const int textWidth = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(shown)));
    // A right-aligned title makes room for its chevron: 30 wide in a button of 72 it starts at 42,
    // and at 30 once active, with the chevron from 62 to 72.
    const int x = (alignment_ & Qt::AlignRight) ? std::max(0, width() - textWidth - chevron) : 0;
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (active_) {
        painter.drawPixmap(x + textWidth + 2, height() / 2 - 5,
                           SymbolIcons::tinted(ascending_ ? "chevron.up" : "chevron.down", color, 10,
                                               devicePixelRatioF()));
    }
}

// ---- The list

OutlineListView::OutlineListView(DiskUsageViewModel& model, QWidget* parent)
    : QTreeView(parent), model_(model), rows_(new OutlineRowModel(model, this)),
      scrolling_(new QPropertyAnimation(verticalScrollBar(), "value", this))
{
    setModel(rows_);
    setItemDelegate(new OutlineRowDelegate(model_, this));
    setHeaderHidden(true);
    // The row model is flat and the delegate draws the indentation and the triangle itself, so the
    // tree's own are off; an indentation here would shift the rectangles that painting and hit
    // tests share.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Scroll bar values are pixels in this mode, as the target in scrollToRow is; by item they
    // would count rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAccessibleName(t("column.name"));
    scrolling_->setDuration(250);
    scrolling_->setEasingCurve(QEasingCurve::InOutQuad);

    connect(&model_, &DiskUsageViewModel::selectionChanged, this, &OutlineListView::showModelSelection);
    // Connected after setModel, so it runs after the view's own reset, which drops the selection
    // without a signal; the model's selection is then put back on the new rows.
    connect(rows_, &QAbstractItemModel::modelReset, this, &OutlineListView::showModelSelection);
    connect(&model_, &DiskUsageViewModel::scrollRequestChanged, this, [this] {
        if (model_.scrollRequest()) {
            scrollToRow(model_.scrollRequest()->row, true);
        }
    });
}

void OutlineListView::showModelSelection()
{
    // Setting the selection calls selectionChanged at once, and the flag keeps it from passing the
    // model's own choice back as a gesture.
    applyingModelSelection_ = true;
    const QModelIndex index = model_.selection() ? rows_->indexOf(*model_.selection()) : QModelIndex();
    if (index.isValid()) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        // A chosen row that is not in the list at the moment is unselected in the view alone. The
        // model is not told, so a later reset can show its choice again.
        selectionModel()->clearSelection();
    }
    applyingModelSelection_ = false;
}

void OutlineListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (applyingModelSelection_) {
        return;
    }
    const auto chosen = selectionModel()->selectedRows();
    const auto row = chosen.isEmpty() ? std::nullopt : rows_->row(chosen.front());
    model_.select(row ? std::optional<RowID>(row->id) : std::nullopt);
}

void OutlineListView::scrollToRow(RowID id, bool animated)
{
    const QModelIndex index = rows_->indexOf(id);
    if (!index.isValid()) {
        return;
    }
    const int height = std::max(1, sizeHintForRow(0));
    // The row's top is placed half of the free height below the viewport's top. With rows of 22 in
    // a viewport of 440, row 50 gives 1100 - 209 = 891; row 3 gives 66 - 209, which is held at 0,
    // and rows near the end stop at the bar's maximum.
    const int target = std::clamp(index.row() * height - (viewport()->height() - height) / 2, 0,
                                  verticalScrollBar()->maximum());
    // A running animation would go on writing its own values over the new target.
    scrolling_->stop();
    if (!animated || !isVisible()) {
        verticalScrollBar()->setValue(target);
        return;
    }
    scrolling_->setStartValue(verticalScrollBar()->value());
    scrolling_->setEndValue(target);
    scrolling_->start();
}

void OutlineListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (const auto row = rows_->row(index); row && row->isExpandable &&
                                                   event->button() == Qt::LeftButton) {
        // The cells are computed as the delegate does, with the change column counted in when
        // there is a diff. A hit on the triangle returns before the base class sees the press, so
        // it opens or closes the row without selecting it.
        const auto cells = OutlineLine::cells(visualRect(index), row->depth, model_.diff() != nullptr);
        if (cells.disclosure.contains(event->position().toPoint())) {
            model_.toggleExpanded(row->id);
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void OutlineListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click toggles the row wherever it lands, and the base class is left out. Two quick
    // clicks on the triangle toggle twice: the first by the press, the second here.
    const auto row = rows_->row(indexAt(event->position().toPoint()));
    if (row && row->isExpandable && event->button() == Qt::LeftButton) {
        model_.toggleExpanded(row->id);
    }
    event->accept();
}

QMenu* OutlineListView::makeMenu(const OutlineRow& row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The actions run after this call has returned, when the reference to the row may be gone, so
    // they hold copies of the id and the model's address.
    const RowID id = row.id;
    const bool hasPath = model_.path(id).has_value();
    DiskUsageViewModel* model = &model_;
    auto add = [&](const char* key, auto action) {
        QAction* item = menu->addAction(t(key));
        item->setEnabled(hasPath);
        connect(item, &QAction::triggered, menu, [model, id, action] { (model->*action)(id); });
    };
    add("menu.reveal", &DiskUsageViewModel::reveal);
    add("menu.openInPane", &DiskUsageViewModel::openInPane);
    add("menu.copyPath", &DiskUsageViewModel::copyPath);
    if (row.isExpandable) {
        menu->addSeparator();
        QAction* toggle = menu->addAction(t(row.isExpanded ? "a11y.collapse" : "a11y.expand"));
        connect(toggle, &QAction::triggered, menu, [model, id] { model->toggleExpanded(id); });
    }
    return menu;
}

void OutlineListView::contextMenuEvent(QContextMenuEvent* event)
{
    const auto row = rows_->row(indexAt(event->pos()));
    if (!row) {
        return;
    }
    QMenu* menu = makeMenu(*row, this);
    // popup() returns at once, so the menu deletes itself when it closes; otherwise each right
    // click would leave one behind until the list goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- The pane

OutlinePaneView::OutlinePaneView(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), name_(new SortButton(t("column.name"), Qt::AlignLeft, this)),
      size_(new SortButton(t("column.size"), Qt::AlignRight, this)), percent_(new QLabel(t("column.percent"), this)),
      delta_(new SortButton(t("column.delta"), Qt::AlignRight, this)), list_(new OutlineListView(model, this)),
      folding_(new QCheckBox(t("noise.toggle"), this)), count_(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    // The right margin of 12 equals a line's trailing inset, and the spacing and fixed widths
    // below are those of OutlineLine::cells, so the titles of size, share and change stand over
    // their cells. Changing one side alone would move them apart.
    headerLayout->setContentsMargins(12, 5, 12, 5);
    headerLayout->setSpacing(OutlineLine::cellSpacing);
    const QFont caption = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption, QFont::Medium);
    for (QWidget* cell : std::initializer_list<QWidget*>{name_, size_, percent_, delta_}) {
        cell->setFont(caption);
    }
    size_->setFixedWidth(OutlineLine::sizeWidth);
    percent_->setFixedWidth(OutlineLine::shareWidth);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette secondary = percent_->palette();
    secondary.setColor(QPalette::WindowText, DiskUsageStyle::secondary(palette()));
    percent_->setPalette(secondary);
    delta_->setFixedWidth(OutlineLine::deltaWidth);
    headerLayout->addWidget(name_, 1);
    headerLayout->addWidget(size_);
    headerLayout->addWidget(percent_);
    headerLayout->addWidget(delta_);
    layout->addWidget(header);
    layout->addWidget(DiskUsageStyle::divider(this));
    layout->addWidget(list_, 1);
    layout->addWidget(DiskUsageStyle::divider(this));

    auto* footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(12, 5, 12, 5);
    const QFont footerFont = DiskUsageStyle::font(font(), DiskUsageStyle::TextStyle::caption);
    folding_->setFont(footerFont);
    folding_->setToolTip(t("noise.help"));
    count_->setFont(DiskUsageStyle::monospacedDigits(footerFont));
    count_->setPalette(secondary);
    footerLayout->addWidget(folding_);
    footerLayout->addStretch(1);
    footerLayout->addWidget(count_);
    layout->addWidget(footer);

    connect(name_, &QAbstractButton::clicked, this, [this] { model_.setSort(OutlineSortKey::name); });
    connect(size_, &QAbstractButton::clicked, this, [this] { model_.setSort(OutlineSortKey::size); });
    connect(delta_, &QAbstractButton::clicked, this, [this] { model_.setSort(OutlineSortKey::delta); });
    connect(folding_, &QCheckBox::toggled, this, [this](bool on) { model_.setNoiseFoldingEnabled(on); });
    connect(&model_, &DiskUsageViewModel::sortChanged, this, &OutlinePaneView::refreshHeader);
    connect(&model_, &DiskUsageViewModel::diffChanged, this, &OutlinePaneView::refreshHeader);
    connect(&model_, &DiskUsageViewModel::rowsChanged, this, &OutlinePaneView::refreshFooter);
    connect(&model_, &DiskUsageViewModel::noiseFoldingChanged, this, &OutlinePaneView::refreshFooter);
    refreshHeader();
    refreshFooter();
}

SortButton* OutlinePaneView::sortButton(OutlineSortKey key) const
{
    switch (key) {
    case OutlineSortKey::name:
        return name_;
    case OutlineSortKey::size:
        return size_;
    case OutlineSortKey::delta:
        return delta_;
    // This key has no column and so no button; callers must expect null for it.
    case OutlineSortKey::items:
        break;
    }
    return nullptr;
}

void OutlinePaneView::refreshHeader()
{
    for (OutlineSortKey key : {OutlineSortKey::name, OutlineSortKey::size, OutlineSortKey::delta}) {
        sortButton(key)->setSortState(model_.sortKey() == key, model_.sortAscending());
    }
    // A hidden title gives up its width in the layout, just as the cells leave out the change
    // without a diff, so the titles of size and share move right along with their cells.
    delta_->setVisible(model_.diff() != nullptr);
    // The delegate asks for the diff while painting, so the rows have to be drawn again when it
    // comes or goes.
    list_->viewport()->update();
}

void OutlinePaneView::refreshFooter()
{
    // A changed setChecked would emit toggled and call setNoiseFoldingEnabled again; the blocker
    // stops this until the function returns.
    QSignalBlocker block(folding_);
    folding_->setChecked(model_.noiseFoldingEnabled());
    count_->setText(text(DiskUsageUILocalization::formatCounted(
        "outline.rowCount", {Count{static_cast<std::int64_t>(model_.rows().size())}})));
}

} // namespace sorvel::diskusage
