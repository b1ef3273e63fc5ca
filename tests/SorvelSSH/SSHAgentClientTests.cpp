// The SSH agent client against OpenSSH's ssh-agent (listing, signing with each key type and RSA hash,
// a refusal, an agent that is not there) and against a scripted agent socket for the replies no real
// agent sends: oversized, cut short, in pieces, with trailing bytes, too many keys, silence.
#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelSSH/Auth/SSHAgentClient.h"
#include "SorvelSSH/HostKeys/SSHSignatureVerifier.h"
#include "SorvelSSH/Wire/BigEndian.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "tests/SorvelSSH/SSHAgentPeer.h"
#include "tests/SorvelSSH/SSHKeyFiles.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/SorvelSSH/ScriptedAgent.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh {
namespace {

using test::KeyFiles;
using test::ScriptedAgent;
using test::SSHAgentPeer;

// The events of one agent action that ended (succeeded or failed), for one socket.
std::vector<LogEvent> endsOf(testing::LogRecorder& log, const std::string& action, const std::string& socket)
{
    std::vector<LogEvent> out;
    for (const auto& event : log.withAction(action)) {
        // Outcome and params are both optional, so each is tested before it is read. Matching the
        // socket leaves out events of agents on other sockets.
        if (event.outcome && *event.outcome != "started" && event.params && event.params->count("socket") &&
            event.params->at("socket") == socket) {
            out.push_back(event);
        }
    }
    return out;
}

TEST(SSHAgentClient, ListsTheKeysOfSSHAgentInItsOrderAndSignsWithEachAlgorithm)
{
    testing::LogRecorder log;
    SSHAgentPeer agent;
    const std::vector<std::string> names{"ed25519", "ecdsa256", "ecdsa384", "ecdsa521", "rsa"};
    for (const auto& name : names) {
        // The keys are added in the order of names, which is what lets the loop below compare
        // identity i with name i.
        agent.add(KeyFiles::get(name).path);
    }
    SSHAgentClient client(agent.socketPath());
    auto identities = client.identities();
    ASSERT_EQ(identities.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(identities[i].blob, KeyFiles::get(names[i]).key.blob) << names[i];
        EXPECT_EQ(identities[i].comment, "test-" + names[i]);
    }

    Bytes data = toBytes("session identifier and request");
    // Key, algorithm and the flags expected for it. Flag 2 asks an RSA key for SHA-256 and 4 for
    // SHA-512; the other key types have one fixed hash and take 0.
    const std::vector<std::tuple<std::string, std::string, std::uint32_t>> signatures{
        {"ed25519", "ssh-ed25519", 0},
        {"ecdsa256", "ecdsa-sha2-nistp256", 0},
        {"ecdsa521", "ecdsa-sha2-nistp521", 0},
        {"rsa", "rsa-sha2-256", 2},
        {"rsa", "rsa-sha2-512", 4},
    };
    for (const auto& [name, algorithm, flags] : signatures) {
        SCOPED_TRACE(algorithm);
        EXPECT_EQ(SSHAgentClient::flags(algorithm), flags);
        Bytes signature = client.sign(KeyFiles::get(name).key.blob, data, SSHAgentClient::flags(algorithm));
        // A signature blob begins with its algorithm's name, so this shows that the agent followed
        // the flags: the same RSA key gives rsa-sha2-256 with 2 and rsa-sha2-512 with 4.
        EXPECT_EQ(SSHReader(signature).utf8(), algorithm);
        EXPECT_TRUE(SSHSignatureVerifier::verify(signature, data, KeyFiles::get(name).key.blob, algorithm));
    }

    auto listed = endsOf(log, "ssh.agent.identities", agent.socketPath());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].outcome, "succeeded");
    EXPECT_EQ(listed[0].params->at("count"), "5");
    auto signs = endsOf(log, "ssh.agent.sign", agent.socketPath());
    ASSERT_EQ(signs.size(), signatures.size());
    // The events follow the order of signing, so index 4 is the last row of the table, RSA with
    // flags 4.
    EXPECT_EQ(signs[4].params->at("flags"), "4");
    EXPECT_EQ(signs[4].outcome, "succeeded");
}

TEST(SSHAgentClient, AnEmptyAgentListsNothingAndRefusesToSignAKeyItLacks)
{
    testing::LogRecorder log;
    SSHAgentPeer agent;
    SSHAgentClient client(agent.socketPath());
    EXPECT_TRUE(client.identities().empty());
    auto listed = endsOf(log, "ssh.agent.identities", agent.socketPath());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].params->at("count"), "0");

    auto refused = SSHError::agentUnavailable("the agent refused to sign");
    // The blob is that of a real key which was never added to this agent, so the refusal comes
    // from ssh-agent itself.
    EXPECT_EQ(test::thrownSSHError([&] { client.sign(KeyFiles::get("ed25519").key.blob, toBytes("x"), 0); }),
              refused);
    auto signs = endsOf(log, "ssh.agent.sign", agent.socketPath());
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(signs[0].outcome, "failed");
    // The object serves the next request as before.
    EXPECT_TRUE(client.identities().empty());
}

