// Fuzz target: user authentication as the server's replies drive it. A scripted server on the other end
// of a socket pair runs the key exchange and then sends the input as packets under the agreed keys
// (records of a big-endian 16-bit length and that many payload bytes), whatever the client asks; the
// client authenticates with two key files, an agent that is not there and a stored password, and a user
// who answers every prompt. Every failure the client reports must be an SSHError; a crash, an over-read,
// a hang or another exception is a finding.

#include <optional>
#include <string>

#include "tests/fuzz/LiveSSHFuzz.h"

using namespace sorvel;
using namespace sorvel::ssh;
using namespace sorvel::ssh::fuzz;

namespace {

// Answers every question at once: no passphrase (the keys are not encrypted), a password, and two
// answers whatever the number of prompts.
class AnsweringUser final : public SSHInteraction {
public:
    std::optional<std::string> passphrase(const std::string&, int) override { return std::nullopt; }
    std::optional<std::vector<std::string>> keyboardInteractive(const std::string&, const std::string&,
                                                                const std::vector<KeyboardInteractivePrompt>&) override
    {
        return std::vector<std::string>{"one", "two"};
    }
    std::optional<std::string> password(int) override { return "typed"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<SSHCredential> credentials{
        SSHCredential::privateKey(std::string(SORVEL_FUZZ_KEYS_DIR) + "/openssh-ed25519"),
        SSHCredential::privateKey(std::string(SORVEL_FUZZ_KEYS_DIR) + "/openssh-rsa1024"),
        SSHCredential::agent("/nonexistent/sorvel-fuzz/agent.sock"),
        SSHCredential::password("stored"),
    };
    return runLiveConnection(
        data, size, [](test::FakeSSHSession&) {},
        [](std::shared_ptr<SocketIO> socket, std::weak_ptr<SSHClient>& clientAlive) {
            SSHConnectionOptions options("fuzz.invalid", 22, "fuzzer", credentials, 10, std::nullopt,
                                         unusedKnownHosts());
            auto client = SSHClient::connect(std::move(socket), options, std::make_shared<TrustingVerifier>(),
                                             std::make_shared<AnsweringUser>());
            clientAlive = client;
            client->disconnect();
        });
}
