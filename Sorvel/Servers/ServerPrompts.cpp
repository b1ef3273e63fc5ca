#include "Sorvel/Servers/ServerPrompts.h"

#include <utility>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/Concurrency/MainThreadAnswer.h"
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

// Asks on the main thread, after any question still open, and waits. Without installed prompts the
// question is answered at once, unasked.
template <typename T, typename Ask> T awaitOnMain(T unanswered, Ask ask)
{
    if (isMainThread()) {
        return unanswered;
    }
    GateHold hold;
    return awaitMainThreadAnswer<T>([ask, unanswered](std::function<void(T)> answer) -> ServerPrompts::Withdraw {
        auto* prompts = current();
        if (prompts == nullptr) {
            answer(unanswered);
            return {};
        }
        // A second answer would resume the waiter twice.
        return ask(*prompts, answeredOnce(std::move(answer)));
    });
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
