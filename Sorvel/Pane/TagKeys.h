// The keys of the tag commands, the same in the main menu and in the items' menus: Alt with the colour
// tag's position (Alt+1 for the first to Alt+7) and Alt+0 to remove every tag. Ctrl with a digit is
// taken by the view modes (Ctrl+1, Ctrl+2) and the main window (Ctrl+0).
#pragma once

#include <QKeySequence>

namespace sorvel::app::TagKeys {

// Empty past the seventh colour tag.
inline QKeySequence forPosition(int position)
{
    return position >= 0 && position <= 6 ? QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + position))
                                          : QKeySequence();
}

inline QKeySequence removeAll()
{
    return QKeySequence(Qt::ALT | Qt::Key_0);
}

} // namespace sorvel::app::TagKeys
