/*
 * Turns a progress snapshot into short texts and puts them into a small column of labels. texts()
 * does all the deciding and leaves out each part that has nothing to say, while show() compares
 * the result with the texts on display and touches the labels only when they differ. The
 * constructor creates the labels and ends with show(), so the widget is filled from the start.
 * Since the comparison is made on finished texts, changes too small to alter the wording cause no
 * label updates.
 */
#include "Sorvel/Transfers/ProgressDetails.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Sorvel/Sheets/SheetStyle.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/SpeedChartView.h"
#include "SorvelBase/Format/Format.h"

namespace sorvel::app {

namespace {

// Maps NaN and both infinities to 0, so that the comparisons in texts() treat them like a
// standstill.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

QFont detailFont(QFont::Weight weight = QFont::Normal)
{
    auto font = SheetStyle::caption();
    font.setWeight(weight);
    return font;
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

ProgressDetails::Texts ProgressDetails::texts(const TransferProgress& progress,
                                              std::optional<OperationRecord::Kind> kind,
                                              std::optional<double> itemRate, std::optional<double> itemETA)
{
    Texts texts;
    texts.phase = phaseName(progress.phase, kind);
    if (progress.strategy) {
        texts.strategy = strategyName(*progress.strategy);
    }
    const double bytesPerSecond = finiteOrZero(progress.bytesPerSecond);
    // A rate of zero leaves the part out instead of showing a zero rate.
    if (bytesPerSecond > 0) {
        texts.byteRate = text(Format::rate(bytesPerSecond));
    }
    if (itemRate && finiteOrZero(*itemRate) > 0) {
        texts.itemRate = SpeedChartView::format(*itemRate, SpeedChartView::Unit::items);
    }
    // Bytes take precedence: with 6,000,000 bytes left at 2,000,000 per second this gives 3
    // seconds. The rate must exceed 1 here but only 0 above, so at 0.5 bytes per second the rate
    // is shown without an estimate from it. The check of done against total keeps the difference
    // positive.
    std::optional<double> left;
    if (bytesPerSecond > 1 && progress.bytesDone < progress.bytesTotal) {
        // The difference is taken in the integers' own type and converted afterwards, so the
        // division yields fractions of a second.
        left = static_cast<double>(progress.bytesTotal - progress.bytesDone) / bytesPerSecond;
    } else if (itemETA && std::isfinite(*itemETA)) {
        // Reached when the bytes give no estimate, either because they barely move or because none
        // are left. An estimate that isn't finite is dropped, and then no time is shown.
        left = *itemETA;
    }
    if (left) {
        texts.timeLeft = QStringLiteral("\u00b7 ") + L("%@ left", Format::duration(*left));
    }
    if (progress.currentFile) {
        texts.currentFile = QString::fromStdString(*progress.currentFile);
    }
    // A total of zero, as before the size is known, leaves out the amounts instead of showing "of
    // 0". The item total below is treated the same way.
    if (progress.bytesTotal >= 1) {
        texts.bytes = L("%@ of %@", Format::bytes(progress.bytesDone), Format::bytes(progress.bytesTotal));
    }
    if (progress.itemsTotal > 0) {
        texts.items = L("%@ / %@ items", Format::count(progress.itemsDone), Count{progress.itemsTotal});
    }
    return texts;
}

// The kind matters only in the transferring phase, which deletions and moves to the Trash share
// with real transfers. An absent kind equals neither of the two and falls through to the general
// wording.
QString ProgressDetails::phaseName(TransferPhase phase, std::optional<OperationRecord::Kind> kind)
{
    switch (phase) {
    case TransferPhase::scanning:
        return L("Analysing");
    case TransferPhase::planning:
        return L("Planning");
    case TransferPhase::archiving:
        return L("Archiving");
    case TransferPhase::transferring:
        if (kind == OperationRecord::Kind::trash) {
            return L("Moving to the Trash");
        }
        if (kind == OperationRecord::Kind::delete_) {
            return L("Deleting");
        }
        return L("Transferring");
    case TransferPhase::finalizing:
        return L("Finalizing");
    case TransferPhase::done:
        return L("Done");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new phase isn't handled.
    return {};
}

QString ProgressDetails::strategyName(TransferStrategyKind strategy)
{
    switch (strategy) {
    case TransferStrategyKind::local:
        return L("local");
    case TransferStrategyKind::sequential:
        return L("standard");
    case TransferStrategyKind::parallel:
        return L("parallel");
    case TransferStrategyKind::tarPipe:
        return L("tar pipe");
    }
    return {};
}

ProgressDetails::ProgressDetails(const TransferProgress& progress, std::optional<OperationRecord::Kind> kind,
                                 std::optional<double> itemRate, std::optional<double> itemETA, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    phase_ = new QLabel(this);
    phase_->setFont(detailFont(QFont::Medium));
    strategy_ = new QLabel(this);
    strategy_->setFont(detailFont());
    // The method badge: a capsule of the faintest fill.
    strategy_->setStyleSheet(QStringLiteral("QLabel { background: rgba(128, 128, 128, 30); border-radius: 6px;"
                                            " padding: 1px 5px; }"));
    rates_ = new QLabel(this);
    rates_->setFont(detailFont());
    first->addWidget(phase_);
    first->addWidget(strategy_);
    first->addStretch();
    first->addWidget(rates_);
    column->addLayout(first);

    currentFile_ = new QLabel(this);
    currentFile_->setFont(detailFont());
    SheetStyle::setTextColor(*currentFile_, SheetStyle::secondaryText(*this));
    // Elided by hand below: a label would otherwise widen the popover for a long path.
    currentFile_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(currentFile_);

    auto* third = new QHBoxLayout;
    bytes_ = new QLabel(this);
    items_ = new QLabel(this);
    for (auto* label : {bytes_, items_}) {
        label->setFont(detailFont());
        SheetStyle::setTextColor(*label, SheetStyle::secondaryText(*this));
    }
    third->addWidget(bytes_);
    third->addStretch();
    third->addWidget(items_);
    column->addLayout(third);

    // Must come last: show() reads and writes the label pointers, which have no value until the
    // lines above assign them.
    show(progress, kind, itemRate, itemETA);
}

void ProgressDetails::show(const TransferProgress& progress, std::optional<OperationRecord::Kind> kind,
                           std::optional<double> itemRate, std::optional<double> itemETA)
{
    auto next = texts(progress, kind, itemRate, itemETA);
    // phase_ is still empty during the constructor's call, so that first fill goes ahead whatever
    // texts_ holds.
    if (next == texts_ && !phase_->text().isEmpty()) {
        return;
    }
    texts_ = std::move(next);
    phase_->setText(texts_.phase);
    strategy_->setText(texts_.strategy.value_or(QString()));
    strategy_->setVisible(texts_.strategy.has_value());
    QStringList rates;
    // Absent parts are skipped before joining, so no double spaces appear. The time left brings
    // its own dot, giving for example "1 MB/s · 2m 30s left".
    for (const auto& part : {texts_.byteRate, texts_.itemRate, texts_.timeLeft}) {
        if (part) {
            rates << *part;
        }
    }
    rates_->setText(rates.join(QLatin1Char(' ')));
    rates_->setVisible(!rates.isEmpty());
    const auto file = texts_.currentFile.value_or(QString());
    // Cutting in the middle keeps both the start of the path and the file name readable. The limit
    // is a fixed 380 pixels and not the label's current width, so the text doesn't depend on
    // whether the layout has run; the tooltip carries the full path.
    currentFile_->setText(currentFile_->fontMetrics().elidedText(file, Qt::ElideMiddle, 380));
    currentFile_->setToolTip(file);
    currentFile_->setVisible(texts_.currentFile.has_value());
    // These two stay visible with empty text when absent, unlike the labels above, which are
    // hidden.
    bytes_->setText(texts_.bytes.value_or(QString()));
    items_->setText(texts_.items.value_or(QString()));
}

} // namespace sorvel::app
