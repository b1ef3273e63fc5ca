// User authentication against a scripted server, for what sshd never does: banners of every shape,
// replies out of place, a server that lets the user in without credentials, partial successes in every
// pass, the RSA signature choice for each "server-sig-algs", password-change requests, keyboard-
// interactive rounds of every shape, and a server that closes in the middle.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <thread>

#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "tests/SorvelSSH/FakeSSHServer.h"
#include "tests/SorvelSSH/SSHAuthTestSupport.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/SorvelSSH/SSHKeyFiles.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/SorvelSSH/ScriptedAgent.h"
#include "tests/SorvelSSH/ScriptedConnection.h"
#include "tests/Support/LogRecorder.h"

namespace sorvel::ssh {
namespace {

using test::acceptUserAuthService;
using test::expectInfoResponse;
using test::expectUserAuthRequest;
using test::FakeSSHServer;
using test::FakeSSHSession;
using test::infoRequest;
using test::KeyFiles;
using test::message;
using test::publicKeyOK;
using test::ScriptedInteraction;
using test::ServerKexSettings;
using test::UserAuthRequest;
using test::userAuthFailure;
using test::userAuthSuccess;

// The transport up to the service accept; `sigAlgs` is sent as "server-sig-algs" when given.
void startSession(FakeSSHSession& session, const std::optional<std::string>& sigAlgs = std::nullopt)
{
    session.exchangeIdentification();
    ServerKexSettings settings;
    settings.extInfo = sigAlgs.has_value();
    session.keyExchange(settings);
    if (sigAlgs) {
        session.send(message(7, [&](SSHWriter& w) { w.uint32(1).string("server-sig-algs").string(*sigAlgs); }));
    }
    acceptUserAuthService(session);
}

// The "none" probe, answered with the methods the server offers.
void refuseNone(FakeSSHSession& session, const std::vector<std::string>& methods)
{
    EXPECT_EQ(expectUserAuthRequest(session).method, "none");
    session.send(userAuthFailure(methods));
}

Bytes banner(ByteView text)
{
    SSHWriter writer(53);
    writer.string(text).string("en");
    return std::move(writer).data();
}

class ScriptedAuth : public ::testing::Test {
protected:
    std::shared_ptr<SSHClient> connect(FakeSSHServer& server, std::vector<SSHCredential> credentials = {},
                                       std::shared_ptr<SSHInteraction> interaction = nullptr, double timeout = 20)
    {
        SSHConnectionOptions options("127.0.0.1", server.port(), "tester", std::move(credentials), timeout,
                                     std::nullopt, knownHosts_.store());
        return SSHClient::connect(options, verifier_, std::move(interaction));
    }
    // The error that ends the setup.
    SSHError connectFails(FakeSSHServer& server, std::vector<SSHCredential> credentials = {},
                          std::shared_ptr<SSHInteraction> interaction = nullptr)
    {
        auto error = test::thrownSSHError([&] { connect(server, std::move(credentials), std::move(interaction)); });
        server.finish();
        return error;
    }

    test::PrivateKnownHosts knownHosts_;
    std::shared_ptr<test::RecordingVerifier> verifier_ = std::make_shared<test::RecordingVerifier>();
};

std::vector<std::string> banners(testing::LogRecorder& log)
{
    std::vector<std::string> out;
    for (const auto& event : log.withMessage("server banner")) {
        out.push_back(event.params->at("banner"));
    }
    return out;
}

TEST_F(ScriptedAuth, BannersAreLoggedWithinBoundsAndNeverReachTheMethods)
{
    testing::LogRecorder log;
    FakeSSHServer server([](FakeSSHSession& session) {
        startSession(session);
        EXPECT_EQ(expectUserAuthRequest(session).method, "none");
        session.send(banner(toBytes("caf\xff!")));
        session.send(banner(toBytes(std::string(3000, 'x'))));
        // A string whose length says more than the message holds.
        session.send(message(53, [](SSHWriter& w) { w.uint32(10).raw(toBytes("abc")); }));
        session.send(userAuthFailure({}));
        session.receiveUntilEnd();
    });
    EXPECT_EQ(connectFails(server), SSHError::authenticationFailed({}));
    EXPECT_EQ(banners(log), (std::vector<std::string>{"caf\xef\xbf\xbd!", std::string(2000, 'x'), ""}));
    auto offered = log.withMessage("auth methods offered");
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].params->at("methods"), "");
}

