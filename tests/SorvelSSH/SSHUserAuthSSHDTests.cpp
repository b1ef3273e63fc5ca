// User authentication against OpenSSH's sshd on loopback, through the connection's own procedure: key
// files of every type made by ssh-keygen (encrypted ones with passphrase prompts), keys held by
// ssh-agent, and, for an account the tests create, passwords and keyboard-interactive answers checked
// by PAM, alone or after a key as "AuthenticationMethods publickey,password" demands.
#include <gtest/gtest.h>

#include <ostream>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/Keys/BcryptPBKDF.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/SorvelSSH/SSHAgentPeer.h"
#include "tests/SorvelSSH/SSHAuthTestSupport.h"
#include "tests/SorvelSSH/SSHClientTestSupport.h"
#include "tests/SorvelSSH/SSHKeyFiles.h"
#include "tests/SorvelSSH/SSHKeyTestSupport.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/Support/LogRecorder.h"

namespace sorvel::ssh {
namespace {

using test::KeyFiles;
using test::ScriptedInteraction;
using test::SSHAgentPeer;

// The keys sshd lets in; "ed25519-b" stays out.
const std::vector<std::string> authorizedKeys{"ed25519", "ecdsa256", "ecdsa384", "ecdsa521", "rsa"};

// Gtest builds a fresh fixture for each TEST_F, so every test has its own sshd, known-hosts store
// and verifier. Derived fixtures change just the sshd configuration and the account; connect,
// connectFails and expectShell serve them all.
class SSHDLogin : public ::testing::Test {
protected:
    // Both defaults matter: TEST_F needs a fixture it can construct without arguments, while
    // derived fixtures pass their own configuration and account.
    explicit SSHDLogin(std::vector<std::string> config = {},
                       std::optional<testing::LoopbackSSHD::Account> account = std::nullopt)
        : sshd_(std::move(config), std::move(account))
    {
        // Runs for derived fixtures too, which is what lets SSHDKeyThenPassword get through its
        // key step with "ed25519".
        for (const auto& name : authorizedKeys) {
            sshd_.authorizeKey(KeyFiles::get(name).publicLine);
        }
    }

    // A null interaction means there is nobody to ask, so the login has to succeed or fail on the
    // given credentials alone. The options are built anew per call, so one test can connect
    // several times with different credentials.
    std::shared_ptr<SSHClient> connect(std::vector<SSHCredential> credentials,
                                       std::shared_ptr<SSHInteraction> interaction = nullptr,
                                       std::string user = testing::LoopbackSSHD::user())
    {
        auto options = test::loopbackOptions(sshd_.port(), knownHosts_.store(), std::move(user));
        options.credentials = std::move(credentials);
        return SSHClient::connect(options, verifier_, std::move(interaction));
    }
    // For logins that must fail. If the connect succeeds, thrownSSHError records a test failure
    // and returns a placeholder error, so the caller's comparison fails as well. The parameters
    // are moved from inside the lambda, which is fine because thrownSSHError runs it once.
    SSHError connectFails(std::vector<SSHCredential> credentials, std::shared_ptr<SSHInteraction> interaction = nullptr,
                          std::string user = testing::LoopbackSSHD::user())
    {
        return test::thrownSSHError([&] { connect(std::move(credentials), std::move(interaction), std::move(user)); });
    }
    // The login works: a command runs with the account's rights.
    static void expectShell(SSHClient& client, const std::string& user)
    {
        // "id -un" prints the name of the user the command runs as and a newline, so the
        // comparison shows which account sshd really logged in, not just that some login worked.
        auto channel = client.openExec("id -un", 20);
        EXPECT_EQ(test::text(test::readAll(*channel)), user + "\n");
        EXPECT_EQ(channel->exitStatus(), 0);
        // The connection ends here, so callers look at the client's authentication results first
        // and open no channel afterwards.
        client.disconnect();
    }

