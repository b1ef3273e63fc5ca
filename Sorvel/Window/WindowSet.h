// What a browser window needs of the program's set of windows: a new window tab made the way every
// window is made, and the saving of the whole set after a change. The application installs itself as
// the current set; without one (a window on its own, as in tests) windows save nothing of the set.
#pragma once

#include <optional>
#include <string>

#include "Sorvel/State/AppState.h"

namespace sorvel::app {

class MainWindowController;

class WindowSet {
public:
    virtual ~WindowSet() = default;

    // A window tab from a snapshot (the primary window without one), not yet shown.
    virtual MainWindowController* makeMainWindow(const std::optional<TabSnapshot>& tab,
                                                 const std::optional<std::string>& frame) = 0;
    // Records every window and tab into the application state.
    virtual void saveWindows() = 0;

    static WindowSet* current();
    static void setCurrent(WindowSet* set);
};

} // namespace sorvel::app
