// The one update window: it offers an update a check found, with its notes and the installation's
// progress, and drives the manager's installation. The same window is reused for every offer; closing
// it from its title bar leaves a running installation alone, its dismiss button cancels it.
//
//     UpdateWindowController::shared().show(manifest);
#pragma once

#include <memory>

#include <QObject>
#include <QPointer>

#include "SorvelUpdate/Manifest/UpdateManifest.h"

class QWidget;

namespace sorvel::app {

class UpdateAvailableView;
class UpdateManager;

class UpdateWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr int windowWidth = 480;
    static constexpr int windowHeight = 360;

    // Over UpdateManager::shared(); made at first use, on the main thread.
    static UpdateWindowController& shared();
    explicit UpdateWindowController(UpdateManager& manager, QObject* parent = nullptr);
    ~UpdateWindowController() override;

    // New content for the manifest, the window centred, shown, made key and brought to the front.
    void show(const update::UpdateManifest& manifest);

    QWidget* window() const { return window_.get(); }
    // The content of the last show; null before the first.
    UpdateAvailableView* view() const;

private:
    UpdateManager& manager_;
    std::unique_ptr<QWidget> window_;
    QPointer<UpdateAvailableView> view_;
};

} // namespace sorvel::app