struct OutOfPlaceCase {
    const char* name;
    bool atService; // in place of the service accept, else of the reply to "none"
    Bytes reply;
    std::string error;
};

void PrintTo(const OutOfPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutOfPlaceReplies : public ScriptedAuth, public ::testing::WithParamInterface<OutOfPlaceCase> {};

TEST_P(OutOfPlaceReplies, EndTheSetupWithAProtocolError)
{
    const auto& c = GetParam();
    FakeSSHServer server([&](FakeSSHSession& session) {
        session.exchangeIdentification();
        session.keyExchange();
        session.expect(5);
        if (!c.atService) {
            session.send(message(6, [](SSHWriter& w) { w.string("ssh-userauth"); }));
            session.expect(50);
        }
        session.send(c.reply);
        session.receiveUntilEnd();
    });
    EXPECT_EQ(connectFails(server, {SSHCredential::password("secret")}), SSHError::protocolError(c.error));
}

INSTANTIATE_TEST_SUITE_P(
    , OutOfPlaceReplies,
    ::testing::Values(OutOfPlaceCase{"BannerForTheServiceAccept", true, banner(toBytes("hello")),
                                     "expected SERVICE_ACCEPT, got 53"},
                      OutOfPlaceCase{"InfoRequestForNone", false, infoRequest({}), "unexpected reply to none auth: 60"},
                      OutOfPlaceCase{"FailureWithoutItsFlag", false, message(51, [](SSHWriter& w) { w.string("password"); }),
                                     "truncated message"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedAuth, AServerThatAcceptsNoneIsEnteredWithoutTouchingACredential)
{
    testing::LogRecorder log;
    std::vector<Bytes> afterwards;
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session);
        EXPECT_EQ(expectUserAuthRequest(session).method, "none");
        session.send(userAuthSuccess());
        afterwards = test::packetsUntilSynced(session);
        // Once the client counts as authenticated, a late message is dropped.
        session.send(userAuthFailure({"password"}));
        session.receiveUntilEnd();
    });
    auto interaction = std::make_shared<ScriptedInteraction>();
    auto client = connect(server, {SSHCredential::password("secret"), SSHCredential::privateKey("/missing")}, interaction);
    EXPECT_EQ(client->authenticationMethod(), "none");
    EXPECT_TRUE(client->authTried().empty());
    for (int i = 0; i < 500 && log.withMessage("ignoring late authentication message").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    client->disconnect();
    server.finish();
    for (const auto& packet : afterwards) {
        EXPECT_NE(packet[0], 50);
    }
    EXPECT_TRUE(interaction->passwordAttempts().empty());
    auto late = log.withMessage("ignoring late authentication message");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].params->at("type"), "51");
}

TEST_F(ScriptedAuth, AReplyThatArrivedBeforeTheServerClosedIsStillRead)
{
    FakeSSHServer server([](FakeSSHSession& session) {
        session.exchangeIdentification();
        session.keyExchange();
        session.expect(5);
        // The accept and the answer to "none" go together; the server hangs up once the probe came.
        session.send(message(6, [](SSHWriter& w) { w.string("ssh-userauth"); }));
        session.send(userAuthFailure({"publickey"}));
        session.expect(50);
    });
    EXPECT_EQ(connectFails(server), SSHError::authenticationFailed({}));
}

struct ClosingCase {
    const char* name;
    bool afterAnAttempt;
    SSHError error;
};

