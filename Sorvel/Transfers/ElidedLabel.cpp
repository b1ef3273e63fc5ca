/*
 * Holds the whole text beside the shortened one that QLabel displays, and derives the second from
 * the first whenever the text or the width changes. The height it asks for comes from counting
 * lines at the current width, so a change in the line breaks has to reach the layout through
 * updateGeometry(). Code that reads text() gets the shortened form.
 */
#include "Sorvel/Transfers/ElidedLabel.h"

#include <algorithm>

#include <QFontMetrics>
#include <QResizeEvent>

namespace sorvel::app {

ElidedLabel::ElidedLabel(QWidget* parent, int maxLines) : QLabel(parent), maxLines_(std::max(1, maxLines))
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // With the width ignored, a layout may make the label narrower than its hint; the height stays
    // at the hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == full_ && !QLabel::text().isEmpty()) {
        return;
    }
    full_ = text;
    setToolTip(text);
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(full_), 480) + 2;
    return {width, lineCount() * metrics.lineSpacing() + 1};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 6, lineCount() * metrics.lineSpacing() + 1};
}

int ElidedLabel::lineCount() const
{
    if (maxLines_ == 1 || width() <= 0) {
        return 1;
    }
    const QFontMetrics metrics(font());
    return metrics.horizontalAdvance(full_) > width() ? maxLines_ : 1;
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    const int before = text().count(QLatin1Char('\n'));
    elide();
    // The height depends on the number of lines, so the layout is asked again when that number
    // changed, not at each step of a resize.
    if (text().count(QLatin1Char('\n')) != before) {
        updateGeometry();
    }
}

void ElidedLabel::elide()
{
    const QFontMetrics metrics(font());
    const int available = std::max(1, width());
    if (maxLines_ == 1 || metrics.horizontalAdvance(full_) <= available) {
        setText(metrics.elidedText(full_, Qt::ElideMiddle, available));
        return;
    }
    // Several lines: the first takes what fits from the start, the last ends the text; the middle
    // gives way.
    QString rest = full_;
    QStringList lines;
    for (int line = 0; line < maxLines_ - 1 && !rest.isEmpty(); ++line) {
        int fits = 0;
        while (fits < rest.size() && metrics.horizontalAdvance(rest.left(fits + 1)) <= available) {
            ++fits;
        }
        // Break after the last space that fits, when there is one.
        const int space = rest.left(fits).lastIndexOf(QLatin1Char(' '));
        // For "ab cdef" with five characters fitting, the space at 2 gives a cut at 3: the line is
        // "ab" and "cdef" goes on. At least one character is taken, so the rest shrinks even when
        // none fits.
        const int cut = space > 0 && fits < rest.size() ? space + 1 : std::max(1, fits);
        lines << rest.left(cut).trimmed();
        rest = rest.mid(cut);
    }
    if (!rest.isEmpty()) {
        lines << metrics.elidedText(rest, Qt::ElideMiddle, available);
    }
    setText(lines.join(QLatin1Char('\n')));
}

} // namespace sorvel::app
