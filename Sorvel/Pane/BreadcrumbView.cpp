/*
 * Shows a location as a row of child buttons with separators, placed by hand instead of by a Qt
 * layout. setLocation fills components_, rebuild replaces the widgets, and relayout chooses which
 * of them fit and records the rest in collapsed_ for the overflow menu. The vectors run in
 * parallel: buttons_[i] belongs to components_[i], and separators_[i] stands between segments i
 * and i + 1, so components_ must not change without a rebuild. Clicks and menu choices both end in
 * navigate, which calls the owner's hook.
 */
#include "Sorvel/Pane/BreadcrumbView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

QString toolTipOf(const FileLocation& location)
{
    return QString::fromStdString(DisplayText::visibleName(location.path()));
}

} // namespace

BreadcrumbView::BreadcrumbView(QWidget* parent) : QWidget(parent)
{
    // Ignored lets a layout give the bar whatever width there is, so a long path collapses instead
    // of widening the pane.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize BreadcrumbView::sizeHint() const
{
    return {200, std::max(22, fontMetrics().height() + 8)};
}

void BreadcrumbView::setLocation(const FileLocation& location)
{
    // The applications location gets a fixed two-segment path, the root and itself, instead of its
    // ancestry.
    if (location.isApplications()) {
        components_ = {FileLocation::local("/"), location};
    } else {
        components_ = location.ancestry();
    }
    rebuild();
}

QString BreadcrumbView::titleOf(const FileLocation& location) const
{
    // The provider's title and the plain name both pass through visibleName before they are shown.
    const QString title = titleProvider ? titleProvider(location) : QString::fromStdString(location.name());
    return QString::fromStdString(DisplayText::visibleName(title.toStdString()));
}

QIcon BreadcrumbView::iconOf(const FileLocation& location) const
{
    return iconProvider ? iconProvider(location) : QIcon();
}

void BreadcrumbView::rebuild()
{
    for (auto* button : buttons_) {
        delete button;
    }
    for (auto* separator : separators_) {
        delete separator;
    }
    // On the first call overflow_ is still null, and deleting null does nothing.
    delete overflow_;
    buttons_.clear();
    separators_.clear();
    auto small = font();
    // One point below the bar's font, but at least 7: 10 gives 9, 7.5 gives 7. A font sized in
    // pixels reports -1 and also ends at 7.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    for (std::size_t index = 0; index < components_.size(); ++index) {
        const auto& location = components_[index];
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setText(titleOf(location));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        auto icon = iconOf(location);
        if (!icon.isNull()) {
            button->setIcon(icon);
            button->setIconSize(QSize(14, 14));
        }
        auto buttonFont = small;
        buttonFont.setWeight(index + 1 == components_.size() ? QFont::DemiBold : QFont::Normal);
        button->setFont(buttonFont);
        button->setToolTip(toolTipOf(location));
        button->setAccessibleName(toolTipOf(location));
        const int position = static_cast<int>(index);
        connect(button, &QToolButton::clicked, this, [this, position] { segmentClicked(position); });
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        button->show();
        buttons_.push_back(button);
    }
    // Writing index + 1 on the left avoids the unsigned wrap that size() - 1 would give for an
    // empty path.
    for (std::size_t index = 0; index + 1 < components_.size(); ++index) {
        auto* separator = new QLabel(QStringLiteral("›"), this);
        separator->setAlignment(Qt::AlignCenter);
        separator->setForegroundRole(QPalette::PlaceholderText);
        separator->show();
        separators_.push_back(separator);
    }
    overflow_ = new QToolButton(this);
    overflow_->setAutoRaise(true);
    overflow_->setText(QStringLiteral("…"));
    overflow_->setToolTip(L("Show hidden path components"));
    overflow_->hide();
    connect(overflow_, &QToolButton::clicked, this, [this] {
        auto menu = overflowMenu();
        menu->exec(overflow_->mapToGlobal(QPoint(0, overflow_->height() + 2)));
    });
    relayout();
}

