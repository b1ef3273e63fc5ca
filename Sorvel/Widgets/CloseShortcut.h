// The keys that close a window of its own (Get Info, transfers, diagnostics): such windows have no menu
// bar to carry Ctrl+W, yet it must close them as it closes a browser window; a window that only shows
// facts closes on Escape too, as a panel does.
#pragma once

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace sorvel::app {

inline void closeWithKeys(QWidget* window, const QList<QKeySequence>& keys)
{
    auto* shortcut = new QShortcut(window);
    shortcut->setKeys(keys);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

// Every key the desktop binds to closing (Ctrl+W, Ctrl+F4).
inline void closeWithCtrlW(QWidget* window)
{
    closeWithKeys(window, QKeySequence::keyBindings(QKeySequence::Close));
}

inline void closeWithEscape(QWidget* window)
{
    closeWithKeys(window, {QKeySequence(Qt::Key_Escape)});
}

} // namespace sorvel::app
