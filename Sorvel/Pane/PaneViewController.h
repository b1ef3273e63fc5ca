// One pane of a browser window: a header with the folder's path, a loading mark and a server badge,
// the active mark under it, and the content (the file list or the thumbnail grid) with the empty-folder text and the
// explained problem over it. It joins the pane model to these views, reloads on the program's
// folder-change and display-option notifications, and carries out every pane command the menus, the
// keys and the list send it. The commands do no file work: they hand the selected items, the
// destination and the window's undo chain to the operation centre.
//
//     auto pane = std::make_unique<PaneViewController>(model, window); // window: the delegate
//     split->addWidget(pane->view());
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "Sorvel/Pane/FileMenus.h"
#include "Sorvel/Widgets/PaneContentHost.h"
#include "Sorvel/Commands/PaneMenuValidation.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Pane/PaneControllerDelegate.h"

class QLabel;
class QProgressBar;
class QMimeData;

namespace sorvel::app {

class FileListController;
class PanePreview;
class ThumbnailController;
class PaneContentView;
class PaneProblemView;
class BreadcrumbView;

class PaneViewController : public QWidget, public WindowPane, public PaneContentHost {
    Q_OBJECT

public:
    static constexpr int headerHeight = 28;
    static constexpr int activeMarkHeight = 2;
    // Get Info opens at most this many windows at once.
    static constexpr std::size_t infoWindowLimit = 10;
    // How long a new folder is waited for in the listing before its name is opened for editing.
    static constexpr int newFolderAttempts = 20;
    static constexpr int newFolderAttemptMilliseconds = 100;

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

    QObject* hostObject() override { return this; }
    void open(const std::vector<FileItem>& items) override;
    void openFromDoubleClick(const FileItem& item) override;
    void toggleQuickLook() override;
    void handleDrop(const std::vector<FileLocation>& locations, const FileLocation& destination,
                    bool copy) override;
    void activatePane() override;
    void requestPaneSwitch() override;
    std::unique_ptr<QMenu> contextMenu(const std::vector<FileItem>& items) override;
    void commitRename(const FileItem& item, const std::string& newName) override;
    void renameSelection() override;

    // Open With: the selected items with an application (a desktop-file ID); with one the user
    // chooses; recording the type's application first; forgetting the type's recorded application.
    void openWith(const std::string& desktopID);
    void openWithOther();
    void alwaysOpenWith(const OpenWithChoice& choice);
    void resetOpenWith(const std::string& type);
    // Whether this program is the application folders open with.
    static bool opensFoldersItself();

    // The list and thumbnail commands and the view menu's items.
    void setViewMode(ViewMode mode);
    // Where new items of this pane go: the shown folder; for the applications view, the user's own
    // applications folder.
    FileLocation currentDirectory() const;
    // The path bar's title for a location: a server's root by the server's name.
    QString title(const FileLocation& location) const;

    // The facts the menu table decides on, as they are now.
    PaneMenuFacts menuFacts(Command command) const;
    // The clipboard's contents as Paste would take them, into a folder; `copy` false moves.
    void paste(const QMimeData* data, bool copy);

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

signals:
    // A new folder was created and its name opened for editing (or would have been: a folder the list
    // does not show has nothing to edit).
    void newFolderEditing(const sorvel::FileLocation& folder);

private:
    void showContent(ViewMode mode);
    void itemsChanged();
    void selectionChanged();
    void locationChanged();
    void updateEmptyState();
    void fitEmptyLabel();
    void updateLoading();
    void directoriesChanged(const QVariant& object, const QVariantMap& information);

    // The commands.
    void openWithApplication(const std::vector<FileItem>& items, const std::optional<std::string>& desktopID);
    // Server files through the remote cache, then their local copies.
    void openRemote(const std::vector<FileItem>& items, const std::optional<std::string>& desktopID);
    void openPaths(const std::vector<std::string>& paths, const std::optional<std::string>& desktopID,
                   const FileLocation& first, const QString& failureTitle);
    void newFolder();
    void waitForNewFolder(const FileLocation& folder, int attemptsLeft);
    void copyToClipboard();
    void duplicate();
    void transferToOtherPane(bool move);
    void extractArchives();
    void applyTag(const QVariant& argument);
    void getInfo();
    void showOrigin();
    void revealInFileManager();
    void diagnose(bool focusProcesses);
    std::string firstSelectedOrCurrentPath() const;
    std::vector<FileItem> selectedLocalItems() const;
    void notice(const QString& title, const QString& message);

    PaneModel& model_;
    PaneControllerDelegate& delegate_;
    bool active_ = false;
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
    // The facts of the selection the menus were last validated for, and that selection.
    mutable PaneMenuFacts selectionFacts_;
    mutable ItemList selectionFactsOf_;
};

} // namespace sorvel::app
