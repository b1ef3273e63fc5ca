/*
 * Each question goes to the interface installed in operationServices(); without one the caller
 * gets the answer of a refusal at once. The forms for worker threads add nothing to that: they hop
 * to the main thread, call the plain forms there and block until the reply arrives, so the same
 * single reply and the same fallback hold on both paths.
 */
#include "Sorvel/Operations/OperationQuestions.h"

#include <utility>

#include "Sorvel/Concurrency/MainThreadAnswer.h"
#include "Sorvel/Operations/OperationServices.h"

namespace sorvel::app::Questions {

namespace {

// Asks on the main thread and waits; the window is looked up there, where it lives.
template <typename T, typename Ask> T awaitAnswer(const QPointer<QObject>& window, Ask ask)
{
    // The window pointer is read only inside the function that runs on the main thread, so a
    // window destroyed in the meantime arrives as null. That function returns the question's
    // Withdraw, through which a cancelled wait takes the question back.
    return awaitMainThreadAnswer<T>(
        [guard = window, ask](std::function<void(T)> answer) { return ask(guard.data(), std::move(answer)); });
}

} // namespace

OperationQuestions::Withdraw
resolveConflicts(const std::vector<core::ConflictInfo>& conflicts, QObject* window,
                 std::function<void(std::optional<OperationQuestions::Resolutions>)> answer)
{
    auto reply = answeredOnce(std::move(answer));
    if (auto* questions = operationServices().questions) {
        return questions->resolveConflicts(conflicts, window, reply);
    }
    // The reply runs before this function returns, so a caller must be ready for its answer inside
    // the call. The empty Withdraw says that nothing is left open.
    reply(std::nullopt);
    return {};
}

OperationQuestions::Withdraw confirmManifest(const core::DataLossManifest& manifest, QObject* window,
                                             std::function<void(bool)> answer)
{
    auto reply = answeredOnce(std::move(answer));
    if (auto* questions = operationServices().questions) {
        return questions->confirmManifest(manifest, window, reply);
    }
    reply(false);
    return {};
}

void ask(const Alert& alert, QObject* window, std::function<void(int response)> answer)
{
    auto reply = answeredOnce(std::move(answer));
    if (auto* questions = operationServices().questions) {
        questions->ask(alert, window, reply);
        return;
    }
    // 0 lies below Alert::firstButton (1000), so it matches no button and reads like an alert
    // closed in another way.
    reply(0);
}

std::optional<OperationQuestions::Resolutions>
awaitConflicts(const std::vector<core::ConflictInfo>& conflicts, const QPointer<QObject>& window)
{
    using Answer = std::optional<OperationQuestions::Resolutions>;
    // The conflicts are captured by value, because a cancelled worker can leave this function, and
    // its arguments, before the question is done with them.
    return awaitAnswer<Answer>(window, [conflicts](QObject* w, std::function<void(Answer)> reply) {
        return resolveConflicts(conflicts, w, std::move(reply));
    });
}

bool awaitManifest(const core::DataLossManifest& manifest, const QPointer<QObject>& window)
{
    return awaitAnswer<bool>(window, [manifest](QObject* w, std::function<void(bool)> reply) {
        return confirmManifest(manifest, w, std::move(reply));
    });
}

} // namespace sorvel::app::Questions
