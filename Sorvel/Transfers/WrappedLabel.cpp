#include "Sorvel/Transfers/WrappedLabel.h"

#include <QHash>

namespace sorvel::app {

namespace {

// What a wrapped plain text's size depends on.
struct SizeKey {
    QString text;
    QString font;
    int width;
    int extra; // margin, indent and contents margins, packed
    char measure;
    bool operator==(const SizeKey&) const = default;
};

size_t qHash(const SizeKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.extra, key.measure);
}

// Kept in two generations: a size found in the older one moves to the newer, and when the newer is
// full the older is dropped, so the sizes in use stay while those of texts gone are let go.
struct SizeStore {
    QHash<SizeKey, QSize> newer;
    QHash<SizeKey, QSize> older;
};

SizeStore& store()
{
    static SizeStore sizes;
    return sizes;
}

} // namespace

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

QSize WrappedLabel::kept(Measure measure, int width) const
{
    const auto margins = contentsMargins();
    const int extra = (margin() & 0xff) | (indent() & 0xff) << 8 |
                      ((margins.left() + margins.right()) & 0xff) << 16 |
                      ((margins.top() + margins.bottom()) & 0xff) << 24;
    SizeKey key{text(), font().key(), width, extra, static_cast<char>(measure)};
    auto& sizes = store();
    if (auto found = sizes.newer.constFind(key); found != sizes.newer.constEnd()) {
        return *found;
    }
    QSize size;
    if (auto found = sizes.older.constFind(key); found != sizes.older.constEnd()) {
        size = *found;
    } else {
        switch (measure) {
        case Measure::heightForWidth:
            size = QSize(width, QLabel::heightForWidth(width));
            break;
        case Measure::sizeHint:
            size = QLabel::sizeHint();
            break;
        case Measure::minimumSizeHint:
            size = QLabel::minimumSizeHint();
            break;
        }
    }
    if (sizes.newer.size() >= keptSizes / 2) {
        sizes.older = std::move(sizes.newer);
        sizes.newer.clear();
    }
    sizes.newer.insert(std::move(key), size);
    return size;
}

void WrappedLabel::forgetSizes()
{
    store().newer.clear();
    store().older.clear();
}

int WrappedLabel::heightForWidth(int width) const
{
    return kept(Measure::heightForWidth, width).height();
}

QSize WrappedLabel::sizeHint() const
{
    return kept(Measure::sizeHint, -1);
}

QSize WrappedLabel::minimumSizeHint() const
{
    return kept(Measure::minimumSizeHint, -1);
}

} // namespace sorvel::app