void PrintTo(const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerCloses : public ScriptedAuth, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ServerCloses, AfterAnAttemptAsAFailedLoginAndBeforeAsItself)
{
    const auto& c = GetParam();
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session);
        if (c.afterAnAttempt) {
            refuseNone(session, {"password"});
            expectUserAuthRequest(session);
            session.send(userAuthFailure({"password"}));
            EXPECT_EQ(expectUserAuthRequest(session).password, "typed");
        } else {
            expectUserAuthRequest(session);
        }
        session.send(message(1, [](SSHWriter& w) { w.uint32(2).string("bye").string(""); }));
    });
    auto interaction = std::make_shared<ScriptedInteraction>();
    interaction->passwords = {"typed"};
    EXPECT_EQ(connectFails(server, {SSHCredential::password("stored")}, interaction), c.error);
}

INSTANTIATE_TEST_SUITE_P(, ServerCloses,
                         ::testing::Values(ClosingCase{"AfterARejectedPassword", true,
                                                       SSHError::authenticationFailed({"password"})},
                                           ClosingCase{"BeforeAnyAttempt", false, SSHError::serverDisconnected(2, "bye")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedAuth, TheSetupTimeoutStopsWhileTheUserAnswersAndStartsAfreshAfterwards)
{
    std::optional<test::ReceivedDisconnect> disconnect;
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session);
        refuseNone(session, {"password"});
        EXPECT_EQ(expectUserAuthRequest(session).password, "typed");
        // No verdict comes: the timeout, armed again with the answer, ends the wait.
        disconnect = session.receiveUntilEnd();
    });
    auto interaction = std::make_shared<ScriptedInteraction>();
    interaction->passwords = {"typed"};
    // The user takes longer than the whole setup may.
    interaction->delay = std::chrono::milliseconds(2500);
    EXPECT_EQ(test::thrownSSHError([&] { connect(server, {}, interaction, 1); }), SSHError::timeout());
    server.finish();
    EXPECT_EQ(interaction->passwordAttempts(), std::vector<int>{1});
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->reason, 11u);
}

// Keys answer their query with PK_OK and their signature with a partial success that asks for a
// password; a password's partial success asks for a key again.
TEST_F(ScriptedAuth, PartialSuccessesOpenAtMostThreePasses)
{
    testing::LogRecorder log;
    std::vector<std::string> attempts;
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session);
        refuseNone(session, {"publickey"});
        for (;;) {
            auto packet = session.receiveOrEnd();
            if (!packet || (*packet)[0] == 1) {
                break;
            }
            if ((*packet)[0] != 50) {
                continue;
            }
            auto request = UserAuthRequest::parse(*packet);
            if (request.method == "publickey" && !request.signature) {
                session.send(publicKeyOK(request));
            } else if (request.method == "publickey") {
                attempts.push_back(SSHHostKey::fromBlob(request.blob).fingerprintSHA256());
                session.send(userAuthFailure({"password"}, true));
            } else {
                attempts.push_back(request.password);
                session.send(userAuthFailure({"publickey"}, true));
            }
        }
    });
    std::vector<SSHCredential> credentials{SSHCredential::password("p1"), SSHCredential::password("p2"),
                                           SSHCredential::password("p3")};
    for (const auto& name : {"ed25519", "ed25519-b", "ecdsa256", "ecdsa384"}) {
        credentials.push_back(SSHCredential::privateKey(KeyFiles::get(name).path));
    }
    EXPECT_EQ(connectFails(server, credentials), SSHError::authenticationFailed({"publickey", "password"}));
    auto key = [](const char* name) { return KeyFiles::get(name).key.fingerprintSHA256(); };
    // Pass 1: the first key; pass 2: a password, then the next key; pass 3 the same. No fourth pass.
    EXPECT_EQ(attempts, (std::vector<std::string>{key("ed25519"), "p1", key("ed25519-b"), "p2", key("ecdsa256")}));
    auto partials = log.withMessage("partial authentication success");
    ASSERT_EQ(partials.size(), 5u);
    EXPECT_EQ(partials[0].params->at("method"), "publickey");
    EXPECT_EQ(partials[0].params->at("remaining"), "password");
    EXPECT_EQ(partials[1].params->at("method"), "password");
}