    testing::LoopbackSSHD sshd_;
    test::PrivateKnownHosts knownHosts_;
    std::shared_ptr<test::RecordingVerifier> verifier_ = std::make_shared<test::RecordingVerifier>();
};

// One event per key or signature tried, in the order logged; tests rely on that order when they
// take the last event or index into the list.
std::vector<LogEvent> attempts(testing::LogRecorder& log)
{
    return log.withMessage("auth attempt");
}

TEST_F(SSHDLogin, EveryKeyTypeLogsInFromItsFile)
{
    for (const auto& name : authorizedKeys) {
        SCOPED_TRACE(name);
        // A new recorder per key keeps the events of earlier passes out, so the last attempt found
        // below belongs to this key.
        testing::LogRecorder log;
        auto client = connect({SSHCredential::privateKey(KeyFiles::get(name).path)});
        EXPECT_EQ(client->authenticationMethod(), "publickey");
        EXPECT_EQ(client->authTried(), std::vector<std::string>{"publickey"});
        expectShell(*client, testing::LoopbackSSHD::user());
        auto tried = attempts(log);
        ASSERT_FALSE(tried.empty());
        // A reference into `tried`, which therefore has to stay a named local for as long as
        // `success` is used.
        const auto& success = tried.back().params.value();
        EXPECT_EQ(success.at("result"), "success");
        EXPECT_EQ(success.at("source"), "file");
        EXPECT_EQ(success.at("fingerprint"), KeyFiles::get(name).key.fingerprintSHA256());
        // sshd lists both SHA-2 signatures for RSA; the stronger is used.
        if (name == "rsa") {
            EXPECT_EQ(success.at("alg"), "rsa-sha2-512");
        }
        EXPECT_TRUE(sshd_.logShows("Accepted publickey for " + testing::LoopbackSSHD::user()));
        auto ends = log.withAction("ssh.auth");
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back().params->at("method"), "publickey");
    }
}

TEST_F(SSHDLogin, AnEncryptedKeyIsOpenedWithWhatTheUserTypesAfterAStoredPassphraseFails)
{
    testing::ScratchDir dir;
    std::string path = dir / "encrypted";
    // The copy holds the same key pair as the authorized "ecdsa256", so sshd accepts it as soon as
    // it can be opened.
    test::writeEncryptedCopy(KeyFiles::get("ecdsa256").path, path, "right");
    testing::LogRecorder log;
    auto interaction = std::make_shared<ScriptedInteraction>();
    // Three passphrases are tried in all: the stored "stale" without a question, then "wrong" as
    // question 1 and "right" as question 2.
    interaction->passphrases = {"wrong", "right"};
    auto client = connect({SSHCredential::privateKey(path, "stale")}, interaction);
    EXPECT_EQ(client->authenticationMethod(), "publickey");
    expectShell(*client, testing::LoopbackSSHD::user());
    // Question numbers start at 1 even though the stored passphrase has failed by then: it counts
    // as no attempt by the user. That is also why the log has one "stored passphrase rejected"
    // and, separately, one "wrong passphrase" with attempt "1".
    EXPECT_EQ(interaction->passphraseQuestions(),
              (std::vector<ScriptedInteraction::PassphraseQuestion>{{path, 1}, {path, 2}}));
    EXPECT_EQ(log.withMessage("stored passphrase rejected").size(), 1u);
    auto wrong = log.withMessage("wrong passphrase");
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong[0].params->at("attempt"), "1");
    // No passphrase is ever logged.
    for (const auto& event : log.events()) {
        for (const auto& [key, value] : event.params.value_or(LogParams{})) {
            EXPECT_TRUE(value.find("right") == std::string::npos && value.find("stale") == std::string::npos)
                << event.message;
        }
    }

    // Nobody to ask: the key's own error, as nothing was tried with the server.
    EXPECT_EQ(connectFails({SSHCredential::privateKey(path)}), SSHError::wrongPassphrase());
    // Three wrong answers.
    interaction->passphrases = {"a", "b", "c"};
    EXPECT_EQ(connectFails({SSHCredential::privateKey(path)}, interaction), SSHError::wrongPassphrase());
}

