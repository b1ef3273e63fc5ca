// One top-level browser window and its tab bar. Each tab is a MainWindowController; a window with one
// tab hides its tab bar. Tabs move between windows (a new tab joins the window it was opened from, the
// saved window set is rebuilt tab by tab), and a window left without tabs goes away.
//
// The window tells the program when it is activated, moved or resized, and closes its tabs when the
// user closes it. It knows nothing of panes.
#pragma once

#include <functional>
#include <vector>

#include <QMainWindow>
#include <QPointer>

class QStackedWidget;
class QTabBar;
class QToolButton;

namespace sorvel::app {

class MainWindowController;

class BrowserWindow : public QMainWindow {
    Q_OBJECT

public:
    // Every window gets its menu bar from here (the program's one menu bar, MainMenu.h).
    using MenuInstaller = std::function<void(QMainWindow&)>;
    static void setMenuInstaller(MenuInstaller installer);

    BrowserWindow();
    ~BrowserWindow() override;

    // In tab order.
    std::vector<MainWindowController*> tabs() const;
    MainWindowController* selectedTab() const;
    int indexOf(const MainWindowController& tab) const;

    // Puts the tab's page at `index` (clamped); the first tab is selected.
    void insertTab(int index, MainWindowController& tab);
    // Takes the tab out without closing it; a window left empty hides and is deleted later.
    void removeTab(MainWindowController& tab);
    void selectTab(const MainWindowController& tab);
    // The tab's title and tool tip, and the window's title when it is the selected tab.
    void updateTab(const MainWindowController& tab);
    QTabBar* tabBar() const { return tabBar_; }

    // Closing the window closes its tabs; quitting the program closes windows without that.
    void setClosesTabs(bool closes) { closesTabs_ = closes; }

signals:
    void activated();
    void movedOrResized();
    void selectedTabChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void tabBarChanged();

    QTabBar* tabBar_ = nullptr;
    QToolButton* newTab_ = nullptr;
    QWidget* strip_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::vector<QPointer<MainWindowController>> tabs_;
    // The tab whose page is shown; a closed tab's page leaves the stack showing another page by
    // itself, so the page alone does not tell whether the selection was followed.
    QPointer<MainWindowController> shownTab_;
    bool closesTabs_ = true;
    bool updatingTabs_ = false;
};

} // namespace sorvel::app
