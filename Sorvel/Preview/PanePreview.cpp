// A pane's preview: the toggle, the refresh after a selection change, the preparation of the items
// (with the fetch of server files) and the keys that go back to the pane.
#include "Sorvel/Preview/PanePreview.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Widgets/PaneContentHost.h"
#include "Sorvel/Widgets/PaneContentView.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Preview/RemotePreviewFetch.h"
#include "Sorvel/State/Localization.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

// The one slot for the function that starts a download and returns the means to cancel it. It is
// empty until assigned through the returned reference; until then prepare() passes server files on
// without a local path.
RemotePreviewFetch::Start& remotePreviewFetch()
{
    static RemotePreviewFetch::Start fetch;
    return fetch;
}

PanePreview::PanePreview(PaneModel& model, std::function<PaneContentView*()> content, QObject* parent)
    : QObject(parent), model_(model), content_(std::move(content))
{
}

// Cancels the pending fetch, and takes the window down only if it is showing this pane. hide()
// sends no close event, so previewClosed() is not called during destruction; the controller is
// cleared so that the window does not keep pointing here.
PanePreview::~PanePreview()
{
    if (cancelFetch_) {
        cancelFetch_();
    }
    if (PreviewWindow::exists() && PreviewWindow::shared().controller() == this) {
        PreviewWindow::shared().setController(nullptr);
        PreviewWindow::shared().hide();
    }
}

void PanePreview::toggle()
{
    if (PreviewWindow::exists() && PreviewWindow::shared().isVisible()) {
        PreviewWindow::shared().hide();
        return;
    }
    Log::info(LogCategory::ui, "Quick Look", LogParams{{"count", std::to_string(selectedItems(model_).size())}});
    // Covers a fetch that ends after this object is gone. With nothing selected prepare() delivers
    // an empty list, and no window opens.
    QPointer<PanePreview> self(this);
    prepare([self](std::vector<PreviewWindow::Item> items) {
        if (self && !items.empty()) {
            self->show(std::move(items), true);
        }
    });
}

void PanePreview::refresh()
{
    // The controller check keeps a selection change in one pane from taking over a window that
    // shows another pane's items.
    if (!PreviewWindow::exists() || !PreviewWindow::shared().isVisible() ||
        PreviewWindow::shared().controller() != this || selectedItems(model_).empty()) {
        return;
    }
    QPointer<PanePreview> self(this);
    prepare([self](std::vector<PreviewWindow::Item> items) {
        if (self && !items.empty()) {
            self->show(std::move(items), false);
        }
    });
}

void PanePreview::show(std::vector<PreviewWindow::Item> items, bool bringForward)
{
    quickLookItems_ = std::move(items);
    PreviewWindow& window = PreviewWindow::shared();
    window.setController(this);
    window.setItems(quickLookItems_);
    if (bringForward) {
        // It opens over the pane's window, not wherever the window system puts a new window.
        PaneContentView* content = content_ ? content_() : nullptr;
        if (!window.isVisible() && content != nullptr && content->view() != nullptr &&
            content->view()->window() != nullptr) {
            // For a pane window whose frame is 1000 × 800 at (0, 0) the centre is (499, 399), so a
            // 720 × 560 preview is moved to (139, 119). A preview already visible stays where the
            // user put it.
            const QRect over = content->view()->window()->frameGeometry();
            window.move(over.center() - QPoint(window.width() / 2, window.height() / 2));
        }
        window.show();
        window.raise();
        window.activateWindow();
    }
}

// Calls then before returning when there is nothing to fetch, otherwise later from the fetch.
// After a failure, or once a newer request has begun, it is not called at all.
void PanePreview::prepare(std::function<void(std::vector<PreviewWindow::Item>)> then)
{
    const int token = ++quickLookRequest_;
    std::vector<PreviewWindow::Item> local;
    std::vector<FileItem> remote;
    for (const auto& item : selectedItems(model_)) {
        if (item.location.isLocal()) {
            local.push_back({item, item.location.path()});
        } else if (item.location.isApplications()) {
            // Without a local path the window has nothing to read and shows the item's icon and
            // facts.
            local.push_back({item, std::nullopt});
        } else if (!item.isNavigable()) {
            // Server folders are left out of the preview.
            remote.push_back(item);
        }
    }
    // A request replaced by a newer one is cancelled; the cache keeps a download another request
    // still waits for.
    if (cancelFetch_) {
        // Emptied before the call, so that nothing reached from cancel() can cancel the same fetch
        // twice.
        auto cancel = std::move(cancelFetch_);
        cancelFetch_ = nullptr;
        cancel();
    }
    const auto& fetch = remotePreviewFetch();
    if (remote.empty() || !fetch) {
        for (auto& item : remote) {
            local.push_back({std::move(item), std::nullopt});
        }
        then(std::move(local));
        return;
    }
    QPointer<PanePreview> self(this);
    const FileLocation first = remote.front().location;
    cancelFetch_ = fetch(remote, [self, token, first, remote, local = std::move(local),
                                  then = std::move(then)](std::vector<std::string> paths, std::exception_ptr error) mutable {
        // A replaced fetch may still report; its token, taken when the request began, then differs
        // from the counter. This check comes before cancelFetch_ is touched, since that may
        // already belong to the newer request.
        if (!self || self->quickLookRequest_ != token) {
            return;
        }
        self->cancelFetch_ = nullptr;
        // paths[i] is the copy of remote[i], so with a different count the pairs cannot be trusted
        // and the whole fetch counts as failed. What the window showed before stays.
        if (error || paths.size() != remote.size()) {
            if (!error) {
                error = std::make_exception_ptr(std::runtime_error("The remote file cache gave no copy of every file."));
            }
            ErrorCenter::shared().report(error, L("Cannot preview the remote file"), TransferIssue::Operation::open,
                                         first, std::nullopt, TransferIssue::Stage::readSource, std::nullopt);
            return;
        }
        for (std::size_t i = 0; i < remote.size(); ++i) {
            local.push_back({remote[i], paths[i]});
        }
        then(std::move(local));
    });
}

// A new event is sent, as the received one is still being handled by the window. True means there
// was a view to send it to, whether or not that view used the key.
bool PanePreview::forwardKey(const QKeyEvent& event)
{
    PaneContentView* content = content_ ? content_() : nullptr;
    QWidget* target = content != nullptr ? content->firstResponderView() : nullptr;
    if (target == nullptr) {
        return false;
    }
    QKeyEvent copy(event.type(), event.key(), event.modifiers(), event.text(), event.isAutoRepeat(),
                   static_cast<ushort>(event.count()));
    QCoreApplication::sendEvent(target, &copy);
    return true;
}

void PanePreview::previewClosed()
{
    PaneContentView* content = content_ ? content_() : nullptr;
    if (content != nullptr && content->view() != nullptr && content->view()->window() != nullptr) {
        content->view()->window()->activateWindow();
        content->firstResponderView()->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace sorvel::app
