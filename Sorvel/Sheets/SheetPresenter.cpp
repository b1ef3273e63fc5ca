#include "Sorvel/Sheets/SheetPresenter.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace sorvel::app {

namespace {

// The sheets not yet ended, shown or waiting, in the order they were asked; they live while listed.
std::vector<std::shared_ptr<SheetPresentation>>& live()
{
    static std::vector<std::shared_ptr<SheetPresentation>> presentations;
    return presentations;
}

} // namespace

SheetPresentation::SheetPresentation(QWidget* parent, std::optional<QSize> size)
    : parent_(parent), hadParent_(parent != nullptr), size_(size)
{
}

SheetPresentation::~SheetPresentation()
{
    if (dialog_) {
        dialog_->detach();
        dialog_->deleteLater();
    }
}

QDialog* SheetPresentation::window() const
{
    return dialog_.data();
}

void SheetPresentation::begin(std::function<QWidget*()> build, std::function<void()> unanswered)
{
    build_ = std::move(build);
    unanswered_ = std::move(unanswered);
    live().push_back(shared_from_this());
    if (hadParent_) {
        // Without the parent the sheet could never be answered on it.
        QObject::connect(parent_, &QObject::destroyed, qApp, [weak = weak_from_this()] {
            if (auto presentation = weak.lock()) {
                presentation->withdraw();
            }
        });
    }
    const bool waits = hadParent_ && std::any_of(live().begin(), live().end(), [this](const auto& other) {
                           return other.get() != this && other->dialog_ && other->parent_ == parent_;
                       });
    if (!waits) {
        show();
    }
}

void SheetPresentation::show()
{
    if (hadParent_ && !parent_) {
        withdraw();
        return;
    }
    auto* dialog = new SheetDialog(*this, parent_);
    dialog_ = dialog;
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = build_();
    view->setParent(dialog);
    layout->addWidget(view);
    if (size_) {
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        dialog->setFixedSize(*size_);
    } else {
        // The view fixes its width and takes its height from its content.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    if (parent_) {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->show();
    } else {
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        dialog->adjustSize();
        if (auto* screen = QGuiApplication::primaryScreen()) {
            auto frame = dialog->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            dialog->move(frame.topLeft());
        }
        dialog->show();
        dialog->raise();
    }
    dialog->activateWindow();
}

bool SheetPresentation::end()
{
    if (finished_) {
        return false;
    }
    finished_ = true;
    auto self = shared_from_this();
    auto& presentations = live();
    presentations.erase(std::remove(presentations.begin(), presentations.end(), self), presentations.end());
    if (dialog_) {
        dialog_->detach();
        dialog_->hide();
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    if (hadParent_) {
        // The next sheet asked on the same window, if any, takes its turn.
        for (const auto& other : presentations) {
            if (other->hadParent_ && other->parent_ == parent_ && !other->dialog_) {
                other->show();
                break;
            }
        }
    }
    return true;
}

void SheetPresentation::withdraw()
{
    if (!finished_ && unanswered_) {
        // The answer may drop the last owner of this presentation.
        auto self = shared_from_this();
        unanswered_();
    }
}

void SheetPresentation::dialogGone()
{
    dialog_ = nullptr;
    withdraw();
}

void SheetPresentation::parentHidden()
{
    withdraw();
}

QDialog* SheetPresenter::openSheet()
{
    const auto& presentations = live();
    for (auto it = presentations.rbegin(); it != presentations.rend(); ++it) {
        if (QDialog* window = (*it)->window(); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

SheetDialog::SheetDialog(SheetPresentation& presentation, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), presentation_(&presentation)
{
    setWindowTitle(QStringLiteral("Sorvel"));
    if (parent != nullptr) {
        parentWindow_ = parent->window();
        parentWindow_->installEventFilter(this);
    }
    // Sees every window that is shown while the question waits (see eventFilter).
    qApp->installEventFilter(this);
}

SheetDialog::~SheetDialog()
{
    if (auto* presentation = std::exchange(presentation_, nullptr)) {
        presentation->dialogGone();
    }
}

void SheetDialog::reject()
{
    if (auto* presentation = presentation_) {
        presentation->withdraw();
    }
}

void SheetDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Minimising hides spontaneously and keeps the question; any other hiding ends it.
    if (!event->spontaneous() && presentation_ != nullptr) {
        presentation_->withdraw();
    }
}

bool SheetDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == parentWindow_ && !event->spontaneous() &&
        presentation_ != nullptr) {
        presentation_->parentHidden();
    } else if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        // A window that comes up by itself, without the focus (the transfers window opening on a long
        // copy), is stacked on top and would hide the question the copy waits for: the sheet goes back
        // above it once it is up. Windows the user opens, and the sheet's own windows, are left alone.
        auto* shown = static_cast<QWidget*>(watched);
        if (shown->isWindow() && shown->testAttribute(Qt::WA_ShowWithoutActivating) && !isAncestorOf(shown)) {
            QTimer::singleShot(0, this, [this] {
                if (isVisible()) {
                    raise();
                }
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace sorvel::app
