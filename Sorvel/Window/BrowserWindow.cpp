/*
 * Keeps three ordered things in step for one window: the tab list, the tab bar and the stack of
 * pages. The list and the bar share their indexes, so each insertion, removal or drag changes
 * both, while the stack is addressed by page and keeps no tab order. Changes of selection go
 * through one slot, which shows the page, refreshes the titles, moves the focus and then tells
 * listeners; a flag silences it while the bar is being changed. The window does not own its
 * controllers or their pages, and lets go of the pages before it dies.
 */
#include "Sorvel/Window/BrowserWindow.h"

#include <algorithm>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/State/Localization.h"
#include "Sorvel/Window/MainWindowController.h"

namespace sorvel::app {

namespace {

// Built on first use and shared by all windows. The constructor reads it once, so an installer set
// later does not reach windows that already exist.
BrowserWindow::MenuInstaller& menuInstaller()
{
    static BrowserWindow::MenuInstaller installer;
    return installer;
}

} // namespace

void BrowserWindow::setMenuInstaller(MenuInstaller installer)
{
    menuInstaller() = std::move(installer);
}

BrowserWindow::BrowserWindow()
{
    setWindowTitle(QStringLiteral("Sorvel"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    strip_ = new QWidget(central);
    auto* stripLayout = new QHBoxLayout(strip_);
    stripLayout->setContentsMargins(0, 0, 4, 0);
    stripLayout->setSpacing(0);
    tabBar_ = new QTabBar(strip_);
    tabBar_->setDocumentMode(true);
    tabBar_->setTabsClosable(true);
    tabBar_->setMovable(true);
    tabBar_->setExpanding(true);
    tabBar_->setElideMode(Qt::ElideMiddle);
    tabBar_->setUsesScrollButtons(true);
    newTab_ = new QToolButton(strip_);
    newTab_->setText(QStringLiteral("+"));
    newTab_->setAutoRaise(true);
    newTab_->setToolTip(L("New Tab"));
    stripLayout->addWidget(tabBar_, 1);
    stripLayout->addWidget(newTab_);
    strip_->hide();

    stack_ = new QStackedWidget(central);
    layout->addWidget(strip_);
    layout->addWidget(stack_, 1);
    setCentralWidget(central);

    connect(tabBar_, &QTabBar::currentChanged, this, &BrowserWindow::tabBarChanged);
    // The bar has already moved its tab, so the list repeats the move. From 0 to 2 in A, B, C:
    // erasing leaves B, C, and inserting at 2 gives B, C, A.
    connect(tabBar_, &QTabBar::tabMoved, this, [this](int from, int to) {
        auto tab = tabs_[from];
        tabs_.erase(tabs_.begin() + from);
        tabs_.insert(tabs_.begin() + to, tab);
        emit selectedTabChanged();
    });
    connect(tabBar_, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(tabs_.size()) && tabs_[index]) {
            tabs_[index]->performClose();
        }
    });
    connect(newTab_, &QToolButton::clicked, this, [this] {
        if (auto* tab = selectedTab()) {
            tab->newWindowForTab();
        }
    });
    if (menuInstaller()) {
        menuInstaller()(*this);
    }
}

BrowserWindow::~BrowserWindow()
{
    // Pages still here belong to their controllers, not to this window.
    for (auto& tab : tabs_) {
        // This runs before the base destructor deletes the child widgets, which would otherwise
        // take the pages with them.
        if (tab && tab->page() != nullptr) {
            tab->page()->setParent(nullptr);
        }
    }
}

// Skips tabs whose controller is gone, so a position in this list can be lower than the index in
// the tab bar.
std::vector<MainWindowController*> BrowserWindow::tabs() const
{
    std::vector<MainWindowController*> list;
    for (const auto& tab : tabs_) {
        if (tab) {
            list.push_back(tab);
        }
    }
    return list;
}

MainWindowController* BrowserWindow::selectedTab() const
{
    int index = tabBar_->currentIndex();
    return index >= 0 && index < static_cast<int>(tabs_.size()) ? tabs_[index].data() : nullptr;
}

int BrowserWindow::indexOf(const MainWindowController& tab) const
{
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i] == &tab) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void BrowserWindow::insertTab(int index, MainWindowController& tab)
{
    index = std::clamp(index, 0, static_cast<int>(tabs_.size()));
    tabs_.insert(tabs_.begin() + index, &tab);
    stack_->addWidget(tab.page());
    // The bar selects its first tab by itself and signals at once; the flag holds that back until
    // page and title are in place, and the call at the end follows the selection.
    updatingTabs_ = true;
    tabBar_->insertTab(index, tab.title());
    updatingTabs_ = false;
    strip_->setVisible(tabs_.size() > 1);
    updateTab(tab);
    tabBarChanged();
}

void BrowserWindow::removeTab(MainWindowController& tab)
{
    int index = indexOf(tab);
    if (index < 0) {
        return;
    }
    // The list shrinks before the bar does, so that the index the bar selects next already fits
    // it.
    tabs_.erase(tabs_.begin() + index);
    updatingTabs_ = true;
    tabBar_->removeTab(index);
    updatingTabs_ = false;
    // Taking a page out of the stack leaves it a child of the stack; clearing the parent hands it
    // back whole.
    if (QWidget* page = tab.page()) {
        stack_->removeWidget(page);
        page->setParent(nullptr);
    }
    strip_->setVisible(tabs_.size() > 1);
    if (tabs_.empty()) {
        // Deletion waits for the event loop, so a slot of this window that is still running can
        // finish first.
        hide();
        deleteLater();
        return;
    }
    tabBarChanged();
}

void BrowserWindow::selectTab(const MainWindowController& tab)
{
    int index = indexOf(tab);
    if (index >= 0) {
        tabBar_->setCurrentIndex(index);
    }
}

void BrowserWindow::updateTab(const MainWindowController& tab)
{
    int index = indexOf(tab);
    if (index < 0) {
        return;
    }
    QString title = tab.title().isEmpty() ? QStringLiteral("Sorvel") : tab.title();
    tabBar_->setTabText(index, title);
    tabBar_->setTabToolTip(index, tab.subtitle());
    if (selectedTab() == &tab) {
        setWindowTitle(title);
    }
}

void BrowserWindow::tabBarChanged()
{
    if (updatingTabs_) {
        return;
    }
    MainWindowController* selected = selectedTab();
    // A tab already shown ends here, so adding or removing a background tab neither moves the
    // focus nor signals.
    if (selected == nullptr || (shownTab_ == selected && stack_->currentWidget() == selected->page())) {
        return;
    }
    shownTab_ = selected;
    stack_->setCurrentWidget(selected->page());
    updateTab(*selected);
    selected->focusActivePane();
    emit selectedTabChanged();
}

void BrowserWindow::closeEvent(QCloseEvent* event)
{
    if (closesTabs_) {
        // Walks a copy from the last tab to the first, because closing a tab may change the list.
        auto open = tabs();
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            (*it)->performClose();
        }
    }
    event->accept();
}

void BrowserWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Qt sends this event on losing activation too; only gaining it is reported.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        emit activated();
    }
}

void BrowserWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    emit movedOrResized();
}

void BrowserWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emit movedOrResized();
}

} // namespace sorvel::app