// What one public-key attempt of an RSA key sends for each answer of the server.
struct RSACase {
    const char* name;
    std::optional<std::string> sigAlgs;
    std::vector<std::string> replies; // "fail", "withdrawn", "partial", "ok", "success", or a message number
    std::vector<std::string> requests; // algorithm, with "+signed" for a signed request
    std::optional<SSHError> error;     // nothing: logged in with "publickey"
};

void PrintTo(const RSACase& c, std::ostream* os)
{
    *os << c.name;
}

class RSAAttempts : public ScriptedAuth, public ::testing::WithParamInterface<RSACase> {};

TEST_P(RSAAttempts, ChooseTheSignatureFromTheServersListAndStopAtItsVerdict)
{
    const auto& c = GetParam();
    std::vector<std::string> requests;
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session, c.sigAlgs);
        refuseNone(session, {"publickey"});
        for (const auto& reply : c.replies) {
            auto request = expectUserAuthRequest(session);
            EXPECT_EQ(request.blob, KeyFiles::get("rsa").key.blob);
            requests.push_back(request.algorithm + (request.signature ? "+signed" : ""));
            if (reply == "fail") {
                session.send(userAuthFailure({"publickey"}));
            } else if (reply == "withdrawn") {
                session.send(userAuthFailure({"password"}));
            } else if (reply == "partial") {
                session.send(userAuthFailure({"publickey"}, true));
            } else if (reply == "ok") {
                session.send(publicKeyOK(request));
            } else if (reply == "success") {
                session.send(userAuthSuccess());
            } else {
                session.send(Bytes{static_cast<std::uint8_t>(std::stoi(reply))});
            }
        }
        session.receiveUntilEnd();
    });
    std::vector<SSHCredential> credentials{SSHCredential::privateKey(KeyFiles::get("rsa").path)};
    if (c.error) {
        EXPECT_EQ(connectFails(server, credentials), *c.error);
    } else {
        auto client = connect(server, credentials);
        EXPECT_EQ(client->authenticationMethod(), "publickey");
        client->disconnect();
        server.finish();
    }
    EXPECT_EQ(requests, c.requests);
}

const SSHError failedKey = SSHError::authenticationFailed({"publickey"});

INSTANTIATE_TEST_SUITE_P(
    , RSAAttempts,
    ::testing::Values(
        RSACase{"WithoutServerSigAlgsBothInTurn", std::nullopt, {"fail", "fail"}, {"rsa-sha2-512", "rsa-sha2-256"}, failedKey},
        RSACase{"WithoutEitherSHA2NameBothInTurn", "ssh-ed25519,ssh-rsa", {"fail", "fail"},
                {"rsa-sha2-512", "rsa-sha2-256"}, failedKey},
        RSACase{"TheOnlySHA2NameListed", "rsa-sha2-256,ssh-rsa", {"fail"}, {"rsa-sha2-256"}, failedKey},
        RSACase{"TheFirstPreferenceListed", "ssh-rsa,rsa-sha2-256,rsa-sha2-512", {"fail"}, {"rsa-sha2-512"}, failedKey},
        RSACase{"AcceptedAndSigned", std::nullopt, {"ok", "success"}, {"rsa-sha2-512", "rsa-sha2-512+signed"}, std::nullopt},
        RSACase{"ARejectedSignatureEndsTheKey", std::nullopt, {"ok", "fail"}, {"rsa-sha2-512", "rsa-sha2-512+signed"},
                failedKey},
        RSACase{"APartialSuccessToTheQueryIsNotSigned", std::nullopt, {"partial"}, {"rsa-sha2-512"}, failedKey},
        RSACase{"AWithdrawnMethodEndsTheKey", std::nullopt, {"withdrawn"}, {"rsa-sha2-512"}, failedKey},
        RSACase{"OtherInPlaceOfPKOK", std::nullopt, {"70"}, {"rsa-sha2-512"},
                SSHError::protocolError("unexpected publickey reply 70")},
        RSACase{"OtherReplyToTheSignedRequest", std::nullopt, {"ok", "60"}, {"rsa-sha2-512", "rsa-sha2-512+signed"},
                SSHError::protocolError("unexpected publickey reply 60")}),
    [](const auto& info) { return std::string(info.param.name); });

