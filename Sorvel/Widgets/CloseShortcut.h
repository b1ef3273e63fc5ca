// Ctrl+W for a window of its own (Get Info, transfers, diagnostics): such windows have no menu bar to
// carry the shortcut, yet it must close them as it closes a browser window.
#pragma once

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace sorvel::app {

inline void closeWithCtrlW(QWidget* window)
{
    auto* shortcut = new QShortcut(QKeySequence::Close, window);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

} // namespace sorvel::app
