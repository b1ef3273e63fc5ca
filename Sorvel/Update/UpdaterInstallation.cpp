/*
 * Joins the update manager to the user interface. installUpdater() gives the manager its alert,
 * window and quit callbacks, then registers the manual check and the launch steps with the window
 * services. Outcomes come back through those callbacks, and an alert hands control on once its box
 * is destroyed.
 */
#include "Sorvel/Update/UpdaterInstallation.h"

#include <memory>
#include <utility>

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Update/UpdateManager.h"
#include "Sorvel/Update/UpdateWindowController.h"

namespace sorvel::app {

namespace {

constexpr int alertWidth = 380;

} // namespace

void widenUpdateAlert(QMessageBox& box)
{
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // An empty row across all columns keeps the grid at least 380 wide, since the message box
        // takes its size from its layout.
        grid->addItem(new QSpacerItem(alertWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

// Opened, never run in a loop of its own.
void showUpdateAlert(const QString& title, const QString& message, std::function<void()> dismissed)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Sorvel"), title);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(message);
    box->setDefaultButton(box->addButton(L("OK"), QMessageBox::AcceptRole));
    box->setEscapeButton(box->defaultButton());
    box->setWindowModality(Qt::ApplicationModal);
    widenUpdateAlert(*box);
    auto once = std::make_shared<std::function<void()>>(std::move(dismissed));
    // Tied to destruction, so it does not matter how the box is closed; the exchange empties the
    // holder before the call, so the callback runs at most once, and an empty one is skipped.
    QObject::connect(box, &QObject::destroyed, [once] {
        if (auto taken = std::exchange(*once, {})) {
            taken();
        }
    });
    box->open();
}

void installUpdater(std::function<void()> terminate)
{
    auto& manager = UpdateManager::shared();
    manager.showAlert = showUpdateAlert;
    manager.showWindow = [](const update::UpdateManifest& manifest) {
        // Looked up inside the lambda, so installing the callback builds no window.
        UpdateWindowController::shared().show(manifest);
    };
    manager.terminate = std::move(terminate);
    windowServices().checkForUpdates = [] { UpdateManager::shared().checkManually(); };
    windowServices().checkAtLaunchIfDue = [] {
        auto& updates = UpdateManager::shared();
        updates.settlePreviousUpdate();
        updates.checkAtLaunchIfDue();
    };
}

} // namespace sorvel::app
