// A pane's side of the preview window: Space in the list or the grid shows the pane's selected items
// in it (or closes it, whichever pane it shows), every change of the selection shows the new one while
// the window is open for this pane, and the window's arrow keys go back to the pane's content. Server
// files are fetched through remotePreviewFetch() first; only the newest request shows, and a request a
// newer one replaced is cancelled.
//
//     PanePreview preview(model, [this] { return current_; });
//     preview.toggle();               // Space
//     preview.refresh();              // after the pane's selection changed
//
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>

#include "Sorvel/Preview/PreviewWindow.h"

class QKeyEvent;

namespace sorvel::app {

class PaneContentView;
class PaneModel;

class PanePreview : public QObject {
    Q_OBJECT

public:
    PanePreview(PaneModel& model, std::function<PaneContentView*()> content, QObject* parent = nullptr);
    ~PanePreview() override;

    // Hides the window when it is shown, for any pane; else shows it for the selected items.
    void toggle();
    // Shows the new selection when the window is open for this pane; an empty selection leaves it.
    void refresh();

    // What the window shows for this pane, in the pane's order; kept when the window closes.
    const std::vector<PreviewWindow::Item>& quickLookItems() const { return quickLookItems_; }
    // Counts the preparations; only the newest one's result is shown.
    int quickLookRequest() const { return quickLookRequest_; }

    // An arrow key pressed in the window: the pane's content takes it. Answers whether it did.
    bool forwardKey(const QKeyEvent& event);
    // The window was closed from its own keys: the pane's window takes the keyboard again.
    void previewClosed();

private:
    void prepare(std::function<void(std::vector<PreviewWindow::Item>)> then);
    void show(std::vector<PreviewWindow::Item> items, bool bringForward);

    PaneModel& model_;
    std::function<PaneContentView*()> content_;
    std::vector<PreviewWindow::Item> quickLookItems_;
    int quickLookRequest_ = 0;
    std::function<void()> cancelFetch_;
};

} // namespace sorvel::app
