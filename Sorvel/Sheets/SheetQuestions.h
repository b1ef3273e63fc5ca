// The operation centre's questions as the user sees them: the conflict and data-loss sheets and the
// alerts of the removal commands, each window-modal on the window of the command, or free-standing
// without one. The start-up installs the one instance as OperationServices::questions.
#pragma once

#include "Sorvel/Operations/OperationQuestions.h"

class QWidget;

namespace sorvel::app {

class SheetQuestions : public OperationQuestions {
public:
    static SheetQuestions& shared();

    Withdraw resolveConflicts(const std::vector<core::ConflictInfo>& conflicts, QObject* window,
                              std::function<void(std::optional<Resolutions>)> answer) override;
    Withdraw confirmManifest(const core::DataLossManifest& manifest, QObject* window,
                             std::function<void(bool)> answer) override;
    void ask(const Alert& alert, QObject* window, std::function<void(int response)> answer) override;

    // The top-level window of the object a command named, or none.
    static QWidget* windowOf(QObject* window);
};

} // namespace sorvel::app
