// How a remembered server authenticates: a password asked at connection time, a private key file, or
// an SSH agent. Holds no secret.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace sorvel {

class SSHAuthMethod {
public:
    struct Password {
        bool operator==(const Password&) const = default;
    };
    struct PublicKey {
        std::string path; // may begin with "~"
        bool operator==(const PublicKey&) const = default;
    };
    struct Agent {
        std::optional<std::string> socketPath; // none: looked up at connection time
        bool operator==(const Agent&) const = default;
    };
    using Value = std::variant<Password, PublicKey, Agent>;

    SSHAuthMethod() = default;
    SSHAuthMethod(Value value) : value_(std::move(value)) {}
    static SSHAuthMethod password() { return {Password{}}; }
    static SSHAuthMethod publicKey(std::string path) { return {PublicKey{std::move(path)}}; }
    static SSHAuthMethod agent(std::optional<std::string> socketPath = std::nullopt)
    {
        return {Agent{std::move(socketPath)}};
    }

    const Value& value() const { return value_; }
    // "password", "key" or "agent": the "auth" parameter of logged server actions.
    std::string displayKey() const;

    bool operator==(const SSHAuthMethod&) const = default;

private:
    Value value_;
};

// JSON: {"password":{}}, {"publicKey":{"path":…}} or {"agent":{"socketPath":…}} ({"agent":{}} without a
// socket); paths through PathCoding.
void to_json(nlohmann::json& j, const SSHAuthMethod& auth);
void from_json(const nlohmann::json& j, SSHAuthMethod& auth);

} // namespace sorvel

template <> struct std::hash<sorvel::SSHAuthMethod> {
    std::size_t operator()(const sorvel::SSHAuthMethod& auth) const noexcept;
};
