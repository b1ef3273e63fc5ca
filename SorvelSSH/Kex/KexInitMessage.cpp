#include "SorvelSSH/Kex/KexInitMessage.h"

#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

KexInitMessage KexInitMessage::client(const AlgorithmPreferences& preferences, Bytes cookie,
                                      bool firstOfConnection)
{
    KexInitMessage m;
    m.cookie = std::move(cookie);
    m.kex = preferences.kex;
    if (firstOfConnection) {
        m.kex.emplace_back(KexMarker::extInfoClient);
        m.kex.emplace_back(KexMarker::strictClient);
    }
    m.hostKey = preferences.hostKey;
    m.encC2S = m.encS2C = preferences.ciphers;
    m.macC2S = m.macS2C = preferences.macs;
    m.compC2S = m.compS2C = {"none"};
    return m;
}

Bytes KexInitMessage::encode() const
{
    SSHWriter w(sshMsgKexInit, 1024);
    w.raw(cookie);
    for (const auto* list :
         {&kex, &hostKey, &encC2S, &encS2C, &macC2S, &macS2C, &compC2S, &compS2C, &langC2S, &langS2C}) {
        w.nameList(*list);
    }
    w.byte(firstKexFollows ? 1 : 0);
    w.uint32(0);
    return std::move(w).data();
}

KexInitMessage KexInitMessage::decode(ByteView payload)
{
    if (payload.empty()) {
        throw SSHError::protocolError("truncated message");
    }
    if (payload[0] != sshMsgKexInit) {
        throw SSHError::protocolError("expected KEXINIT");
    }
    SSHReader r(payload, 1, payload.size());
    KexInitMessage m;
    m.cookie = r.bytes(16);
    for (auto* list : {&m.kex, &m.hostKey, &m.encC2S, &m.encS2C, &m.macC2S, &m.macS2C, &m.compC2S, &m.compS2C,
                       &m.langC2S, &m.langS2C}) {
        *list = r.nameList();
    }
    if (r.remaining() < 1) {
        throw SSHError::protocolError("truncated message");
    }
    m.firstKexFollows = r.boolean();
    (void)r.uint32();
    return m;
}

} // namespace sorvel::ssh
