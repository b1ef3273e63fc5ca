#include "Sorvel/Operations/OperationQuestions.h"

#include <atomic>
#include <memory>
#include <utility>

#include "Sorvel/Operations/MainThread.h"
#include "Sorvel/Operations/OperationServices.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Future.h"

namespace sorvel::app::Questions {

namespace {

// An answer that reaches its receiver once, however often the sheet calls it.
template <typename... Args> std::function<void(Args...)> once(std::function<void(Args...)> answer)
{
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [used, answer = std::move(answer)](Args... args) {
        if (!used->exchange(true)) {
            answer(std::move(args)...);
        }
    };
}

// Asks on the main thread and waits; the window is looked up there, where it lives. A waiter that is
// cancelled takes its question back; being posted after the question, the withdrawal always finds it
// asked.
template <typename T, typename Ask> T awaitAnswer(const QPointer<QObject>& window, Ask ask)
{
    Promise<T> promise;
    auto future = promise.future();
    // Main thread only.
    auto withdraw = std::make_shared<OperationQuestions::Withdraw>();
    postToMain([guard = window, ask, promise, withdraw]() mutable {
        *withdraw = ask(guard.data(), std::function<void(T)>([promise](T value) mutable {
                            promise.setValue(std::move(value));
                        }));
    });
    try {
        return future.get();
    } catch (const CancellationError&) {
        postToMain([withdraw] {
            if (auto taken = std::exchange(*withdraw, {})) {
                taken();
            }
        });
        throw;
    }
}

} // namespace

OperationQuestions::Withdraw
resolveConflicts(const std::vector<core::ConflictInfo>& conflicts, QObject* window,
                 std::function<void(std::optional<OperationQuestions::Resolutions>)> answer)
{
    auto reply = once(std::move(answer));
    if (auto* questions = operationServices().questions) {
        return questions->resolveConflicts(conflicts, window, reply);
    }
    reply(std::nullopt);
    return {};
}

OperationQuestions::Withdraw confirmManifest(const core::DataLossManifest& manifest, QObject* window,
                                             std::function<void(bool)> answer)
{
    auto reply = once(std::move(answer));
    if (auto* questions = operationServices().questions) {
        return questions->confirmManifest(manifest, window, reply);
    }
    reply(false);
    return {};
}

void ask(const Alert& alert, QObject* window, std::function<void(int response)> answer)
{
    auto reply = once(std::move(answer));
    if (auto* questions = operationServices().questions) {
        questions->ask(alert, window, reply);
        return;
    }
    reply(0);
}

std::optional<OperationQuestions::Resolutions>
awaitConflicts(const std::vector<core::ConflictInfo>& conflicts, const QPointer<QObject>& window)
{
    using Answer = std::optional<OperationQuestions::Resolutions>;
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
