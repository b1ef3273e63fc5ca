// The one disk-usage window of the application: made with its model on the first show and kept until
// the program quits (closing only hides it, a running scan goes on). Later shows bring the same window
// forward and point it at a new path or disk. Its frame is kept in the application state as
// "diskUsageWindowFrame" whenever it moves or changes size, and restored once, when the model is made.
//
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "Sorvel/State/WindowFrame.h"
#include "SorvelDiskUsageUI/Views/DiskUsageWindow.h"

namespace sorvel::core {
class ObservationToken;
}

namespace sorvel::diskusage {
class DiskUsageDataSource;
class DiskUsageViewModel;
} // namespace sorvel::diskusage

namespace sorvel::app {

class DiskUsageWindowController : public QObject {
    Q_OBJECT

public:
    using OpenInPane = std::function<void(const std::string& folder)>;
    using DataSourceFactory = std::function<std::shared_ptr<diskusage::DiskUsageDataSource>()>;

    static DiskUsageWindowController& shared();

    // `initialPath` is shown at once (targeted and scanned unless its result is held); otherwise the
    // disk of `selectingDiskOf` becomes the target without a scan. Every call brings the window
    // forward; the window's Open in Pane goes to this call's `onOpenInPane` from now on. Returns before
    // the path is shown or the disk selected.
    void show(const std::optional<std::string>& initialPath, const std::optional<std::string>& selectingDiskOf,
              OpenInPane onOpenInPane);

    // None before the first show.
    diskusage::DiskUsageViewModel* model() const { return model_.get(); }
    diskusage::DiskUsageWindow* window() const { return window_; }

    // What the first show builds its model on: the live source by default.
    void setDataSourceFactory(DataSourceFactory factory) { dataSourceFactory_ = std::move(factory); }
    // The window and its model go; the next show makes them afresh (tests).
    void reset();

    // A saved frame the window can open at: at least 720 × 480, and on a screen when it has a position.
    static bool savedFrameUsable(std::string_view saved, const std::vector<ScreenArea>& screens);

private:
    DiskUsageWindowController() = default;
    ~DiskUsageWindowController() override;

    // The model starts on `initialPath`, as its first target and recent folder.
    void makeWindow(const std::optional<std::string>& initialPath);
    void storeFrame();

    OpenInPane onOpenInPane_;
    DataSourceFactory dataSourceFactory_;
    std::unique_ptr<diskusage::DiskUsageViewModel> model_;
    QPointer<diskusage::DiskUsageWindow> window_;
    std::shared_ptr<core::ObservationToken> volumeObservation_;
};

// Installs the window as windowServices().showDiskUsage.
void installDiskUsageWindow();

} // namespace sorvel::app
