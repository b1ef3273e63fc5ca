// The content of the update window: the version on offer and the one that runs, the release notes in
// the user's language, a status line that follows the manager's installation phase, a caution where an
// interrupted installation could leave the program at its backup path, and the two
// buttons (dismiss or cancel on Escape; install on Return). It keeps nothing of its own: what changes
// while it is open comes from the manager.
#pragma once

#include <functional>

#include <QWidget>

#include "SorvelUpdate/Manifest/UpdateManifest.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace sorvel::app {

class UpdateManager;

class UpdateAvailableView : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 480;
    static constexpr int padding = 20;
    static constexpr int notesHeight = 150;
    static constexpr int iconSize = 56;

    UpdateAvailableView(update::UpdateManifest manifest, UpdateManager& manager,
                        std::function<void()> onDismiss, QWidget* parent = nullptr);

    // The whole per cent a download's progress shows: rounded to the nearest, halves away from zero.
    static int downloadPercent(double progress);

    const update::UpdateManifest& manifest() const { return manifest_; }
    QLabel* versionLine() const { return versionLine_; }
    QTextBrowser* notes() const { return notes_; }
    // The text of the status line as the current phase shows it.
    QString statusText() const;
    QProgressBar* progressBar() const { return progress_; }
    // Shown only while the manager has an installation warning.
    QLabel* installWarning() const { return warning_; }
    QPushButton* dismissButton() const { return dismiss_; }
    QPushButton* installButton() const { return install_; }

private:
    void showPhase();
    void showWarning();
    QWidget* makeHeader();
    QWidget* makeNotes();
    QWidget* makeStatusLine();
    QWidget* makeButtons();

    update::UpdateManifest manifest_;
    UpdateManager& manager_;
    std::function<void()> onDismiss_;
    QLabel* versionLine_ = nullptr;
    QTextBrowser* notes_ = nullptr;
    QStackedWidget* status_ = nullptr;
    QLabel* idleText_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* busyText_ = nullptr;
    QLabel* failureIcon_ = nullptr;
    QLabel* failureText_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* dismiss_ = nullptr;
    QPushButton* install_ = nullptr;
};

} // namespace sorvel::app
