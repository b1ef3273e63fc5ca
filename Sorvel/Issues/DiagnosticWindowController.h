// The diagnostic windows: every request opens a window of its own over a new model, centred on the
// screen, and starts its first pass. The panes' "Diagnose Write Access…" and "Which App Is Using This?",
// and the remedy that diagnoses an issue's item, all come through `show`. Main thread.
//
//     DiagnosticWindowController::show("/home/ann/report.odt", core::WriteOperation::write, false);
#pragma once

#include <string>
#include <vector>

#include <QObject>

#include "SorvelCore/Explainer/DiagnosticFinding.h"

class QWidget;

namespace sorvel::app {

class DiagnosticModel;
class DiagnosticView;

class DiagnosticWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr int windowWidth = 620;
    static constexpr int windowHeight = 560;

    // Logs "Diagnostic window", opens a new window about the local path (never an existing one) and
    // starts its first pass. With `focusProcesses`, the processes listed for a folder include those
    // that hold anything inside it. The window is centred on the screen of `near` (else of the active
    // window). Answers the window's controller, which lives as long as the window.
    static DiagnosticWindowController* show(const std::string& path, core::WriteOperation operation,
                                            bool focusProcesses, QWidget* near = nullptr);

    // The controllers of the open windows, in the order they were opened.
    static const std::vector<DiagnosticWindowController*>& openControllers();

    ~DiagnosticWindowController() override;

    QWidget* window() const { return window_; }
    DiagnosticModel& model() const { return *model_; }
    DiagnosticView& view() const { return *view_; }

private:
    DiagnosticWindowController(QWidget* window, DiagnosticModel* model, DiagnosticView* view);

    QWidget* window_;
    DiagnosticModel* model_;
    DiagnosticView* view_;
};

} // namespace sorvel::app