// A connect that times out or is cancelled while a costly key is derived ends then, and the derivation
// stops with it rather than running to its end.
TEST_F(SSHDLogin, AKeyDerivationStopsWhenTheConnectTimesOutOrIsCancelled)
{
    testing::ScratchDir dir;
    std::string path = dir / "slow";
    test::writeEncryptedCopy(KeyFiles::get("ecdsa256").path, path, "right");
    // 3,000 rounds over aes256-ctr's 48 bytes: two blocks, 6,000 bcrypt hashes in all.
    auto container = test::OpenSSHContainer::read(test::readFile(path));
    // Salt and passphrase stay the same and only the round count is replaced. The derived key
    // depends on the rounds, so "right" no longer opens this file; that does not matter, because
    // both connects below are stopped before the derivation ends.
    Bytes salt = container.saltAndRounds().first;
    container.kdfOptions = test::sshWire([&](SSHWriter& w) { w.string(salt).uint32(3000); });
    test::writeFile(path, container.text(), 0600);
    // Has to match the rounds written above: 3,000 rounds times two blocks. The checks allow fewer
    // than 3,000 hashes, half of it, before the connect returns. Should hashing become fast enough
    // to reach that within the timeout, raise the rounds and this total together.
    const std::uint64_t total = 6000;
    auto options = test::loopbackOptions(sshd_.port(), knownHosts_.store());
    options.credentials = {SSHCredential::privateKey(path, "right")};

    // Stopped by the setup's timeout.
    options.connectTimeout = 2;
    // The counter is shared by the whole process and other tests add to it, so only differences
    // between two readings mean anything.
    std::uint64_t before = BcryptPBKDF::hashesComputed();
    EXPECT_EQ(test::thrownSSHError([&] { SSHClient::connect(options, verifier_); }), SSHError::timeout());
    std::uint64_t atReturn = BcryptPBKDF::hashesComputed();
    // Shows that the timeout struck during the derivation and not at some earlier step of the
    // connect.
    EXPECT_GT(atReturn, before);
    EXPECT_LT(atReturn - before, total / 2);
    // A derivation left running in the background would move the counter during this pause; an
    // unchanged value shows it had stopped by the time connect returned.
    sleepFor(std::chrono::milliseconds(300));
    EXPECT_EQ(BcryptPBKDF::hashesComputed(), atReturn);

    // Stopped by a cancelled connect, the timeout far off.
    options.connectTimeout = 600;
    before = BcryptPBKDF::hashesComputed();
    // The lambda refers to this test's `options`, so the task must be over before the test ends;
    // get() below waits for that.
    auto connecting = spawn([&] { SSHClient::connect(options, verifier_); });
    // Cancelling at once could hit the connect before it reaches the key. Waiting for ten hashes
    // puts the cancel inside the derivation.
    while (BcryptPBKDF::hashesComputed() < before + 10) {
        sleepFor(std::chrono::milliseconds(5));
    }
    connecting.cancel();
    // A cancelled task surfaces as CancellationError, not as an SSHError, which is why
    // thrownSSHError is not used here.
    EXPECT_THROW(connecting.get(), CancellationError);
    atReturn = BcryptPBKDF::hashesComputed();
    EXPECT_LT(atReturn - before, total / 2);
    sleepFor(std::chrono::milliseconds(300));
    EXPECT_EQ(BcryptPBKDF::hashesComputed(), atReturn);
}

TEST_F(SSHDLogin, AgentKeysAreTriedInTheAgentsOrderWithSHA2ForRSA)
{
    SSHAgentPeer agent;
    // The order of these two calls is the point of the test: the key sshd refuses goes in first,
    // so the login succeeds only if the client moves on to the agent's second key.
    agent.add(KeyFiles::get("ed25519-b").path);
    agent.add(KeyFiles::get("rsa").path);
    testing::LogRecorder log;
    auto client = connect({SSHCredential::agent(agent.socketPath())});
    EXPECT_EQ(client->authenticationMethod(), "publickey(agent)");
    EXPECT_EQ(client->authTried(), std::vector<std::string>{"publickey"});
    expectShell(*client, testing::LoopbackSSHD::user());
    auto tried = attempts(log);
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_EQ(tried[0].params->at("fingerprint"), KeyFiles::get("ed25519-b").key.fingerprintSHA256());
    EXPECT_EQ(tried[0].params->at("result"), "key not accepted");
    EXPECT_EQ(tried[1].params->at("source"), "agent");
    EXPECT_EQ(tried[1].params->at("alg"), "rsa-sha2-512");
    auto signs = log.withAction("ssh.agent.sign");
    ASSERT_FALSE(signs.empty());
    // In the agent protocol, flag 4 asks for an RSA signature with SHA-512, in line with the "alg"
    // above. That the first signing request carries it also shows that the refused ed25519 key was
    // never signed with.
    EXPECT_EQ(signs[0].params->at("flags"), "4");
}

