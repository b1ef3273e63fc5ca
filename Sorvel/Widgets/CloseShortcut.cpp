#include "Sorvel/Widgets/CloseShortcut.h"

#include <QEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

namespace sorvel::app {

namespace {

// Sees a key event once the widgets inside the window passed it up unhandled (or when the window itself
// has the keyboard), after every shortcut had its turn.
class EscapeCloses : public QObject {
public:
    explicit EscapeCloses(QWidget& window) : QObject(&window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                window_.close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
};

} // namespace

QList<QKeySequence> closeKeys()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence ctrlW(QKeyCombination(Qt::ControlModifier, Qt::Key_W));
    keys.removeAll(ctrlW);
    keys.prepend(ctrlW);
    return keys;
}

void closeWithCtrlW(QWidget* window)
{
    auto* shortcut = new QShortcut(window);
    shortcut->setKeys(closeKeys());
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

void closeWithEscape(QWidget* window)
{
    window->installEventFilter(new EscapeCloses(*window));
}

} // namespace sorvel::app
