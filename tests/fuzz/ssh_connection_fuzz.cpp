// Fuzz target: the connection's inbound dispatch, the channel messages above all, on a live connection.
// A scripted server on the other end of a socket pair runs the key exchange, lets the client in with
// "none", confirms one exec channel and then sends the input as packets under the agreed keys: records
// of a big-endian 16-bit length and that many payload bytes. Meanwhile the client reads the channel's
// two streams and its exit status. Every failure the client reports must be an SSHError; a crash, an
// over-read, a hang or another exception is a finding.

#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "tests/fuzz/LiveSSHFuzz.h"

using namespace sorvel;
using namespace sorvel::ssh;
using namespace sorvel::ssh::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return runLiveConnection(
        data, size,
        [](test::FakeSSHSession& session) {
            session.acceptNoneLogin();
            auto channel = session.acceptChannel(65'536, 32'768);
            session.answerChannelRequest(channel);
        },
        [](std::shared_ptr<SocketIO> socket, std::weak_ptr<SSHClient>& clientAlive) {
            SSHConnectionOptions options("fuzz.invalid", 22, "fuzzer", {}, 10, std::nullopt, unusedKnownHosts());
            auto client = SSHClient::connect(std::move(socket), options, std::make_shared<TrustingVerifier>());
            clientAlive = client;
            auto channel = client->openExec("fuzz", 10);
            expectingSSHErrors([&] {
                while (channel->read()) {
                }
            });
            expectingSSHErrors([&] {
                while (channel->readStderr()) {
                }
            });
            expectingSSHErrors([&] { (void)channel->exitStatus(); });
            expectingSSHErrors([&] { channel->write(Bytes{1, 2, 3}); });
            channel->close();
            client->disconnect();
        });
}
