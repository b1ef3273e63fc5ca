// The names of the algorithms in force on a connection.
#pragma once

#include <string>

namespace sorvel::ssh {

struct NegotiatedAlgorithms {
    std::string kex;
    std::string hostKey;
    std::string cipherClientToServer;
    std::string cipherServerToClient;
    std::string macClientToServer;
    std::string macServerToClient;

    bool operator==(const NegotiatedAlgorithms&) const = default;

    // All six empty: what a connection reports until its first key exchange has chosen.
    static NegotiatedAlgorithms none() { return {}; }
};

} // namespace sorvel::ssh
