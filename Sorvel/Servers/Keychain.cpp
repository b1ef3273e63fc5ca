#include "Sorvel/Servers/Keychain.h"

#include "SorvelBase/Model/Coding/UuidText.h"

namespace sorvel::app {

std::string Keychain::passwordAccount(const QUuid& serverID)
{
    return "password:" + uuidText(serverID);
}

} // namespace sorvel::app
