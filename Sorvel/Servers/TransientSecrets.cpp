/*
 * Keeps passwords in one process-wide map keyed by server, with reads and writes under the same
 * mutex.
 */
#include "Sorvel/Servers/TransientSecrets.h"

namespace sorvel::app {

TransientSecrets& TransientSecrets::shared()
{
    // Allocated once and never deleted, so a worker can still use it while static objects are
    // destroyed at exit.
    static auto* secrets = new TransientSecrets();
    return *secrets;
}

std::optional<std::string> TransientSecrets::password(const QUuid& serverID) const
{
    std::lock_guard guard(lock_);
    auto found = passwords_.find(serverID);
    if (found == passwords_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void TransientSecrets::setPassword(const QUuid& serverID, std::string password)
{
    std::lock_guard guard(lock_);
    passwords_[serverID] = std::move(password);
}

} // namespace sorvel::app
