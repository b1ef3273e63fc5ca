// What the connection tests share: a host-key verifier that records what it was asked, a known-hosts
// store over private files, options for a loopback server, and reading a channel to its end.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Types/HostKeyVerifying.h"
#include "tests/Support/Ed25519TestKey.h"
#include "tests/Support/LoopbackSSHD.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/TestPublicKeyLogin.h"

namespace sorvel::ssh::test {

class RecordingVerifier final : public HostKeyVerifying {
public:
    explicit RecordingVerifier(bool answer = true) : answer_(answer) {}

    bool verify(const std::string&, int, const SSHHostKey& key, const HostKeyStatus& status) override
    {
        std::lock_guard lock(mutex_);
        keys_.push_back(key);
        statuses_.push_back(status);
        return answer_;
    }
    std::vector<SSHHostKey> keys() const
    {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    std::vector<HostKeyStatus> statuses() const
    {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    bool answer_;
    mutable std::mutex mutex_;
    std::vector<SSHHostKey> keys_;
    std::vector<HostKeyStatus> statuses_;
};

// A known-hosts store over two files of a private folder.
class PrivateKnownHosts {
public:
    PrivateKnownHosts() : store_(std::make_shared<KnownHostsStore>(dir_ / "user_known_hosts", dir_ / "known_hosts")) {}
    const std::shared_ptr<KnownHostsStore>& store() const { return store_; }
    std::string appFile() const { return dir_ / "known_hosts"; }

private:
    testing::ScratchDir dir_;
    std::shared_ptr<KnownHostsStore> store_;
};

inline SSHConnectionOptions loopbackOptions(int port, std::shared_ptr<KnownHostsStore> knownHosts,
                                            std::string user = testing::LoopbackSSHD::user())
{
    SSHConnectionOptions options("127.0.0.1", port, std::move(user), {}, 20, 30.0, std::move(knownHosts));
    return options;
}

// The key of the tests' login, made once per process and authorized on every loopback sshd.
inline std::shared_ptr<const testing::Ed25519TestKey> loginKey()
{
    static auto key = std::make_shared<const testing::Ed25519TestKey>();
    return key;
}

inline std::shared_ptr<SSHAuthenticating> testLogin()
{
    return std::make_shared<testing::TestPublicKeyLogin>(loginKey());
}

// Reads standard output (or standard error) until its end.
inline Bytes readAll(SSHSessionChannel& channel, bool stderrStream = false)
{
    Bytes out;
    while (auto chunk = stderrStream ? channel.readStderr() : channel.read()) {
        out.insert(out.end(), chunk->begin(), chunk->end());
    }
    return out;
}

inline std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace sorvel::ssh::test
