#include "Sorvel/Servers/ServerPrompts.h"

#include <atomic>
#include <memory>
#include <utility>

#include "Sorvel/Operations/MainThread.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/Semaphore.h"

namespace sorvel::app {

namespace {

ServerPrompts*& current()
{
    static ServerPrompts* prompts = nullptr;
    return prompts;
}

// One question at a time: a second connection's prompt waits until the first is answered.
Semaphore& gate()
{
    static Semaphore semaphore(1);
    return semaphore;
}

struct GateHold {
    GateHold() { gate().acquire(); }
    ~GateHold() { gate().release(); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;
};

// Asks on the main thread and waits. Being posted after the question, a withdrawal always finds it
// asked (or answered, when it does nothing).
template <typename T, typename Ask> T awaitOnMain(T unanswered, Ask ask)
{
    if (isMainThread()) {
        return unanswered;
    }
    GateHold hold;
    Promise<T> promise;
    auto future = promise.future();
    auto withdraw = std::make_shared<ServerPrompts::Withdraw>();
    postToMain([ask, promise, withdraw, unanswered]() mutable {
        auto used = std::make_shared<std::atomic<bool>>(false);
        std::function<void(T)> answer = [promise, used](T value) mutable {
            if (!used->exchange(true)) {
                promise.setValue(std::move(value));
            }
        };
        if (auto* prompts = current()) {
            *withdraw = ask(*prompts, answer);
        } else {
            answer(unanswered);
        }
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

void ServerPrompts::install(ServerPrompts* prompts)
{
    current() = prompts;
}

ServerPrompts* ServerPrompts::installed()
{
    return current();
}

namespace ServerPrompting {

std::optional<SecretAnswer> awaitSecret(const SecretQuestion& question)
{
    using Answer = std::optional<SecretAnswer>;
    return awaitOnMain<Answer>(std::nullopt, [question](ServerPrompts& prompts, std::function<void(Answer)> answer) {
        return prompts.askSecret(question, std::move(answer));
    });
}

int awaitAlert(const Alert& alert)
{
    return awaitOnMain<int>(0, [alert](ServerPrompts& prompts, std::function<void(int)> answer) {
        return prompts.askAlert(alert, std::move(answer));
    });
}

} // namespace ServerPrompting

} // namespace sorvel::app
