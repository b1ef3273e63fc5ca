// The interface through which authentication asks the user for secrets. Every call blocks
// the asking thread; an absent answer means the user gave none.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvel::ssh {

struct KeyboardInteractivePrompt {
    std::string prompt;
    bool echo = false;
    bool operator==(const KeyboardInteractivePrompt&) const = default;
};

class SSHInteraction {
public:
    virtual ~SSHInteraction() = default;
    virtual std::optional<std::string> passphrase(const std::string& keyPath, int attempt) = 0;
    virtual std::optional<std::vector<std::string>>
    keyboardInteractive(const std::string& name, const std::string& instruction,
                        const std::vector<KeyboardInteractivePrompt>& prompts) = 0;
    virtual std::optional<std::string> password(int attempt) = 0;
};

} // namespace sorvel::ssh