TEST_F(SSHDLogin, AnAgentThatCannotHelpGivesWayToTheNextCredential)
{
    // A key added with confirmation, which nobody gives: the agent refuses every signature.
    SSHAgentPeer confirming({{"SSH_ASKPASS", "/bin/false"}, {"SSH_ASKPASS_REQUIRE", "force"}});
    // An authorized key, so sshd accepts it when offered and the login breaks only at the
    // signature. "-c" makes the agent ask for confirmation on each use.
    confirming.add(KeyFiles::get("ed25519").path, {"-c"});
    SSHAgentPeer empty;
    testing::LogRecorder log;
    // The order puts both failing agents ahead of the file. "publickey" rather than
    // "publickey(agent)" below then shows that the file's key did the login.
    auto client = connect({SSHCredential::agent(empty.socketPath()), SSHCredential::agent(confirming.socketPath()),
                           SSHCredential::privateKey(KeyFiles::get("ecdsa384").path)});
    EXPECT_EQ(client->authenticationMethod(), "publickey");
    client->disconnect();
    auto failed = log.withMessage("signing failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, "warning");
    EXPECT_EQ(failed[0].error->message, "the agent refused to sign");
    EXPECT_EQ(log.withMessage("agent has no identities").size(), 1u);

    // Alone, an agent without keys is the reason given.
    EXPECT_EQ(connectFails({SSHCredential::agent(empty.socketPath())}),
              SSHError::agentUnavailable("the agent has no keys"));
}

// sshd with an account of its own that logs in by password through PAM.
class SSHDAccountLogin : public SSHDLogin {
protected:
    static inline const std::string account = "sorvel-auth";

    // Account name and password are static, so they already exist when the base constructor runs,
    // ahead of this class's own members. Without a default constructor this class cannot serve
    // TEST_F itself; the fixtures derived from it do.
    explicit SSHDAccountLogin(std::vector<std::string> config)
        : SSHDLogin(withPAM(std::move(config)), testing::LoopbackSSHD::Account{account, password_})
    {
    }

    static std::vector<std::string> withPAM(std::vector<std::string> config)
    {
        // sshd keeps the first value it reads for a keyword, so placed in front this entry wins
        // over a later "UsePAM" in the same list.
        config.insert(config.begin(), "UsePAM yes");
        return config;
    }

    // Drawn once per run, so the account sshd checks and the credentials the tests hand over hold
    // the same value.
    static inline const std::string password_ = testing::LoopbackSSHD::randomPassword();
};

// Offers password and keyboard-interactive side by side, so these tests also show which one the
// client picks.
class SSHDPasswordLogin : public SSHDAccountLogin {
protected:
    SSHDPasswordLogin() : SSHDAccountLogin({"PasswordAuthentication yes", "KbdInteractiveAuthentication yes"}) {}
};

TEST_F(SSHDPasswordLogin, AStoredPasswordLogsIn)
{
    auto client = connect({SSHCredential::password(password_)}, nullptr, account);
    EXPECT_EQ(client->authenticationMethod(), "password");
    expectShell(*client, account);
    EXPECT_TRUE(sshd_.logShows("Accepted password for " + account));
}

TEST_F(SSHDPasswordLogin, TheUserIsAskedForThePasswordOnlyWhenBothMethodsAreOffered)
{
    auto interaction = std::make_shared<ScriptedInteraction>();
    interaction->passwords = {password_};
    // The stored password fails first; the prompt follows, and "password" is listed once.
    auto client = connect({SSHCredential::password("stale")}, interaction, account);
    EXPECT_EQ(client->authenticationMethod(), "password");
    EXPECT_EQ(client->authTried(), std::vector<std::string>{"password"});
    // The stored password takes no attempt number, so the first prompt is number 1.
    EXPECT_EQ(interaction->passwordAttempts(), std::vector<int>{1});
    EXPECT_TRUE(interaction->keyboardQuestions().empty());
    expectShell(*client, account);
}

TEST_F(SSHDPasswordLogin, ThreeWrongPasswordsFailTheLoginAndACancelStopsIt)
{
    auto interaction = std::make_shared<ScriptedInteraction>();
    // The fourth answer would be correct but is never asked for: the login fails after attempts 1,
    // 2 and 3.
    interaction->passwords = {"one", "two", "three", password_};
    EXPECT_EQ(connectFails({}, interaction, account), SSHError::authenticationFailed({"password"}));
    EXPECT_EQ(interaction->passwordAttempts(), (std::vector<int>{1, 2, 3}));

    // Started after the first login has failed, so the single cancelled prompt and the last
    // "ssh.auth" event belong to the second one.
    testing::LogRecorder log;
    auto cancelling = std::make_shared<ScriptedInteraction>();
    // std::nullopt plays the user dismissing the prompt. After the wrong "one", the second
    // question ends the login as cancelled, not as failed authentication.
    cancelling->passwords = {"one", std::nullopt};
    EXPECT_EQ(connectFails({}, cancelling, account), SSHError::cancelledByUser());
    EXPECT_EQ(cancelling->passwordAttempts(), (std::vector<int>{1, 2}));
    EXPECT_EQ(log.withMessage("password prompt cancelled").size(), 1u);
    auto ends = log.withAction("ssh.auth");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().outcome, "cancelled");
}