struct PasswordReplyCase {
    const char* name;
    Bytes reply;
    SSHError error;
};

void PrintTo(const PasswordReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordReplies : public ScriptedAuth, public ::testing::WithParamInterface<PasswordReplyCase> {};

TEST_P(PasswordReplies, OtherThanSuccessOrFailure)
{
    const auto& c = GetParam();
    testing::LogRecorder log;
    int laterRequests = 0;
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session);
        refuseNone(session, {"password"});
        EXPECT_EQ(expectUserAuthRequest(session).password, "stored");
        session.send(c.reply);
        while (auto packet = session.receiveOrEnd()) {
            laterRequests += (*packet)[0] == 50;
        }
    });
    EXPECT_EQ(connectFails(server, {SSHCredential::password("stored")}), c.error);
    EXPECT_EQ(laterRequests, 0);
    if (c.reply.size() > 1 && c.reply[0] == 60) {
        auto attempts = log.withMessage("auth attempt");
        ASSERT_FALSE(attempts.empty());
        EXPECT_EQ(attempts.back().level, "notice");
        EXPECT_EQ(attempts.back().params->at("result"), "password change requested (unsupported)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    , PasswordReplies,
    ::testing::Values(PasswordReplyCase{"ChangeRequested", message(60, [](SSHWriter& w) { w.string("expired").string(""); }),
                                        SSHError::authenticationFailed({"password"})},
                      PasswordReplyCase{"Other", Bytes{70}, SSHError::protocolError("unexpected password reply 70")}),
    [](const auto& info) { return std::string(info.param.name); });

// One keyboard-interactive login: the rounds the server asks, what the client answers in each, and the
// server's verdict.
struct KeyboardCase {
    const char* name;
    std::optional<std::string> storedPassword; // a password credential; else the user is asked
    bool interaction = true;
    std::deque<std::optional<std::vector<std::string>>> userAnswers;
    std::vector<Bytes> rounds;
    std::vector<std::vector<std::string>> responses; // one per round answered
    std::size_t questions = 0;                        // times the user was asked
    std::optional<SSHError> error;                    // nothing: logged in
};

void PrintTo(const KeyboardCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyboardInteractive : public ScriptedAuth, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardInteractive, AnswersEachRoundFromTheKnownPasswordOrTheUser)
{
    const auto& c = GetParam();
    testing::LogRecorder log;
    std::vector<std::vector<std::string>> responses;
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session);
        refuseNone(session, {"keyboard-interactive"});
        auto request = session.expect(50);
        SSHReader reader(request);
        reader.byte();
        EXPECT_EQ(reader.utf8(), "tester");
        EXPECT_EQ(reader.utf8(), "ssh-connection");
        EXPECT_EQ(reader.utf8(), "keyboard-interactive");
        EXPECT_EQ(reader.utf8(), "");
        EXPECT_EQ(reader.utf8(), "");
        for (const auto& round : c.rounds) {
            session.send(round);
            if (responses.size() == c.responses.size()) {
                break;
            }
            responses.push_back(expectInfoResponse(session));
        }
        if (!c.error) {
            session.send(userAuthSuccess());
        }
        session.receiveUntilEnd();
    });
    std::vector<SSHCredential> credentials;
    if (c.storedPassword) {
        credentials.push_back(SSHCredential::password(*c.storedPassword));
    }
    std::shared_ptr<ScriptedInteraction> interaction;
    if (c.interaction) {
        interaction = std::make_shared<ScriptedInteraction>();
        interaction->keyboardAnswers = c.userAnswers;
    }
    if (c.error) {
        EXPECT_EQ(connectFails(server, credentials, interaction), *c.error);
    } else {
        auto client = connect(server, credentials, interaction);
        EXPECT_EQ(client->authenticationMethod(), "keyboard-interactive");
        EXPECT_EQ(client->authTried(), std::vector<std::string>{"keyboard-interactive"});
        client->disconnect();
        server.finish();
    }
    EXPECT_EQ(responses, c.responses);
    if (interaction) {
        EXPECT_EQ(interaction->keyboardQuestions().size(), c.questions);
    }
    // Prompts are logged; answers never are.
    for (const auto& event : log.events()) {
        if (event.params) {
            for (const auto& [key, value] : *event.params) {
                EXPECT_EQ(value.find("secret"), std::string::npos) << event.message << " " << key;
            }
        }
    }
}

