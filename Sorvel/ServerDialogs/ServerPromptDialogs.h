// The server connections' questions as the user sees them: host keys in alerts, secrets in the
// secret prompt, each application-modal. The start-up installs the one instance (ServerPrompts).
#pragma once

#include "Sorvel/Servers/ServerPrompts.h"

namespace sorvel::app {

class ServerPromptDialogs : public ServerPrompts {
public:
    static ServerPromptDialogs& shared();

    Withdraw askSecret(const SecretQuestion& question,
                       std::function<void(std::optional<SecretAnswer>)> answer) override;
    Withdraw askAlert(const Alert& alert, std::function<void(int response)> answer) override;
};

} // namespace sorvel::app
