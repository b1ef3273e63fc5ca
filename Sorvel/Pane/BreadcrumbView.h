// The path bar in a pane's header: the shown folder and its ancestors as a row of segments, root on the
// left, separated by chevrons. When the row does not fit, the segments nearest the root after the root
// itself collapse into a "…" button whose menu lists them. Clicking a segment goes there; Ctrl-clicking
// one, or a right click on the bar, shows every folder of the path, the current one first.
//
// The bar knows nothing of the pane: its owner sets the hooks and calls setLocation on every change.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QIcon>
#include <QWidget>

#include "SorvelBase/Model/FileLocation.h"

class QLabel;
class QMenu;
class QToolButton;

namespace sorvel::app {

class BreadcrumbView : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 12;
    static constexpr int overflowWidth = 22;
    static constexpr int separatorHeight = 10;
    static constexpr int margin = 2;
    static constexpr int minimumLastWidth = 40;

    explicit BreadcrumbView(QWidget* parent = nullptr);

    std::function<void(const FileLocation&)> onNavigate;
    std::function<QString(const FileLocation&)> titleProvider;
    std::function<QIcon(const FileLocation&)> iconProvider;

    void setLocation(const FileLocation& location);

    const std::vector<FileLocation>& components() const { return components_; }
    const std::vector<QToolButton*>& buttons() const { return buttons_; }
    const std::vector<QLabel*>& separators() const { return separators_; }
    QToolButton* overflowButton() const { return overflow_; }
    // What the last layout hid, in path order.
    const std::vector<FileLocation>& collapsed() const { return collapsed_; }

    // The menus the bar shows: every folder of the path, current first; the collapsed ones, root first.
    std::unique_ptr<QMenu> ancestryMenu();
    std::unique_ptr<QMenu> overflowMenu();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuild();
    void relayout();
    void segmentClicked(int index);
    QString titleOf(const FileLocation& location) const;
    QIcon iconOf(const FileLocation& location) const;
    std::unique_ptr<QMenu> menuOf(const std::vector<FileLocation>& locations);
    void navigate(const FileLocation& location, const char* message);

    std::vector<FileLocation> components_;
    std::vector<QToolButton*> buttons_;
    std::vector<QLabel*> separators_;
    QToolButton* overflow_ = nullptr;
    std::vector<FileLocation> collapsed_;
};

} // namespace sorvel::app
