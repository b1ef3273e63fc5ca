#include "SorvelBase/Servers/SSHAuthMethod.h"

#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"

namespace sorvel {

namespace {
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;
} // namespace

std::string SSHAuthMethod::displayKey() const
{
    return std::visit(Overloaded{[](const Password&) { return "password"; },
                                 [](const PublicKey&) { return "key"; },
                                 [](const Agent&) { return "agent"; }},
                      value_);
}

void to_json(nlohmann::json& j, const SSHAuthMethod& auth)
{
    std::visit(Overloaded{[&](const SSHAuthMethod::Password&) {
                              j = {{"password", nlohmann::json::object()}};
                          },
                          [&](const SSHAuthMethod::PublicKey& key) {
                              j = {{"publicKey", {{"path", PathCoding::encode(key.path)}}}};
                          },
                          [&](const SSHAuthMethod::Agent& agent) {
                              auto payload = nlohmann::json::object();
                              if (agent.socketPath) {
                                  payload["socketPath"] = PathCoding::encode(*agent.socketPath);
                              }
                              j = {{"agent", payload}};
                          }},
               auth.value());
}

void from_json(const nlohmann::json& j, SSHAuthMethod& auth)
{
    const auto& o = JSONFields::object(j, "an authentication method");
    auto [name, payload] = JSONFields::oneCase(o, {"password", "publicKey", "agent"});
    JSONFields::object(*payload, "the payload of \"" + name + "\"");
    if (name == "password") {
        auth = SSHAuthMethod::password();
    } else if (name == "publicKey") {
        auth = SSHAuthMethod::publicKey(PathCoding::decode(JSONFields::string(*payload, "path")));
    } else {
        auto socket = JSONFields::optionalString(*payload, "socketPath");
        auth = SSHAuthMethod::agent(socket ? std::optional(PathCoding::decode(*socket)) : std::nullopt);
    }
}

} // namespace sorvel

std::size_t std::hash<sorvel::SSHAuthMethod>::operator()(const sorvel::SSHAuthMethod& auth) const noexcept
{
    sorvel::Hasher hasher;
    hasher.add(auth.value().index());
    if (const auto* key = std::get_if<sorvel::SSHAuthMethod::PublicKey>(&auth.value())) {
        hasher.add(key->path);
    } else if (const auto* agent = std::get_if<sorvel::SSHAuthMethod::Agent>(&auth.value())) {
        hasher.add(agent->socketPath);
    }
    return hasher.value();
}
