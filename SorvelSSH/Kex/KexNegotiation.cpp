#include "SorvelSSH/Kex/KexNegotiation.h"

#include <algorithm>

#include "SorvelSSH/Errors/SSHError.h"

namespace sorvel::ssh {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// A key-exchange list without the markers that announce extensions and name no algorithm.
std::vector<std::string> withoutMarkers(const std::vector<std::string>& names)
{
    std::vector<std::string> kept;
    for (const auto& name : names) {
        if (name != KexMarker::extInfoClient && name != KexMarker::extInfoServer && name != KexMarker::strictClient &&
            name != KexMarker::strictServer) {
            kept.push_back(name);
        }
    }
    return kept;
}

// The failure of a kind, with what both sides offered for it.
SSHError nothingInCommon(const char* kind, const std::vector<std::string>& client,
                         const std::vector<std::string>& server)
{
    if (std::string_view(kind) == "key exchange") {
        return SSHError::noCommonAlgorithm(kind, {withoutMarkers(client), withoutMarkers(server)});
    }
    return SSHError::noCommonAlgorithm(kind, {client, server});
}

// The client's list reduced to the names `known` maps to a case, in order; the choice then runs against
// the server's full list.
template <typename Known>
auto chooseKnown(const std::vector<std::string>& client, const std::vector<std::string>& server, Known known,
                 const char* kind)
{
    std::vector<std::string> reduced;
    for (const auto& name : client) {
        if (known(name)) {
            reduced.push_back(name);
        }
    }
    auto chosen = KexNegotiation::choose(reduced, server);
    if (!chosen) {
        throw nothingInCommon(kind, client, server);
    }
    return *known(*chosen);
}

std::optional<MACAlgorithm> chooseMAC(CipherAlgorithm cipher, const std::vector<std::string>& client,
                                      const std::vector<std::string>& server)
{
    if (isAEAD(cipher)) {
        return std::nullopt;
    }
    return chooseKnown(client, server, macAlgorithmFromRaw, "MAC");
}

void chooseNoCompression(const std::vector<std::string>& client, const std::vector<std::string>& server)
{
    auto chosen = KexNegotiation::choose(client, server);
    if (!chosen || *chosen != "none") {
        throw nothingInCommon("compression", client, server);
    }
}

const std::string* firstName(const std::vector<std::string>& list)
{
    return list.empty() ? nullptr : &list.front();
}

bool sameFirst(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    auto* x = firstName(a);
    auto* y = firstName(b);
    if (x == nullptr || y == nullptr) {
        return x == y;
    }
    return *x == *y;
}

} // namespace

NegotiatedAlgorithms NegotiatedKex::publicDescription() const
{
    auto macName = [](const std::optional<MACAlgorithm>& mac) {
        return mac ? std::string(rawValue(*mac)) : std::string("<implicit>");
    };
    return {std::string(rawValue(kex)),
            std::string(rawValue(hostKey)),
            std::string(rawValue(cipherC2S)),
            std::string(rawValue(cipherS2C)),
            macName(macC2S),
            macName(macS2C)};
}

namespace KexNegotiation {

std::optional<std::string> choose(const std::vector<std::string>& client,
                                  const std::vector<std::string>& server)
{
    for (const auto& name : client) {
        if (contains(server, name)) {
            return name;
        }
    }
    return std::nullopt;
}

NegotiatedKex negotiate(const KexInitMessage& client, const KexInitMessage& server, bool isServer)
{
    NegotiatedKex result{};
    result.kex = chooseKnown(client.kex, server.kex, kexAlgorithmFromRaw, "key exchange");
    result.hostKey = chooseKnown(client.hostKey, server.hostKey, hostKeyAlgorithmFromRaw, "host key");
    result.cipherC2S = chooseKnown(client.encC2S, server.encC2S, cipherAlgorithmFromRaw, "cipher");
    result.cipherS2C = chooseKnown(client.encS2C, server.encS2C, cipherAlgorithmFromRaw, "cipher");
    result.macC2S = chooseMAC(result.cipherC2S, client.macC2S, server.macC2S);
    result.macS2C = chooseMAC(result.cipherS2C, client.macS2C, server.macS2C);
    chooseNoCompression(client.compC2S, server.compC2S);
    chooseNoCompression(client.compS2C, server.compS2C);
    result.strict =
        contains(client.kex, KexMarker::strictClient) && contains(server.kex, KexMarker::strictServer);
    result.peerSupportsExtInfo = isServer ? contains(client.kex, KexMarker::extInfoClient)
                                          : contains(server.kex, KexMarker::extInfoServer);
    return result;
}

bool guessIsWrong(const KexInitMessage& client, const KexInitMessage& server)
{
    return !sameFirst(client.kex, server.kex) || !sameFirst(client.hostKey, server.hostKey);
}

} // namespace KexNegotiation

} // namespace sorvel::ssh