KeyboardInteractivePrompt hidden(std::string text)
{
    return {std::move(text), false};
}
KeyboardInteractivePrompt shown(std::string text)
{
    return {std::move(text), true};
}
std::vector<KeyboardInteractivePrompt> prompts(std::size_t count)
{
    std::vector<KeyboardInteractivePrompt> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(hidden("q" + std::to_string(i)));
    }
    return out;
}
using Answers = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    , KeyboardInteractive,
    ::testing::Values(
        KeyboardCase{"NoPromptsAreAnsweredWithoutAsking", std::nullopt, true, {}, {infoRequest({})}, {{}}, 0, std::nullopt},
        KeyboardCase{"TheKnownPasswordAnswersOneHiddenPromptOnce", "secret-stored", true, {Answers{"secret-typed"}},
                     {infoRequest({hidden("Password: ")}), infoRequest({hidden("Password: ")})},
                     {{"secret-stored"}, {"secret-typed"}}, 1, std::nullopt},
        KeyboardCase{"TwoPromptsAreAskedOfTheUser", "secret-stored", true, {Answers{"a", "b"}},
                     {infoRequest({hidden("One: "), hidden("Two: ")})}, {{"a", "b"}}, 1, std::nullopt},
        KeyboardCase{"AnEchoedPromptIsAskedOfTheUser", "secret-stored", true, {Answers{"me"}},
                     {infoRequest({shown("Name: ")})}, {{"me"}}, 1, std::nullopt},
        KeyboardCase{"TooFewAnswersBecomeEmptyOnes", std::nullopt, true, {Answers{"only"}},
                     {infoRequest({hidden("One: "), hidden("Two: ")})}, {{"", ""}}, 1, std::nullopt},
        KeyboardCase{"WithNobodyToAskEveryAnswerIsEmpty", "secret-stored", false, {},
                     {infoRequest({shown("One: "), hidden("Two: ")})}, {{"", ""}}, 0, std::nullopt},
        KeyboardCase{"SixtyFourPromptsAreTaken", "secret-stored", false, {}, {infoRequest(prompts(64))},
                     {Answers(64, "")}, 0, std::nullopt},
        KeyboardCase{"SixtyFiveAreTooMany", "secret-stored", false, {}, {infoRequest(prompts(65))}, {}, 0,
                     SSHError::protocolError("too many prompts")},
        KeyboardCase{"ACutShortRequest", std::nullopt, true, {},
                     {message(60, [](SSHWriter& w) { w.string("n").string("i").string("").uint32(1).string("P"); })}, {},
                     0, SSHError::protocolError("truncated message")},
        KeyboardCase{"AnotherReply", std::nullopt, true, {}, {Bytes{70}}, {}, 0,
                     SSHError::protocolError("unexpected keyboard-interactive reply 70")},
        KeyboardCase{"TheUserCancels", std::nullopt, true, {std::nullopt}, {infoRequest({hidden("Code: ")})}, {}, 1,
                     SSHError::cancelledByUser()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedAuth, UnusableKeysAreCollectedAndTheFirstIsThrownOnlyWhenNothingWasTried)
{
    testing::ScratchDir dir;
    std::string encrypted = dir / "encrypted";
    test::writeEncryptedCopy(KeyFiles::get("ed25519").path, encrypted, "right");
    struct Case {
        std::vector<SSHCredential> credentials;
        SSHError error;
    };
    const std::vector<Case> cases{
        {{SSHCredential::privateKey(dir / "missing")}, SSHError::unsupportedKeyFormat("cannot read " + (dir / "missing"))},
        {{SSHCredential::privateKey(encrypted), SSHCredential::privateKey(dir / "missing")}, SSHError::wrongPassphrase()},
        {{SSHCredential::privateKey(dir / "missing"), SSHCredential::password("wrong")},
         SSHError::authenticationFailed({"password"})},
    };
    for (const auto& c : cases) {
        testing::LogRecorder log;
        FakeSSHServer server([](FakeSSHSession& session) {
            startSession(session);
            refuseNone(session, {"publickey", "password"});
            while (auto packet = session.receiveOrEnd()) {
                if ((*packet)[0] == 50) {
                    EXPECT_EQ(UserAuthRequest::parse(*packet).method, "password");
                    session.send(userAuthFailure({"publickey", "password"}));
                }
            }
        });
        EXPECT_EQ(connectFails(server, c.credentials), c.error);
        auto warnings = log.withMessage("cannot use private key");
        EXPECT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0].level, "warning");
    }
}

