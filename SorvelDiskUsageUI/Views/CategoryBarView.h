// The split of the scanned bytes over the file categories: a 22-point bar of coloured segments (the
// focused category bordered) and below it a legend in as many columns as fit. A click on a segment or
// a legend entry focuses the outline on that category; a second click undoes it.
#pragma once

#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "SorvelDiskUsage/Categories/FileCategory.h"
#include "SorvelDiskUsageUI/Views/DrawnButtons.h"

namespace sorvel::diskusage {

class DiskUsageViewModel;
struct CategorySegment;

namespace CategoryBar {

inline constexpr int barHeight = 22;
inline constexpr int legendColumnMinimum = 170;
inline constexpr int legendSpacing = 8;

// Each segment (W − N) × f wide, at least 2 when it holds bytes; segments are 1 apart.
std::vector<double> segmentWidths(const std::vector<CategorySegment>& segments, double width);
int legendColumns(int width);
// "bar.tooltip": name, size, share with one fraction digit.
QString tooltip(const CategorySegment& segment);
// Size · share, with one fraction digit below 1 %.
QString legendFigures(const CategorySegment& segment);
QColor color(FileCategory category, const QPalette& palette);

} // namespace CategoryBar

// For assistive technologies each segment is a button labelled with its tooltip, whose press is the
// segment's click.
class CategoryStrip : public QWidget, public DrawnButtonSource {
    Q_OBJECT

public:
    explicit CategoryStrip(DiskUsageViewModel& model, QWidget* parent = nullptr);
    // The segment under a point of the strip.
    std::optional<FileCategory> segmentAt(QPointF point) const;
    QSize sizeHint() const override;

    QString drawnButtonsLabel() const override;
    std::vector<DrawnButton> drawnButtons() override;
    void pressDrawnButton(std::uint64_t key) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    DiskUsageViewModel& model_;
};

class LegendEntry : public QAbstractButton {
    Q_OBJECT

public:
    LegendEntry(DiskUsageViewModel& model, FileCategory category, QWidget* parent = nullptr);
    FileCategory category() const { return category_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiskUsageViewModel& model_;
    FileCategory category_;
};

class CategoryBarView : public QWidget {
    Q_OBJECT

public:
    explicit CategoryBarView(DiskUsageViewModel& model, QWidget* parent = nullptr);

    CategoryStrip* strip() const { return strip_; }
    const std::vector<LegendEntry*>& entries() const { return entries_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildLegend();
    void placeLegend();

    DiskUsageViewModel& model_;
    CategoryStrip* strip_;
    std::vector<LegendEntry*> entries_;
};

} // namespace sorvel::diskusage
