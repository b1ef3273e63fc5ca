// Items of the desktop's Secret Service (GNOME Keyring, KWallet's service, KeePassXC) through libsecret:
// looking up, storing and clearing the secret of an item identified by a schema name and text
// attributes, in the default collection. Each call blocks its thread for as long as the service takes,
// which may be minutes while it asks the user to unlock the collection: never call it on the UI thread.
//
// Every call answers a status text: "0" for success, "-25300" when no item matched, else the D-Bus
// error name the service answered ("org.freedesktop.Secret.Error.IsLocked"), or, for a failure that
// never reached the service, the error's domain and code ("g-io-error-quark.0").
#pragma once

#include <map>
#include <optional>
#include <string>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel::platform::SecretService {

inline constexpr const char* success = "0";
inline constexpr const char* notFound = "-25300";

// Attribute name → value; every attribute of a schema is a text.
using Attributes = std::map<std::string, std::string>;

// Whether a Secret Service runs on the session bus or can be started there. False without a session
// bus. Blocks for one round trip to the bus.
bool available();

struct Lookup {
    std::string status;
    // The secret's bytes; none when nothing matched or the call failed.
    std::optional<Bytes> value;
};

// The secret of the first item with exactly these attributes. Items of other schemas with the same
// attributes match too: the desktop's own tools (secret-tool) store items without a schema name.
Lookup lookup(const std::string& schema, const Attributes& attributes);

// Stores the secret in the default collection, replacing the item of the same schema and attributes.
std::string store(const std::string& schema, const Attributes& attributes, const std::string& label,
                  const Bytes& secret);

// Removes every item with these attributes; "-25300" when there was none.
std::string clear(const std::string& schema, const Attributes& attributes);

} // namespace sorvel::platform::SecretService