TEST_F(ScriptedAuth, CancellingAPassphraseEndsTheLoginBeforeTheNextKey)
{
    testing::ScratchDir dir;
    std::string encrypted = dir / "encrypted";
    test::writeEncryptedCopy(KeyFiles::get("ed25519").path, encrypted, "right");
    testing::LogRecorder log;
    int requests = 0;
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session);
        refuseNone(session, {"publickey"});
        while (auto packet = session.receiveOrEnd()) {
            requests += (*packet)[0] == 50;
        }
    });
    auto interaction = std::make_shared<ScriptedInteraction>();
    interaction->passphrases = {"wrong", std::nullopt};
    EXPECT_EQ(connectFails(server, {SSHCredential::privateKey(encrypted), SSHCredential::privateKey(KeyFiles::get("rsa").path)},
                           interaction),
              SSHError::cancelledByUser());
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(interaction->passphraseQuestions(),
              (std::vector<ScriptedInteraction::PassphraseQuestion>{{encrypted, 1}, {encrypted, 2}}));
    auto ends = log.withAction("ssh.auth");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().outcome, "cancelled");
}

Bytes keyBlob(const std::string& type)
{
    SSHWriter blob(0);
    blob.string(type).string(Bytes(32, 1));
    Bytes out = std::move(blob).data();
    out.erase(out.begin());
    return out;
}

Bytes framedMessage(const Bytes& message)
{
    SSHWriter frame(0);
    frame.string(message);
    Bytes out = std::move(frame).data();
    out.erase(out.begin());
    return out;
}

TEST_F(ScriptedAuth, AnAgentKeyWithoutATypeNameIsSkippedAndAnEmptyAgentIsCollected)
{
    SSHWriter answer(12);
    answer.uint32(2).string(Bytes{0, 0}).string("broken").string(keyBlob("ssh-ed25519")).string("good");
    test::ScriptedAgent agent({{{framedMessage(std::move(answer).data())}}});
    SSHWriter empty(12);
    empty.uint32(0);
    test::ScriptedAgent emptyAgent({{{framedMessage(std::move(empty).data())}}});
    std::vector<Bytes> queried;
    FakeSSHServer server([&](FakeSSHSession& session) {
        startSession(session);
        refuseNone(session, {"publickey"});
        while (auto packet = session.receiveOrEnd()) {
            if ((*packet)[0] == 50) {
                queried.push_back(UserAuthRequest::parse(*packet).blob);
                session.send(userAuthFailure({"publickey"}));
            }
        }
    });
    testing::LogRecorder log;
    EXPECT_EQ(connectFails(server, {SSHCredential::agent(emptyAgent.socketPath()), SSHCredential::agent(agent.socketPath())}),
              SSHError::authenticationFailed({"publickey"}));
    EXPECT_EQ(queried, std::vector<Bytes>{keyBlob("ssh-ed25519")});
    auto notices = log.withMessage("agent has no identities");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].params->at("socket"), emptyAgent.socketPath());
}

} // namespace
} // namespace sorvel::ssh
