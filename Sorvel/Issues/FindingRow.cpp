/*
 * Builds the row of one finding: an icon, and beside it a column with the title, the detail, an
 * optional suggestion and perhaps a fix button. All of it is made once in the constructor, and
 * nothing is updated later. Each text is recorded as its label is added, so shownTexts matches the
 * labels in content and order. A click only hands the fix to the callback; the row carries out
 * nothing itself.
 */
#include "Sorvel/Issues/FindingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/Issues/IssueStyle.h"
#include "SorvelCore/Diagnostics/DiagnosticReport.h"

namespace sorvel::app {

namespace {

Banner::Kind kindOf(core::DiagnosticSeverity severity)
{
    // Without a default, a compiler can warn about a severity that is not handled; a value outside
    // the list ends as info.
    switch (severity) {
    case core::DiagnosticSeverity::blocking:
        return Banner::Kind::error;
    case core::DiagnosticSeverity::warning:
        return Banner::Kind::warning;
    case core::DiagnosticSeverity::info:
        break;
    }
    return Banner::Kind::info;
}

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text keeps a file name such as "<b>x</b>" literal; QLabel's default would guess and
    // might render it as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Scales from the widget's current size, so 10 points at 0.9 become 9. The weight is set on each
// call, and leaving it out means normal.
void scaleFont(QWidget& widget, double factor, QFont::Weight weight = QFont::Normal)
{
    auto font = widget.font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    widget.setFont(font);
}

} // namespace

FindingRow::FindingRow(core::DiagnosticFinding finding, Apply apply, bool offersQuit, QWidget* parent)
    : QWidget(parent), finding_(std::move(finding)), apply_(std::move(apply))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* symbol = new QLabel(this);
    const int size = fontMetrics().height();
    symbol->setPixmap(kindIcon(kindOf(finding_.severity)).pixmap(size, size));
    symbol->setFixedSize(size, size);
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    row->addLayout(column, 1);
    auto add = [&](const std::string& text) {
        auto shown = QString::fromStdString(text);
        texts_ << shown;
        auto* label = wrappedLabel(shown, this);
        column->addWidget(label);
        return label;
    };
    auto* title = add(finding_.title);
    scaleFont(*title, 1.0, QFont::DemiBold);
    auto* detail = add(finding_.detail);
    scaleFont(*detail, 0.9);
    tint(*detail, 0.7);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (finding_.suggestion) {
        scaleFont(*add(*finding_.suggestion), 0.9);
    }
    // With `offersQuit` false a quitProcess fix gets no button, while other applicable fixes keep
    // theirs.
    const bool offered = finding_.fixAction && canApply(*finding_.fixAction) &&
                         (offersQuit || finding_.fixAction->kind != core::DiagnosticFix::Kind::quitProcess);
    if (offered) {
        fixButton_ = smallButton(fixTitle(*finding_.fixAction), this);
        connect(fixButton_, &QPushButton::clicked, this, [this] {
            if (apply_) {
                // The fix is a reference into this row's finding and is valid only while the row
                // exists.
                apply_(*finding_.fixAction);
            }
        });
        column->addWidget(fixButton_, 0, Qt::AlignLeft);
    }
}

QString FindingRow::fixTitle(const core::DiagnosticFix& fix)
{
    return QString::fromStdString(core::localizedTitle(fix));
}

bool FindingRow::canApply(const core::DiagnosticFix& fix)
{
    return fix.kind != core::DiagnosticFix::Kind::grantFolderAccess &&
           fix.kind != core::DiagnosticFix::Kind::openFullDiskAccessSettings;
}

QStringList FindingRow::shownTexts() const
{
    return texts_;
}

} // namespace sorvel::app
