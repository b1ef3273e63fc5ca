// A rename of the selection, and the keys both item views answer.
#include "Sorvel/Widgets/PaneContentHost.h"

#include "Sorvel/Panes/PaneModel.h"

namespace sorvel::app {

// `inPlace` is called unchecked when exactly one item is selected, so it must not be empty then;
// `host` may be null.
void renameSelected(const PaneModel& model, PaneContentHost* host,
                    const std::function<void(const FileLocation&)>& inPlace)
{
    const auto& selected = *model.selectedItems();
    if (selected.size() == 1) {
        inPlace(selected.front().location);
    } else if (selected.size() > 1 && host != nullptr) {
        host->renameSelection();
    }
}

namespace {

bool noModifier(const QKeyEvent& event)
{
    // Qt marks the keypad's Enter with KeypadModifier; unmasked, that key would count as modified
    // and open nothing.
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

bool isPaneSwitchKey(const QKeyEvent& event)
{
    // Shift is let through because Shift+Tab arrives as Key_Backtab with Shift still set; Ctrl+Tab
    // leaves Ctrl in `others` and is refused.
    const auto others = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) && others == Qt::NoModifier;
}

bool answerItemKey(const QKeyEvent& event, PaneContentHost* host, const std::function<void()>& rename)
{
    const int key = event.key();
    if (key == Qt::Key_F2 && noModifier(event)) {
        // An empty `rename` is allowed: F2 is still taken.
        if (rename) {
            rename();
        }
        return true;
    }
    // Down needs Ctrl but tolerates other modifiers, so Ctrl+Shift+Down opens too, while
    // Shift+Return falls through to false.
    const bool opens = ((key == Qt::Key_Return || key == Qt::Key_Enter) && noModifier(event)) ||
                       (key == Qt::Key_Down && event.modifiers().testFlag(Qt::ControlModifier));
    if (opens) {
        if (host != nullptr) {
            host->open(selectedItems(host->model()));
        }
        return true;
    }
    if (key == Qt::Key_Space && noModifier(event)) {
        if (host != nullptr) {
            host->toggleQuickLook();
        }
        return true;
    }
    return false;
}

} // namespace sorvel::app