TEST_F(SSHDPasswordLogin, AgentKeysTheServerRefusesAreOneMethodAndThePasswordFollows)
{
    // Keys sshd does not know: one of the shared ones left out of authorized_keys, and a new one.
    SSHAgentPeer strangers;
    strangers.add(KeyFiles::get("ed25519-b").path);
    testing::ScratchDir dir;
    test::writeNewKey("ecdsa", dir / "new");
    // Two refused keys now sit in the agent, yet authTried names "publickey" once, since it lists
    // methods and not keys.
    strangers.add(dir / "new");
    auto client = connect({SSHCredential::agent(strangers.socketPath()), SSHCredential::password(password_)}, nullptr,
                          account);
    EXPECT_EQ(client->authenticationMethod(), "password");
    EXPECT_EQ(client->authTried(), (std::vector<std::string>{"publickey", "password"}));
    client->disconnect();
}

// With password authentication off, a stored password can only be used as the answer to a
// keyboard-interactive prompt.
class SSHDKeyboardLogin : public SSHDAccountLogin {
protected:
    SSHDKeyboardLogin() : SSHDAccountLogin({"PasswordAuthentication no", "KbdInteractiveAuthentication yes"}) {}
};

TEST_F(SSHDKeyboardLogin, AStoredPasswordAnswersThePasswordPrompt)
{
    testing::LogRecorder log;
    auto client = connect({SSHCredential::password(password_)}, nullptr, account);
    EXPECT_EQ(client->authenticationMethod(), "keyboard-interactive");
    EXPECT_EQ(client->authTried(), std::vector<std::string>{"keyboard-interactive"});
    expectShell(*client, account);
    // PAM asks for the password, then sshd closes the conversation with a round without prompts.
    auto prompts = log.withMessage("keyboard-interactive prompts");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].params->at("count"), "1");
    EXPECT_EQ(prompts[0].params->at("prompts"), "Password: ");
    EXPECT_EQ(prompts[1].params->at("count"), "0");
}

TEST_F(SSHDKeyboardLogin, TheUserAnswersWhatPAMAsks)
{
    auto interaction = std::make_shared<ScriptedInteraction>();
    // The outer list has one entry per round and the inner one an answer per prompt: here one
    // round with one answer.
    interaction->keyboardAnswers = {std::vector<std::string>{password_}};
    auto client = connect({}, interaction, account);
    EXPECT_EQ(client->authenticationMethod(), "keyboard-interactive");
    expectShell(*client, account);
    auto questions = interaction->keyboardQuestions();
    // Just one question reaches the user although sshd sends two rounds; the closing round has no
    // prompts and is not shown.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].prompts, (std::vector<KeyboardInteractivePrompt>{{"Password: ", false}}));
    EXPECT_TRUE(interaction->passwordAttempts().empty());

    interaction->keyboardAnswers = {std::vector<std::string>{"wrong"}};
    EXPECT_EQ(connectFails({}, interaction, account), SSHError::authenticationFailed({"keyboard-interactive"}));
}

// sshd demands both steps in this order: it offers only "publickey" at first, and "password" once
// the key has been accepted.
class SSHDKeyThenPassword : public SSHDAccountLogin {
protected:
    SSHDKeyThenPassword()
        : SSHDAccountLogin({"PasswordAuthentication yes", "AuthenticationMethods publickey,password"})
    {
    }
};

TEST_F(SSHDKeyThenPassword, APartialSuccessWithTheKeyLetsThePasswordFollowInTheNextPass)
{
    testing::LogRecorder log;
    // The password is listed first on purpose. It cannot be used while sshd offers only
    // "publickey", so the key goes first, and the password has to be picked up again after the
    // partial success. authTried shows that order, and authenticationMethod gives the method that
    // completed the login.
    auto client = connect({SSHCredential::password(password_), SSHCredential::privateKey(KeyFiles::get("ed25519").path)},
                          nullptr, account);
    EXPECT_EQ(client->authenticationMethod(), "password");
    EXPECT_EQ(client->authTried(), (std::vector<std::string>{"publickey", "password"}));
    expectShell(*client, account);
    auto offered = log.withMessage("auth methods offered");
    // Logged once, for the server's first list; the list that follows the key appears as
    // "remaining" in the partial success event.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].params->at("methods"), "publickey");
    auto partial = log.withMessage("partial authentication success");
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].params->at("method"), "publickey");
    EXPECT_EQ(partial[0].params->at("remaining"), "password");
    EXPECT_TRUE(sshd_.logShows("Partial publickey for " + account));
}

} // namespace
} // namespace sorvel::ssh
