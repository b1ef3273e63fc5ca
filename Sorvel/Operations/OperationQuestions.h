// The questions the operation centre puts to the user before it changes files: which resolution each
// name conflict of a copy or move takes, whether the data-loss manifest is accepted, and the alerts of
// the Trash and deletion commands. The sheets implement this interface; the centre asks on the main
// thread and goes on when the answer comes, never waiting inside an event loop of its own.
//
// `window` is the window the command came from (a QWidget, passed as its QObject so that the models
// need no widget header): a sheet on it, or a free-standing dialog when it is null or gone.
#pragma once

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Model/DataLossManifest.h"
#include "SorvelCore/Engine/Model/OperationPlan.h"

namespace sorvel::app {

// A question with buttons, answered with the response of the button chosen.
struct Alert {
    enum class Style { warning, critical };
    struct Button {
        QString title;
        // Drawn as the one that destroys data.
        bool destructive = false;
        bool operator==(const Button&) const = default;
    };

    // The response of the first button; the second is firstButton + 1, and so on. Closing the alert in
    // any other way answers something else.
    static constexpr int firstButton = 1000;

    Style style = Style::warning;
    QString message;
    std::optional<QString> informative;
    // In order; the first is the default button.
    std::vector<Button> buttons;

    bool operator==(const Alert&) const = default;
};

class OperationQuestions {
public:
    using Resolutions = std::unordered_map<FileLocation, ConflictResolution>;
    // Takes a question back when its operation no longer waits for it (it was cancelled): the view
    // closes and answers as the user's refusal would (no map, false). Main thread; does nothing once the
    // question is answered. Empty when there is nothing to take back.
    using Withdraw = std::function<void()>;

    virtual ~OperationQuestions() = default;

    // One answer per conflict, keyed by the incoming item's location and taken from its allowed list;
    // none when the user stopped. `answer` is called once, on the main thread.
    virtual Withdraw resolveConflicts(const std::vector<core::ConflictInfo>& conflicts, QObject* window,
                                      std::function<void(std::optional<Resolutions>)> answer) = 0;
    // True when the user accepts what the manifest loses.
    virtual Withdraw confirmManifest(const core::DataLossManifest& manifest, QObject* window,
                                     std::function<void(bool)> answer) = 0;
    // A sheet on the window, or application-modal without one.
    virtual void ask(const Alert& alert, QObject* window, std::function<void(int response)> answer) = 0;
};

// The questions as the centre asks them: through the installed interface, each answer taken once (a
// second is ignored), and the safe answer when none is installed.
namespace Questions {

// Main thread.
OperationQuestions::Withdraw
resolveConflicts(const std::vector<core::ConflictInfo>& conflicts, QObject* window,
                 std::function<void(std::optional<OperationQuestions::Resolutions>)> answer);
OperationQuestions::Withdraw confirmManifest(const core::DataLossManifest& manifest, QObject* window,
                                             std::function<void(bool)> answer);
void ask(const Alert& alert, QObject* window, std::function<void(int response)> answer);

// From an operation's worker thread: asks on the main thread and waits for the answer. Throws the
// cancellation error when the operation is cancelled meanwhile, and takes the question back so that
// no sheet stays open for an operation that has ended. The window's guard is made on the main thread,
// where the window lives.
std::optional<OperationQuestions::Resolutions>
awaitConflicts(const std::vector<core::ConflictInfo>& conflicts, const QPointer<QObject>& window);
bool awaitManifest(const core::DataLossManifest& manifest, const QPointer<QObject>& window);

} // namespace Questions

} // namespace sorvel::app
