/*
 * Lists what an operation would destroy at its destination and asks for a yes or no. The
 * constructor turns each manifest entry into a row, with the static describe and symbolColor
 * supplying its wording and tint. Both buttons log the decision and pass it to finish_, true for
 * going ahead and false for cancelling. ManifestSheet::confirm presents the view, or answers true
 * itself when the manifest is empty.
 */
#include "Sorvel/Sheets/ManifestSheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/Sheets/SheetStyle.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

constexpr int viewWidth = 560;

// The one test behind a row's icon, wording and colour; an entry of any other kind is shown as an
// overwritten file.
bool isFolder(const core::DataLossEntry& entry)
{
    return entry.kind.kind == core::DataLossKind::Kind::replacedFolder;
}

QWidget* entryRow(const core::DataLossEntry& entry, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    const auto color = ManifestView::symbolColor(entry);
    auto* symbol = isFolder(entry)
                       ? SheetStyle::symbolLabel({"folder", "folder-symbolic"}, 20, QStringLiteral("▰"), color, row)
                       : SheetStyle::symbolLabel({"text-x-generic", "document-save"}, 20, QStringLiteral("▤"),
                                                 color, row);
    layout->addWidget(symbol);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* name = new QLabel(row);
    const auto text = QString::fromStdString(entry.location.name());
    // At most 560 - 200 = 360 pixels, so a long name leaves room for the icon and the size; the
    // row's tool tip has the full path.
    name->setText(name->fontMetrics().elidedText(text, Qt::ElideMiddle, viewWidth - 200));
    auto* detail = new QLabel(ManifestView::describe(entry), row);
    detail->setFont(SheetStyle::caption());
    SheetStyle::setTextColor(*detail, SheetStyle::secondaryText(*row));
    lines->addWidget(name);
    lines->addWidget(detail);
    layout->addLayout(lines, 1);
    auto* bytes = new QLabel(QString::fromStdString(Format::bytes(entry.bytes)), row);
    auto bytesFont = SheetStyle::caption();
    // The hint guides the choice of a substitute where no font family named monospace is found.
    bytesFont.setStyleHint(QFont::Monospace);
    bytesFont.setFamily(QStringLiteral("monospace"));
    bytes->setFont(bytesFont);
    SheetStyle::setTextColor(*bytes, SheetStyle::secondaryText(*row));
    layout->addWidget(bytes);
    row->setToolTip(QString::fromStdString(entry.location.path()));
    return row;
}

} // namespace

ManifestView::ManifestView(core::DataLossManifest manifest, std::function<void(bool)> finish, QWidget* parent)
    : QWidget(parent), manifest_(std::move(manifest)), finish_(std::move(finish))
{
    setFixedWidth(viewWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto header = SheetStyle::addSheetHeader(*column, {"dialog-warning", "dialog-warning-symbolic"},
                                             QStringLiteral("⚠"), SheetStyle::red(), SheetStyle::callout(), *this);
    header.headline->setText(L("This operation will destroy data at the destination"));
    header.detail->setText(QString::fromStdString(manifest_.localizedSummary()));

    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    int rowsHeight = 0;
    for (const auto& entry : manifest_.entries) {
        auto* item = new QListWidgetItem(list_);
        auto* row = entryRow(entry, list_);
        // A list item does not take its size from the widget placed on it, so without this hint
        // the two-line row would not get its height.
        item->setSizeHint(row->sizeHint());
        item->setToolTip(row->toolTip());
        // The wording and colour are also kept as item data, because what the user sees lives in
        // the row widget and not in the item.
        item->setData(Qt::UserRole, describe(entry));
        item->setData(Qt::UserRole + 1, symbolColor(entry));
        list_->setItemWidget(item, row);
        rowsHeight += row->sizeHint().height();
    }
    // As tall as the rows plus the frame's upper and lower edge, within the two limits: rows of
    // 120 pixels and a frame of 1 ask for 122. Beyond the maximum the list scrolls.
    list_->setFixedHeight(std::clamp(rowsHeight + 2 * list_->frameWidth(), minimumListHeight, maximumListHeight));
    column->addWidget(list_);

    auto* footer = new QHBoxLayout;
    auto* note = new QLabel(L("Replaced items are moved to the Trash when possible."), this);
    note->setFont(SheetStyle::caption());
    SheetStyle::setTextColor(*note, SheetStyle::secondaryText(*this));
    footer->addWidget(note);
    footer->addStretch();
    cancel_ = new QPushButton(L("Cancel"), this);
    // Escape needs this shortcut of its own, as the view is a plain widget and brings no key
    // handling for it.
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    continue_ = new QPushButton(L("Continue Anyway"), this);
    // Return must never confirm a loss: neither button is a default, not even the focused one.
    for (auto* button : {cancel_, continue_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        footer->addWidget(button);
    }
    connect(cancel_, &QPushButton::clicked, this, &ManifestView::cancel);
    connect(continue_, &QPushButton::clicked, this, &ManifestView::continueAnyway);
    column->addLayout(footer);
}

// The lost item count is read for a replaced folder only, and existingIsNewer only for the other
// entries.
QString ManifestView::describe(const core::DataLossEntry& entry)
{
    if (isFolder(entry)) {
        return L("Folder replaced — %d items lost", Count{entry.kind.lostItemCount});
    }
    return entry.kind.existingIsNewer ? L("Overwritten — the existing file is newer") : L("Overwritten");
}

// Red marks the graver losses, a replaced folder or a newer file; an ordinary overwrite gets the
// warning colour. The whole "or" is the condition, since it binds tighter than the conditional
// operator.
QColor ManifestView::symbolColor(const core::DataLossEntry& entry)
{
    return isFolder(entry) || entry.kind.existingIsNewer ? SheetStyle::red() : SheetStyle::warning();
}

void ManifestView::cancel()
{
    Log::info(LogCategory::fileOps, "Data-loss manifest rejected");
    finish_(false);
}

// Acceptance is logged as a notice with the bytes at stake, a rejection as a plain info line.
// Logging comes before finish_, so manifest_ is read while the view surely still exists.
void ManifestView::continueAnyway()
{
    Log::notice(LogCategory::fileOps, "Data-loss manifest accepted",
                LogParams{{"bytes", std::to_string(manifest_.totalBytes())}});
    finish_(true);
}

std::shared_ptr<SheetPresentation> ManifestSheet::confirm(const core::DataLossManifest& manifest, QWidget* window,
                                                          std::function<void(bool)> answer)
{
    // With nothing to lose there is nothing to ask. The callback runs inside this call and the
    // result is null, so a caller has to be ready for both.
    if (manifest.isEmpty()) {
        answer(true);
        return nullptr;
    }
    return SheetPresenter::present<bool>(
        window, std::nullopt, false,
        [manifest](std::function<void(bool)> finish) { return new ManifestView(manifest, std::move(finish)); },
        std::move(answer));
}

} // namespace sorvel::app
