// One pane of a browser window: a header with the folder's path, a loading mark and a server badge,
// the active mark under it, and the content (the file list or the thumbnail grid) with the empty-folder text and the
// explained problem over it. It joins the pane model to these views, reloads on the program's
// folder-change and display-option notifications, and hands every pane command the menus, the keys
// and the list send it to its commands (PaneFileCommands), answering their questions with its sheets
// and showing the windows they ask for.
//
//     auto pane = std::make_unique<PaneViewController>(model, window); // window: the delegate
//     split->addWidget(pane->view());
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "Sorvel/Commands/PaneFileCommands.h"
#include "Sorvel/Pane/PaneControllerDelegate.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Widgets/PaneContentHost.h"

class QLabel;
class QProgressBar;

namespace sorvel::app {

class FileListController;
class PanePreview;
class ThumbnailController;
class PaneContentView;
class PaneProblemView;
class BreadcrumbView;

class PaneViewController : public QWidget, public WindowPane, public PaneContentHost, public PaneCommandHost {
    Q_OBJECT

public:
    static constexpr int headerHeight = 28;
    static constexpr int activeMarkHeight = 2;
    PaneViewController(PaneModel& model, PaneControllerDelegate& delegate, QWidget* parent = nullptr);
    ~PaneViewController() override;

    // WindowPane and PaneContentHost.
    PaneModel& model() override { return model_; }
    QWidget* view() override { return this; }
    bool isActive() const override { return active_; }
    void setActive(bool active) override;
    QWidget* firstResponderView() override;
    void beginRename(const FileLocation& location) override;

    bool respondsTo(Command command) const override;
    void validate(Command command, const QVariant& argument, CommandState& state) override;
    void perform(Command command, const QVariant& argument) override;

    // PaneContentHost and PaneCommandHost.
    QObject* hostObject() override { return this; }
    void open(const std::vector<FileItem>& items) override;
    void openFromDoubleClick(const FileItem& item) override;
    void toggleQuickLook() override;
    void handleDrop(const std::vector<FileLocation>& locations, const FileLocation& destination,
                    bool copy) override;
    void activatePane() override;
    void requestPaneSwitch() override;
    std::unique_ptr<QMenu> contextMenu(const ItemView& items) override;
    void commitRename(const FileItem& item, const std::string& newName) override;
    void renameSelection() override;

    // PaneCommandHost.
    UndoChain& undoChain() override;
    QObject* questionWindow() override;
    std::optional<FileLocation> otherPaneFolder() override;
    bool hasOtherPane() override;
    bool openInNewTab(const FileLocation& location) override;
    // The list and thumbnail commands and the view menu's items.
    void setViewMode(ViewMode mode) override;
    void chooseApplication(const QString& title, std::function<void(std::optional<std::string>)> answer) override;
    void askBatchRename(std::vector<FileItem> items, std::set<std::string> existing,
                        core::BatchRename::NameRules rules,
                        std::function<void(std::optional<std::vector<std::string>>)> answer) override;
    void askFolderPath(const FileLocation& from, std::function<void(QString typed)> answer) override;

    // The pane's commands, which the menus, the toolbar and the keys call.
    PaneFileCommands& commands() const { return *commands_; }
    // Where new items of this pane go (PaneFileCommands::currentDirectory).
    FileLocation currentDirectory() const;
    // The path bar's title for a location: a server's root by the server's name.
    QString title(const FileLocation& location) const;

    // What the pane shows, for tests and for the window's chrome.
    FileListController* list() const { return list_.get(); }
    ThumbnailController* thumbnails() const { return thumbnails_.get(); }
    // The content shown now: the list or the thumbnail grid.
    PaneContentView* content() const { return current_; }
    PanePreview& preview() const { return *preview_; }
    QString emptyText() const;
    bool emptyTextShown() const;
    bool problemShown() const;
    PaneProblemView* problemView() const { return problemView_; }
    QString headerText() const;
    BreadcrumbView* breadcrumb() const { return breadcrumb_; }
    bool remoteBadgeShown() const;
    bool loadingShown() const;
    // The names of the rows the list shows selected, top to bottom.
    QStringList selectedNames() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showContent(ViewMode mode);
    void itemsChanged();
    void selectionChanged();
    void locationChanged();
    void updateEmptyState();
    void fitEmptyLabel();
    void updateLoading();
    void directoriesChanged(const QVariant& object, const QVariantMap& information);

    // The views of what the commands ask to show.
    void connectCommands();
    void showOrigin(const FileItem& item);

    PaneModel& model_;
    PaneControllerDelegate& delegate_;
    bool active_ = false;
    // The filter text changed since the last listing the content showed.
    bool filterChanged_ = false;
    QWidget* header_ = nullptr;
    QLabel* remoteBadge_ = nullptr;
    BreadcrumbView* breadcrumb_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QWidget* activeIndicator_ = nullptr;
    QWidget* contentContainer_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    PaneProblemView* problemView_ = nullptr;
    std::unique_ptr<FileListController> list_;
    std::unique_ptr<ThumbnailController> thumbnails_;
    PaneContentView* current_ = nullptr;
    std::unique_ptr<PanePreview> preview_;
    std::unique_ptr<PaneFileCommands> commands_;
};

} // namespace sorvel::app
