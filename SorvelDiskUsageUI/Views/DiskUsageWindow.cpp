#include "SorvelDiskUsageUI/Views/DiskUsageWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "SorvelBase/Text/Localization.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/DiskUsageView.h"

namespace sorvel::diskusage {

DiskUsageWindow::DiskUsageWindow(DiskUsageViewModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), view_(new DiskUsageView(model, this))
{
    setWindowTitle(DiskUsageStyle::text(L("Disk Usage")));
    setObjectName(QStringLiteral("diskUsageWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Never smaller than what the view inside needs, or its right edge would be cut off.
    setMinimumSize(QSize(minimumWidth, minimumHeight).expandedTo(view_->minimumSize()));
    resize(defaultWidth, defaultHeight);
    // Every key the desktop binds to closing (Ctrl+W, Ctrl+F4), as the program's other windows take.
    // Escape has one shortcut in the whole window, which cancels a running scan before it closes
    // anything: two shortcuts of one key would each leave it to the other.
    auto* close = new QShortcut(this);
    close->setKeys(QKeySequence::keyBindings(QKeySequence::Close));
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (model_.isScanning()) {
            model_.cancelScan();
        } else {
            this->close();
        }
    });
}

void DiskUsageWindow::placeAtDefault()
{
    resize(defaultWidth, defaultHeight);
    QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (on != nullptr) {
        const QRect area = on->availableGeometry();
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

void DiskUsageWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    emit frameChanged();
}

void DiskUsageWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit frameChanged();
}

} // namespace sorvel::diskusage