TEST(SSHAgentClient, AnAgentThatIsNotThereIsUnavailableWithTheSystemsText)
{
    testing::ScratchDir dir;
    // Nothing listens at this path or creates it, so connecting fails with ENOENT and the error
    // carries the system's text for it.
    SSHAgentClient missing(dir / "no-agent.sock");
    EXPECT_EQ(test::thrownSSHError([&] { missing.identities(); }),
              SSHError::agentUnavailable(POSIXText::message(ENOENT)));

    // Linux takes socket paths of up to 107 bytes.
    std::string base = dir / "";
    // Fills the path up to exactly 107 bytes: a base of 30 bytes gets 77 letters. That length
    // still reaches the system and fails with ENOENT, while the same path with one more letter is
    // refused for its length.
    std::string longest = base + std::string(107 - base.size(), 'a');
    EXPECT_EQ(test::thrownSSHError([&] { SSHAgentClient(longest).identities(); }),
              SSHError::agentUnavailable(POSIXText::message(ENOENT)));
    EXPECT_EQ(test::thrownSSHError([&] { SSHAgentClient(longest + "a").identities(); }),
              SSHError::agentUnavailable("socket path too long"));
}

// Puts the agent protocol's 4-byte big-endian length before the message. The length is given
// separately from the message, so a reply can announce a size of its own choosing.
Bytes framed(const Bytes& message, std::uint32_t length)
{
    Bytes out(4 + message.size());
    storeBigEndianUInt32(out.data(), length);
    std::copy(message.begin(), message.end(), out.begin() + 4);
    return out;
}
Bytes framed(const Bytes& message)
{
    return framed(message, static_cast<std::uint32_t>(message.size()));
}

// The count is written as given and not taken from the list, so a reply can announce 4096 keys and
// hold none. Message 12 is the answer to a request for identities.
Bytes identitiesAnswer(std::uint32_t count, const std::vector<std::pair<Bytes, std::string>>& identities)
{
    SSHWriter answer(12);
    answer.uint32(count);
    for (const auto& [blob, comment] : identities) {
        answer.string(blob).string(comment);
    }
    return std::move(answer).data();
}

// The agent client reads a key blob as it stands; this one has the form of an Ed25519 key.
Bytes keyBlob()
{
    // SSHWriter begins with a message number, which a key blob does not have, so a 0 is written
    // and erased again below.
    SSHWriter blob(0);
    blob.string("ssh-ed25519").string(Bytes(32, 1));
    Bytes out = std::move(blob).data();
    out.erase(out.begin());
    return out;
}
Bytes oneIdentity()
{
    return identitiesAnswer(1, {{keyBlob(), "key"}});
}
// The 4 length bytes alone, for a reply whose body arrives as a separate piece.
Bytes lengthOf(const Bytes& message)
{
    Bytes whole = framed(message);
    return Bytes(whole.begin(), whole.begin() + 4);
}
// The 64 bytes have the length of an Ed25519 signature but are no valid one. The Signature case
// succeeds with them all the same: the client hands on what the agent returns, without verifying
// it.
Bytes signResponse()
{
    SSHWriter signature(0);
    signature.string("ssh-ed25519").string(Bytes(64, 7));
    Bytes blob = std::move(signature).data();
    blob.erase(blob.begin());
    SSHWriter response(14);
    response.string(blob);
    return std::move(response).data();
}
// The size must not be below the message's own, or resize would cut it instead of adding zeros.
Bytes padded(Bytes message, std::size_t size)
{
    message.resize(size, 0);
    return message;
}
// Drops bytes from the end; drop must not exceed the size, since the unsigned subtraction would
// wrap round.
Bytes cut(Bytes message, std::size_t drop)
{
    message.resize(message.size() - drop);
    return message;
}

