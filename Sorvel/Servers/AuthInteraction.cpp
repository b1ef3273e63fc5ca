/*
 * Answers the login's requests for secrets: each one builds a SecretQuestion, blocks in
 * ServerPrompting::awaitSecret and returns the text, or none when the user cancels. A password is
 * also held under `lock_`, so the connection manager can fetch it after the login and decide where
 * to keep it.
 */
#include "Sorvel/Servers/AuthInteraction.h"

#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/Servers/ServerPrompts.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::app {

AuthInteraction::AuthInteraction(ServerConfig server, std::shared_ptr<Keychain> keychain)
    : server_(std::move(server)), keychain_(keychain ? std::move(keychain) : Keychain::shared())
{
}

SecretQuestion AuthInteraction::passwordQuestion(const ServerConfig& server, int attempt, Keychain& keychain)
{
    return {L("Password for %@", server.displayAddress()),
            attempt < 2 ? L("Enter the password of this account.") : L("The password was rejected. Try again."),
            true, Keychain::rememberLabel(keychain)};
}

SecretQuestion AuthInteraction::passphraseQuestion(const std::string& keyPath, int attempt, Keychain& keychain)
{
    return {L("Passphrase for key “%@”", RemotePath::lastComponent(keyPath)),
            attempt < 2 ? L("This private key is encrypted.") : L("Wrong passphrase. Try again."), true,
            Keychain::rememberLabel(keychain)};
}

SecretQuestion AuthInteraction::keyboardInteractiveQuestion(const std::string& name, const std::string& instruction,
                                                            const ssh::KeyboardInteractivePrompt& prompt)
{
    std::string message = instruction;
    if (!prompt.prompt.empty()) {
        // An instruction "Sign in" with the prompt "Code:" becomes two lines; without an
        // instruction the message is just "Code:", with no blank line before it.
        message += (message.empty() ? "" : "\n") + prompt.prompt;
    }
    // Having no remember label leaves the box out, so these answers cannot be marked for keeping.
    return {name.empty() ? L("Authentication") : name, message, !prompt.echo, std::nullopt};
}

std::optional<std::string> AuthInteraction::password(int attempt)
{
    auto answer = ServerPrompting::awaitSecret(passwordQuestion(server_, attempt, *keychain_));
    if (!answer) {
        return std::nullopt;
    }
    // Locked only after the wait, so the getters never block while the user types. A later attempt
    // overwrites both values together, which leaves the password that was tried last.
    std::lock_guard guard(lock_);
    acceptedPassword_ = answer->text;
    remember_ = answer->remember;
    return answer->text;
}

std::optional<std::string> AuthInteraction::passphrase(const std::string& keyPath, int attempt)
{
    auto answer = ServerPrompting::awaitSecret(passphraseQuestion(keyPath, attempt, *keychain_));
    if (!answer) {
        return std::nullopt;
    }
    // Kept before it is tried: the account names the path as the client passed it, which the
    // connection manager expanded itself, so both name the same item.
    if (answer->remember) {
        keychain_->set(answer->text, Keychain::passphraseAccount(keyPath));
    }
    return answer->text;
}

std::optional<std::vector<std::string>>
AuthInteraction::keyboardInteractive(const std::string& name, const std::string& instruction,
                                     const std::vector<ssh::KeyboardInteractivePrompt>& prompts)
{
    std::vector<std::string> answers;
    for (const auto& prompt : prompts) {
        auto answer = ServerPrompting::awaitSecret(keyboardInteractiveQuestion(name, instruction, prompt));
        if (!answer) {
            // One cancelled prompt gives up the whole round, including the answers already typed.
            return std::nullopt;
        }
        answers.push_back(std::move(answer->text));
    }
    // One answer per prompt, in the same order; a round without prompts gives an empty list, which
    // is not a cancellation.
    return answers;
}

std::optional<std::string> AuthInteraction::acceptedPassword() const
{
    std::lock_guard guard(lock_);
    return acceptedPassword_;
}

bool AuthInteraction::remember() const
{
    std::lock_guard guard(lock_);
    return remember_;
}

} // namespace sorvel::app
