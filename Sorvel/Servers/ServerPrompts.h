// The questions a connection puts to the user while it is made: whether to trust a host key (an alert)
// and a secret (a password, a passphrase, the answer to a server's prompt). The dialogs implement
// ServerPrompts and install it at start-up; a connection's thread asks through ServerPrompting, which
// shows the question on the main thread and waits for the answer there, one question at a time over
// the whole program. The UI thread never waits: dialogs are opened, not run in a loop of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Sorvel/Operations/OperationQuestions.h"

namespace sorvel::app {

struct SecretQuestion {
    std::string title;
    std::string message;
    // Hides what is typed.
    bool secure = true;
    // The title of a remember box, ticked when the prompt opens; none: no box.
    std::optional<std::string> rememberLabel;

    bool operator==(const SecretQuestion&) const = default;
};

struct SecretAnswer {
    std::string text;
    // Whether the prompt had a remember box and it was ticked when the user confirmed.
    bool remember = false;

    bool operator==(const SecretAnswer&) const = default;
};

class ServerPrompts {
public:
    // Closes the question as if it had been cancelled; main thread; nothing once it is answered.
    using Withdraw = std::function<void()>;

    virtual ~ServerPrompts() = default;
    // Main thread. `answer` is called once: the secret, or none when the user cancelled.
    virtual Withdraw askSecret(const SecretQuestion& question,
                               std::function<void(std::optional<SecretAnswer>)> answer) = 0;
    // Main thread. `answer` is called once with the response of the button chosen
    // (Alert::firstButton + its index), or 0 when the alert ended otherwise.
    virtual Withdraw askAlert(const Alert& alert, std::function<void(int response)> answer) = 0;

    // Main thread.
    static void install(ServerPrompts* prompts);
    static ServerPrompts* installed();
};

namespace ServerPrompting {

// From a connection's thread: asks on the main thread and waits for the answer, after any question
// still open. Without installed prompts, and when called on the main thread itself (which must never
// wait for its own dialogs), a secret is cancelled and an alert answers 0. A waiter that is cancelled
// takes its question back and throws the cancellation error.
std::optional<SecretAnswer> awaitSecret(const SecretQuestion& question);
int awaitAlert(const Alert& alert);

} // namespace ServerPrompting

} // namespace sorvel::app
