// The status bar under a window's panes: what the active pane lists and has selected, the free space
// of its volume, its server and whether a filter hides items. StatusBarModel holds the figures, taken
// from the active pane's model whenever the window refreshes its chrome; StatusBarView draws them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace sorvel::app {

class PaneModel;

class StatusBarModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The listed folder's own items after filter and sort.
    int itemCount() const { return itemCount_; }
    // Selected among what the list shows, unfolded folders' children included.
    int selectedCount() const { return selectedCount_; }
    // Sizes of the selected items; an item without a size counts 0.
    std::int64_t selectedBytes() const { return selectedBytes_; }
    std::optional<std::int64_t> available() const { return available_; }
    bool isRemote() const { return isRemote_; }
    // The remembered name of the pane's server; none for a local pane or a server not remembered.
    const std::optional<QString>& serverName() const { return serverName_; }
    // Filter text or a tag filter is set.
    bool filtered() const { return filtered_; }

    void update(const PaneModel& model);

    // "1 item", "%@ items"; then " — %@ selected" with the selected files' size in parentheses.
    QString summary() const;

signals:
    // After an update that changed a figure.
    void changed();

private:
    int itemCount_ = 0;
    int selectedCount_ = 0;
    std::int64_t selectedBytes_ = 0;
    std::optional<std::int64_t> available_;
    bool isRemote_ = false;
    std::optional<QString> serverName_;
    bool filtered_ = false;
};

class StatusBarView : public QWidget {
    Q_OBJECT

public:
    explicit StatusBarView(StatusBarModel& model, QWidget* parent = nullptr);

    // The Disk Usage button's action.
    std::function<void()> onDiskUsage;

    // The running operations as the bar shows them: "%d operation(s)", none while nothing runs.
    std::optional<QString> operationsText() const;
    QString summaryText() const;

private:
    void refresh();
    void refreshOperations();
    void watchRecords();

    StatusBarModel& model_;
    QLabel* server_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* filtered_ = nullptr;
    QLabel* available_ = nullptr;
    QToolButton* operations_ = nullptr;
    QProgressBar* operationsProgress_ = nullptr;
    QLabel* operationsCount_ = nullptr;
    QToolButton* diskUsage_ = nullptr;
};

} // namespace sorvel::app
