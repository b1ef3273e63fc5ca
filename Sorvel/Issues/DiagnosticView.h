// The content of a diagnostic window over its model: the item, the progress of a pass, the verdict and
// the findings of the write diagnosis, and the processes that hold the item open. Its buttons start a
// pass or carry out a fix through the model; quitting a process is asked first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QScrollArea>

#include "SorvelCore/Diagnostics/DiagnosticReport.h"
#include "SorvelCore/Diagnostics/ProcessInspector.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sorvel::app {

class DiagnosticModel;
class FindingRow;

class DiagnosticView : public QScrollArea {
    Q_OBJECT

public:
    // What the question before quitting a process names.
    struct QuitRequest {
        std::int32_t pid = 0;
        QString name;
        QString executable; // empty when /proc did not tell
    };
    // Asks the user whether to quit the process (naming it, warning of unsaved work, Cancel the
    // default) and calls `answer` once on the main thread. Until one is installed the window offers no
    // way to quit a process. Main thread.
    using QuitConfirmation =
        std::function<void(const QuitRequest& request, QWidget* window, std::function<void(bool quit)> answer)>;
    static QuitConfirmation& quitConfirmation();

    explicit DiagnosticView(DiagnosticModel& model, QWidget* parent = nullptr);

    // The title of the findings group and the verdict, by the kind of change asked about.
    static QString accessTitle(core::WriteOperation operation);
    static QString verdict(core::WriteOperation operation, bool isWritable);

    // What a user sees, for tests and accessibility.
    QPushButton* runAgainButton() const { return runAgain_; }
    bool showsProgress() const;
    bool showsFindings() const;
    QString shownVerdict() const;
    std::vector<FindingRow*> findingRows() const;
    bool showsNoProcessText() const;
    // Each process row's texts: "name  pid N" and then its open paths as shown.
    std::vector<QStringList> processTexts() const;
    // The Quit button of a listed process; none when it is not listed or quitting cannot be asked.
    QPushButton* quitButton(std::int32_t pid) const;

private:
    void refresh();
    void rebuildFindings();
    void rebuildProcesses();
    QWidget* processRow(const core::BlockingProcess& process);
    // Asks first for a quit, then hands the fix to the model.
    void request(const core::DiagnosticFix& fix);

    DiagnosticModel& model_;
    QLabel* icon_ = nullptr;
    QPushButton* runAgain_ = nullptr;
    QWidget* progress_ = nullptr;
    QGroupBox* findingsGroup_ = nullptr;
    QLabel* verdict_ = nullptr;
    QVBoxLayout* findings_ = nullptr;
    QLabel* noProcesses_ = nullptr;
    QVBoxLayout* processes_ = nullptr;
    std::vector<QWidget*> processRows_;
    std::vector<QStringList> processTexts_;
    std::map<std::int32_t, QPushButton*> quitButtons_;
    std::optional<core::DiagnosticReport> shownReport_;
    std::optional<std::vector<core::BlockingProcess>> shownProcesses_;
};

} // namespace sorvel::app