void BreadcrumbView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Root and last segment are always kept. The others are tried from the right, and the first that
// does not fit ends the search, so the hidden ones form one run directly after the root.
void BreadcrumbView::relayout()
{
    collapsed_.clear();
    const int n = static_cast<int>(buttons_.size());
    if (n == 0) {
        return;
    }
    const int h = height();
    std::vector<int> widths;
    for (auto* button : buttons_) {
        widths.push_back(button->sizeHint().width() + 2);
    }
    const int available = width() - 2 * margin;
    std::vector<bool> visible(n, false);
    visible[0] = true;
    visible[n - 1] = true;
    // The width of the row for a given choice, including the "…" button when anything is hidden.
    // With widths 50, 60, 70, 80, showing all takes 260 + 36 = 296; hiding the second takes 200 +
    // 24 + 34 = 258. At 260 available, the second collapses.
    auto widthOf = [&](const std::vector<bool>& set) {
        int total = 0;
        int count = 0;
        for (int i = 0; i < n; ++i) {
            if (set[i]) {
                total += widths[i];
                ++count;
            }
        }
        total += spacing * (count - 1);
        if (count < n) {
            total += spacing + overflowWidth;
        }
        return total;
    };
    for (int i = n - 2; i >= 1; --i) {
        auto candidate = visible;
        candidate[i] = true;
        if (widthOf(candidate) > available) {
            break;
        }
        visible = candidate;
    }
    for (int i = 0; i < n; ++i) {
        if (!visible[i]) {
            collapsed_.push_back(components_[i]);
        }
    }
    const int extent = widthOf(visible);
    // The last segment gets what the others leave, but at least minimumLastWidth. With only 50 and
    // 80 shown beside "…", extent is 176; at 146 available the last shrinks to 50, and at 116 it
    // stops at 40 and the row runs past the edge.
    const int lastLimit = std::max(minimumLastWidth, available - (extent - widths[n - 1]));
    int x = margin;
    bool overflowPlaced = false;
    for (int i = 0; i < n; ++i) {
        if (visible[i]) {
            const int w = i == n - 1 ? std::min(widths[i], lastLimit) : widths[i];
            buttons_[i]->setGeometry(x, 0, w, h);
            buttons_[i]->show();
            x += w;
            if (i < n - 1) {
                separators_[i]->setGeometry(x, (h - separatorHeight) / 2, spacing, separatorHeight);
                separators_[i]->show();
                x += spacing;
            }
            continue;
        }
        buttons_[i]->hide();
        if (i < n - 1) {
            separators_[i]->hide();
        }
        // One "…" stands for the whole hidden run, at the place of its first segment; the gap
        // after it has no chevron.
        if (!overflowPlaced) {
            overflow_->setGeometry(x, 0, overflowWidth, h);
            overflow_->show();
            x += overflowWidth + spacing;
            overflowPlaced = true;
        }
    }
    if (!overflowPlaced) {
        overflow_->hide();
    }
}

void BreadcrumbView::segmentClicked(int index)
{
    if (index < 0 || index >= static_cast<int>(components_.size())) {
        return;
    }
    if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
        auto* button = buttons_[index];
        auto menu = ancestryMenu();
        menu->exec(button->mapToGlobal(QPoint(0, button->height() + 2)));
        return;
    }
    navigate(components_[index], "Breadcrumb click");
}

void BreadcrumbView::navigate(const FileLocation& location, const char* message)
{
    Log::info(LogCategory::navigation, message, LogParams{{"to", location.path()}});
    if (onNavigate) {
        onNavigate(location);
    }
}

std::unique_ptr<QMenu> BreadcrumbView::menuOf(const std::vector<FileLocation>& locations)
{
    // The location is captured by value because ancestryMenu passes a temporary vector that is
    // gone before an action can trigger.
    auto menu = std::make_unique<QMenu>();
    for (const auto& location : locations) {
        auto* action = menu->addAction(iconOf(location), titleOf(location));
        connect(action, &QAction::triggered, this, [this, location] { navigate(location, "Enclosing folder menu"); });
    }
    return menu;
}

std::unique_ptr<QMenu> BreadcrumbView::ancestryMenu()
{
    return menuOf(std::vector<FileLocation>(components_.rbegin(), components_.rend()));
}

std::unique_ptr<QMenu> BreadcrumbView::overflowMenu()
{
    return menuOf(collapsed_);
}

void BreadcrumbView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec returns once the menu has closed, so the menu outlives the action chosen from it.
    auto menu = ancestryMenu();
    menu->exec(event->globalPos());
}

} // namespace sorvel::app
