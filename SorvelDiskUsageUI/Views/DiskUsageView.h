// The disk-usage window's content: the scan header, then what the model's phase and result call for
// (an access notice, an error, the result with its banners, category bar, outline, treemap and growth
// list, a placeholder while a first scan runs, or the empty state). It loads the volumes when first
// shown and asks the model to probe access again when the application becomes active.
#pragma once

#include <QWidget>

class QLabel;
class QSplitter;
class QStackedWidget;

namespace sorvel::diskusage {

class BannerView;
class CategoryBarView;
class DiskUsageViewModel;
class GrowthListView;
class MessageView;
class OutlinePaneView;
class ScanHeaderView;
class TreemapPaneView;

// A spinner and, once progress arrives, the percentage and the details of the first scan.
class ScanningPlaceholderView : public QWidget {
    Q_OBJECT

public:
    explicit ScanningPlaceholderView(DiskUsageViewModel& model, QWidget* parent = nullptr);
    QLabel* percentLabel() const { return percent_; }
    QLabel* detailsLabel() const { return details_; }

private:
    void refresh();

    DiskUsageViewModel& model_;
    QWidget* spinner_;
    QLabel* percent_;
    QLabel* details_;
};

class ResultView : public QWidget {
    Q_OBJECT

public:
    explicit ResultView(DiskUsageViewModel& model, QWidget* parent = nullptr);

    BannerView* failureBanner() const { return failure_; }
    BannerView* coverageBanner() const { return coverage_; }
    CategoryBarView* categoryBar() const { return bar_; }
    OutlinePaneView* outline() const { return outline_; }
    TreemapPaneView* treemap() const { return treemap_; }
    GrowthListView* growthList() const { return growth_; }

private:
    void refresh();

    DiskUsageViewModel& model_;
    BannerView* failure_;
    BannerView* coverage_;
    CategoryBarView* bar_;
    OutlinePaneView* outline_;
    QSplitter* right_;
    TreemapPaneView* treemap_;
    GrowthListView* growth_;
};

class DiskUsageView : public QWidget {
    Q_OBJECT

public:
    explicit DiskUsageView(DiskUsageViewModel& model, QWidget* parent = nullptr);

    enum class Content { access, error, result, scanning, empty };
    Content content() const;

    ScanHeaderView* header() const { return header_; }
    MessageView* messageView() const;
    ResultView* resultView() const { return result_; }
    ScanningPlaceholderView* placeholder() const { return placeholder_; }

public slots:
    // A volume was mounted or unmounted.
    void volumesMountedOrUnmounted();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    DiskUsageViewModel& model_;
    ScanHeaderView* header_;
    QStackedWidget* content_;
    MessageView* access_;
    MessageView* error_;
    ResultView* result_;
    ScanningPlaceholderView* placeholder_;
    MessageView* empty_;
};

} // namespace sorvel::diskusage
