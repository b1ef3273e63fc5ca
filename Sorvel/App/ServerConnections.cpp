#include "Sorvel/App/ServerConnections.h"

#include "Sorvel/App/AppDelegate.h"
#include "Sorvel/ServerDialogs/ServerPromptDialogs.h"
#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/State/AppStateStore.h"

namespace sorvel::app::ServerConnections {

void install(AppDelegate&)
{
    AppStateStore::shared().setKeychain(Keychain::shared());
    ServerPrompts::install(&ServerPromptDialogs::shared());
}

} // namespace sorvel::app::ServerConnections
