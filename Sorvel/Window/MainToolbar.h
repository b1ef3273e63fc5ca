// The toolbar over a tab's panes: sidebar, back and forward (hold for the history), the enclosing
// folders, list or thumbnails, the second pane, New Folder, tags, connect, operations, disk usage (hidden
// until the user shows it) and the filter field. Everything acts on the tab's active pane. A right click
// on the bar shows or hides its items; Qt Widgets has no palette to rearrange them.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>

#include <QPointer>
#include <QString>
#include <QToolBar>
#include <QToolButton>

#include "SorvelBase/Model/FileLocation.h"

class QLineEdit;
class QMenu;

namespace sorvel::app {

class MainWindowController;
class OperationsPopover;

class MainToolbar : public QToolBar {
    Q_OBJECT

public:
    // How many places a history menu lists at most.
    static constexpr int historyLimit = 20;

    explicit MainToolbar(MainWindowController& controller, QWidget* parent = nullptr);

    // The item with this identifier ("navigation", "enclosing", "viewMode", "dualPane", "newFolder",
    // "tags", "connect", "operations", "diskUsage", "search"), and the identifiers in their order.
    QAction* item(const QString& identifier) const;
    QStringList identifiers() const { return order_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    QLineEdit* filterField() const { return filter_; }

    // Rebuilt from the active pane each time they open; also for tests.
    void fillHistoryMenu(QMenu& menu, bool back);
    void fillEnclosingMenu(QMenu& menu);
    void fillTagsMenu(QMenu& menu);
    // Goes `steps` back (negative) or forward through the active pane's history.
    void jump(int steps);
    void goToEnclosing(const FileLocation& target);

    // In step with the active pane: back/forward enabling, view mode, filter text, second pane.
    void refresh();
    void focusFilter();
    // Opens the operations popover under the operations item (under the window's top without it).
    void showOperations();
    // The open popover, if any.
    OperationsPopover* operationsPopover() const;
    // The menu that shows and hides the items.
    std::unique_ptr<QMenu> itemsMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addNavigationItems();
    void addViewItems();
    void addCommandItems();
    void addFilter();
    QAction* add(const QString& identifier, const QString& label, QAction* action);
    QToolButton* menuButton(const QIcon& icon, const QString& tip, QToolButton::ToolButtonPopupMode mode);
    void navigate(bool back);
    void focusPane();

    MainWindowController& controller_;
    std::map<QString, QAction*> items_;
    std::map<QString, QString> labels_;
    QStringList order_;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QAction* list_ = nullptr;
    QAction* thumbnails_ = nullptr;
    QAction* dualPane_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QPointer<OperationsPopover> popover_;
};

} // namespace sorvel::app
