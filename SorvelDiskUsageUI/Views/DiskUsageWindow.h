// The disk-usage window itself: a top-level window titled "Disk Usage" around the window's content,
// 1000 × 720 at first and never smaller than 720 × 480. Closing only hides it; a running scan goes
// on. Ctrl+W closes it, as Escape does when no scan runs (Escape cancels a running scan). Its frame is
// saved by whoever owns it, told through frameChanged.
#pragma once

#include <QWidget>

namespace sorvel::diskusage {

class DiskUsageView;
class DiskUsageViewModel;

class DiskUsageWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 720;
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 480;

    explicit DiskUsageWindow(DiskUsageViewModel& model, QWidget* parent = nullptr);

    DiskUsageView* view() const { return view_; }
    // 1000 × 720, centred on the screen the window is on.
    void placeAtDefault();

signals:
    // The window moved or changed size.
    void frameChanged();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DiskUsageViewModel& model_;
    DiskUsageView* view_;
};

} // namespace sorvel::diskusage
