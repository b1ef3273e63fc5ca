// The secret store of server passwords, as the rest of the application sees it. The server
// connections implement it over the Secret Service; the state store deletes through it when a server
// is forgotten.
#pragma once

#include <string>

#include <QUuid>

namespace sorvel::app {

class Keychain {
public:
    virtual ~Keychain() = default;

    // Deletes the secret stored under `account`, if any. Never fails towards the caller: an
    // implementation logs "Keychain delete" (info, category "ssh") with `account` and its status.
    virtual void deleteItem(const std::string& account) noexcept = 0;

    // The account under which a server's password is stored: "password:" and the upper-case identifier.
    static std::string passwordAccount(const QUuid& serverID);
};

} // namespace sorvel::app
