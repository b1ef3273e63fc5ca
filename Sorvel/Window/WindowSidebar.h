// The sidebar of a browser window as the window uses it: a view on the window's left, the callbacks
// through which it moves the active pane and sets its tag filter, and the two refreshes the window
// asks for. Until the sidebar with its sections exists, windows show SidebarPlaceholder: the
// favourites of the application state as a plain list.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QListWidget>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::app {

class WindowSidebar {
public:
    virtual ~WindowSidebar() = default;

    virtual QWidget* view() = 0;
    // Rebuilds the servers with their connection states.
    virtual void reloadServers() = 0;
    // Shows the active pane's tag filter (activeTagFilter) as the chosen tag.
    virtual void reloadTagsSelection() = 0;

    std::function<void(const FileLocation&)> onNavigate;
    std::function<void(const std::optional<std::string>&)> onTagFilter;
    std::function<std::optional<std::string>()> activeTagFilter;
};

using SidebarFactory = std::function<std::unique_ptr<WindowSidebar>()>;
SidebarFactory defaultSidebarFactory();

class SidebarPlaceholder : public QListWidget, public WindowSidebar {
    Q_OBJECT

public:
    SidebarPlaceholder();

    QWidget* view() override { return this; }
    void reloadServers() override {}
    void reloadTagsSelection() override {}

private:
    void reloadFavorites();
};

} // namespace sorvel::app
