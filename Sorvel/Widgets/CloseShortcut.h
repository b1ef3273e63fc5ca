// The keys that close a window. Every window closes with the keys the desktop binds to closing (Ctrl+W,
// Ctrl+F4), as a browser window does through its menu: the windows without a menu bar to carry them
// take them here. A secondary window (settings, preview, Get Info, transfers) closes on Escape as well,
// as a panel does, but only with an Escape that nothing inside it took first: a shortcut of a question
// or of running work, an open list, an editor that gives its text back.
#pragma once

#include <QKeySequence>
#include <QList>

class QWidget;

namespace sorvel::app {

// The keys the desktop binds to closing, Ctrl+W first (the one menus show).
QList<QKeySequence> closeKeys();

// Those keys close `window` as the user's close does (QWidget::close).
void closeWithCtrlW(QWidget* window);

// An Escape without modifiers that reaches `window` unhandled closes it.
void closeWithEscape(QWidget* window);

} // namespace sorvel::app
