// The secrets a connection asks the user for while it logs in: the account's password, the passphrase
// of an encrypted private key, the answers to a server's keyboard-interactive prompts. Each is asked in
// a prompt on the main thread (ServerPrompting) while the connection's thread waits. The last password
// entered is remembered with its Remember box, for the connection manager to keep once it logged in; a
// passphrase whose box was ticked goes to the keychain at once; prompt answers are never kept.
//
// One per connection attempt.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Servers/ServerConfig.h"
#include "SorvelSSH/Types/SSHInteraction.h"

namespace sorvel::app {

class Keychain;
struct SecretQuestion;

class AuthInteraction : public ssh::SSHInteraction {
public:
    // `keychain`: where remembered passphrases go (the program's by default).
    explicit AuthInteraction(ServerConfig server, std::shared_ptr<Keychain> keychain = nullptr);

    std::optional<std::string> passphrase(const std::string& keyPath, int attempt) override;
    std::optional<std::vector<std::string>>
    keyboardInteractive(const std::string& name, const std::string& instruction,
                        const std::vector<ssh::KeyboardInteractivePrompt>& prompts) override;
    std::optional<std::string> password(int attempt) override;

    // The last password entered in the password prompt, and whether its Remember box was ticked.
    std::optional<std::string> acceptedPassword() const;
    bool remember() const;

    // The prompts, as the user sees them.
    static SecretQuestion passwordQuestion(const ServerConfig& server, int attempt, Keychain& keychain);
    static SecretQuestion passphraseQuestion(const std::string& keyPath, int attempt, Keychain& keychain);
    static SecretQuestion keyboardInteractiveQuestion(const std::string& name, const std::string& instruction,
                                                      const ssh::KeyboardInteractivePrompt& prompt);

private:
    const ServerConfig server_;
    const std::shared_ptr<Keychain> keychain_;
    mutable std::mutex lock_;
    std::optional<std::string> acceptedPassword_;
    bool remember_ = false;
};

} // namespace sorvel::app