// One row of the table below: the reply the agent plays, and either the error text the client must
// throw or nothing when the reply has to be read.
struct ReplyCase {
    const char* name;
    bool signing; // a sign request, else a request for identities
    ScriptedAgent::Reply reply;
    std::optional<std::string> error; // nothing: answered
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name, not as the raw
// bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class AgentReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AgentReplies, AreReadOrRefusedWithTheirText)
{
    const auto& c = GetParam();
    testing::LogRecorder log;
    ScriptedAgent agent({c.reply});
    SSHAgentClient client(agent.socketPath());
    Bytes blob = keyBlob();
    // Used by both branches below. Where an error is due, the client throws before the
    // expectations on its result are reached. The ASSERT_EQ in here leaves only the lambda, not
    // the test.
    auto request = [&] {
        if (c.signing) {
            EXPECT_EQ(SSHReader(client.sign(blob, toBytes("data"), 4)).utf8(), "ssh-ed25519");
        } else {
            auto identities = client.identities();
            ASSERT_EQ(identities.size(), 1u);
            EXPECT_EQ(identities[0].blob, blob);
            EXPECT_EQ(identities[0].comment, "key");
        }
    };
    if (c.error) {
        EXPECT_EQ(test::thrownSSHError(request), SSHError::agentUnavailable(*c.error));
        auto ends = endsOf(log, c.signing ? "ssh.agent.sign" : "ssh.agent.identities", agent.socketPath());
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].outcome, "failed");
    } else {
        request();
    }
    // The request is checked whatever the reply was. A sign request is 13, key blob, data and
    // flags with nothing after them; a request for identities is the single byte 11.
    auto requests = agent.requests();
    ASSERT_EQ(requests.size(), 1u);
    if (c.signing) {
        SSHReader reader(requests[0]);
        EXPECT_EQ(reader.byte(), 13);
        EXPECT_EQ(reader.string(), blob);
        EXPECT_EQ(reader.string(), toBytes("data"));
        // The flags given to sign() go out unchanged, even though 4 has a meaning for RSA only and
        // this blob names Ed25519.
        EXPECT_EQ(reader.uint32(), 4u);
        EXPECT_EQ(reader.remaining(), 0u);
    } else {
        EXPECT_EQ(requests[0], Bytes{11});
    }
}

// Several rows sit on either side of a limit. A reply of 262144 bytes is read, while the header 00
// 04 00 01 announces 4 * 65536 + 1 = 262145 and is refused although no body follows. A count of
// 4096 keys is refused as such; 4095 passes that check and fails on the absent keys instead. The
// lambda at the end makes test names of the case names, so these must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , AgentReplies,
    ::testing::Values(
        ReplyCase{"OneIdentity", false, {{framed(oneIdentity())}}, std::nullopt},
        ReplyCase{"LengthAloneThenTheBody", false, {{lengthOf(oneIdentity()), oneIdentity()}}, std::nullopt},
        ReplyCase{"TrailingBytesAreDropped", false, {{framed(oneIdentity(), static_cast<std::uint32_t>(oneIdentity().size())), Bytes(50, 9)}}, std::nullopt},
        ReplyCase{"TheLongestReplyIsRead", false, {{framed(padded(oneIdentity(), 262'144))}}, std::nullopt},
        ReplyCase{"OneByteLongerIsRefusedUnread", false, {{Bytes{0x00, 0x04, 0x00, 0x01}}, true}, "oversized agent reply"},
        ReplyCase{"ClosedBeforeTheWholeReply", false, {{cut(framed(oneIdentity()), 3)}}, "agent closed the connection"},
        ReplyCase{"ClosedWithoutAnswer", false, {{}}, "agent closed the connection"},
        ReplyCase{"EmptyReply", false, {{framed({})}}, "truncated message"},
        ReplyCase{"FailureToTheList", false, {{framed({5})}}, "unexpected agent reply 5"},
        ReplyCase{"TooManyIdentities", false, {{framed(identitiesAnswer(4096, {}))}}, "too many identities"},
        ReplyCase{"AsManyAsAllowedButCutShort", false, {{framed(identitiesAnswer(4095, {}))}}, "truncated message"},
        ReplyCase{"Signature", true, {{framed(signResponse())}}, std::nullopt},
        ReplyCase{"SignatureCutShort", true, {{framed(cut(signResponse(), 1))}}, "truncated message"},
        ReplyCase{"RefusedToSign", true, {{framed({5})}}, "the agent refused to sign"},
        ReplyCase{"OtherReplyToSign", true, {{framed({99})}}, "unexpected agent reply 99"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SSHAgentClient, AnAgentThatNeverAnswersTimesOutAndItsSocketIsClosed)
{
    // No bytes to send, and the connection is held open. That sets it apart from the
    // ClosedWithoutAnswer row, where the client sees the stream end and reports that instead of a
    // timeout.
    ScriptedAgent agent({{{}, true}});
    SSHAgentClient client(agent.socketPath());
    const Bytes request{11};
    // Calls request() directly so as to pass a short time limit of its own.
    EXPECT_EQ(test::thrownSSHError([&] { client.request(request, 0.3); }), SSHError::agentUnavailable("timeout"));
    EXPECT_EQ(agent.requests().size(), 1u);
    // The agent's wait for more ends with the client's close.
    for (int i = 0; i < 500 && !agent.sawEndOfStream(); ++i) {
        // The agent notices the close on its own side, so the test polls for it: 500 rounds of 10
        // ms allow about 5 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(agent.sawEndOfStream());
}

} // namespace
} // namespace sorvel::ssh
