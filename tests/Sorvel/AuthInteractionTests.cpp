// The secret prompts of a login against OpenSSH's sshd on loopback, answered as the user does: the
// password of an account that PAM checks (tests/peers/account_sshd.sh), its keyboard-interactive
// questions, and the passphrase of an encrypted key, with what is kept in the keychain afterwards.
#include <gtest/gtest.h>

#include "Sorvel/Servers/AuthInteraction.h"
#include "Sorvel/Servers/Keychain.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "tests/Sorvel/ServerTestSupport.h"
#include "tests/Support/LoopbackSSHD.h"

namespace sorvel::app {

namespace {

using namespace sorvel::testing;

// Accepts every host key: these tests are about the login.
class TrustingVerifier : public ssh::HostKeyVerifying {
public:
    bool verify(const std::string&, int, const ssh::SSHHostKey&, const ssh::HostKeyStatus&) override { return true; }
};

// A login runs as a spawned task while the test plays the user: connect starts it, awaitModal
// picks up each dialog, answerPrompt closes it and finishOnWorker collects the result. The login
// waits for its answers, so a test has to answer every expected prompt before it waits for the
// task.
class AuthInteractionTest : public ::testing::Test {
protected:
    Task<std::shared_ptr<ssh::SSHClient>> connect(const LoopbackSSHD& sshd, const std::string& user,
                                                  std::vector<ssh::SSHCredential> credentials,
                                                  std::shared_ptr<AuthInteraction> interaction)
    {
        ssh::SSHConnectionOptions options("127.0.0.1", sshd.port(), user, std::move(credentials), 20, 30.0,
                                          std::make_shared<ssh::KnownHostsStore>(std::nullopt, dir_ / "known_hosts"));
        // Both captures are copies because the task can still be running after connect has
        // returned, when a reference to the local options would dangle.
        return spawn([options, interaction] {
            return ssh::SSHClient::connect(options, std::make_shared<TrustingVerifier>(), interaction);
        });
    }
    ServerConfig server(const LoopbackSSHD& sshd, const std::string& user, SSHAuthMethod auth) const
    {
        // Each config gets a fresh id, and passwords are looked up in the keychain by that id, so
        // two configs never share an entry.
        return {QUuid::createUuid(), "Loopback", "127.0.0.1", sshd.port(), user, std::move(auth), std::nullopt};
    }

    ScratchDir dir_;
    // Kept in memory, the keychain needs no desktop keyring and starts empty for each test. It is
    // also why the remember box speaks of "until Sorvel quits".
    std::shared_ptr<SecretServiceKeychain> keychain_ =
        std::make_shared<SecretServiceKeychain>(SecretServiceKeychain::Backend::memoryOnly);
    InstalledServerPrompts prompts_;
};

// An account that PAM checks, on an sshd that offers the password method or only keyboard-interactive.
class AccountPrompts : public AuthInteractionTest {
protected:
    static inline const std::string account = "sorvel-prompt";
    // Generated once per run and shared by all tests of the derived fixtures, so the server's
    // account and the typed answers agree.
    static inline const std::string password = LoopbackSSHD::randomPassword();

    // PAM and keyboard-interactive stay on in both cases and only the password method is switched.
    // With false, the client has to fall back to the questions PAM asks.
    explicit AccountPrompts(bool passwordMethod)
        : sshd_({"UsePAM yes", passwordMethod ? "PasswordAuthentication yes" : "PasswordAuthentication no",
                 "KbdInteractiveAuthentication yes"},
                LoopbackSSHD::Account{account, password})
    {
    }

    // GoogleTest builds a new fixture object for each test, so every test gets its own sshd.
    LoopbackSSHD sshd_;
};

// GoogleTest creates fixtures without arguments, so each setting of the flag needs a class of its
// own.
class PasswordPrompts : public AccountPrompts {
protected:
    PasswordPrompts() : AccountPrompts(true) {}
};

TEST_F(PasswordPrompts, TheFirstAndLaterAttemptsSayWhatHappenedAndTheAcceptedPasswordIsRemembered)
{
    auto config = server(sshd_, account, SSHAuthMethod::password());
    auto interaction = std::make_shared<AuthInteraction>(config, keychain_);
    // No credentials are passed, which leaves the prompt as the only source of a password.
    auto task = connect(sshd_, account, {}, interaction);

    auto* prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(labelsOf(*prompt), (std::vector<std::string>{"Password for sorvel-prompt@127.0.0.1:" +
                                                               std::to_string(sshd_.port()),
                                                           "Enter the password of this account."}));
    EXPECT_EQ(prompt->field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(prompt->field()->width(), SecretPrompt::fieldWidth);
    ASSERT_NE(prompt->rememberBox(), nullptr);
    EXPECT_TRUE(prompt->rememberBox()->isChecked());
    EXPECT_EQ(prompt->rememberBox()->text().toStdString(), "Remember until Sorvel quits (no keyring is running)");
    answerPrompt(*prompt, "wrong");

    // A rejected answer does not end the login: the same task opens another dialog, which has to
    // be awaited anew.
    prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(labelsOf(*prompt).at(1), "The password was rejected. Try again.");
    answerPrompt(*prompt, password);
    auto client = finishOnWorker(task);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->authenticationMethod(), "password");
    client->disconnect();
    // An untouched box means Remember; the prompt itself keeps nothing in the keychain.
    EXPECT_EQ(interaction->acceptedPassword(), password);
    EXPECT_TRUE(interaction->remember());
    EXPECT_EQ(keychain_->get(Keychain::passwordAccount(config.id)), std::nullopt);
    EXPECT_TRUE(sshd_.logShows("Accepted password for " + account));

    // Unticked, the answer says so; Escape cancels the login.
    auto second = std::make_shared<AuthInteraction>(config, keychain_);
    auto unticked = connect(sshd_, account, {}, second);
    prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    // The box has to be changed before answerPrompt, which submits the dialog together with its
    // state.
    prompt->rememberBox()->setChecked(false);
    answerPrompt(*prompt, password);
    finishOnWorker(unticked)->disconnect();
    EXPECT_FALSE(second->remember());

    auto third = std::make_shared<AuthInteraction>(config, keychain_);
    auto cancelled = connect(sshd_, account, {}, third);
    prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    // Text already typed is thrown away by Escape: the login ends as cancelled by the user and no
    // password counts as accepted.
    answerPrompt(*prompt, "typed", Qt::Key_Escape);
    auto error = sshErrorOf(cancelled);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ssh::SSHError::cancelledByUser());
    EXPECT_EQ(third->acceptedPassword(), std::nullopt);
}

class KeyboardPrompts : public AccountPrompts {
protected:
    KeyboardPrompts() : AccountPrompts(false) {}
};

TEST_F(KeyboardPrompts, PAMsQuestionIsAskedUnderAuthenticationAndItsAnswerIsNeverKept)
{
    auto config = server(sshd_, account, SSHAuthMethod::password());
    auto interaction = std::make_shared<AuthInteraction>(config, keychain_);
    auto task = connect(sshd_, account, {}, interaction);
    auto* prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    // PAM's request is shown under the general title "Authentication", whereas a request with a
    // name of its own, as in the next test, shows that name.
    EXPECT_EQ(labelsOf(*prompt), (std::vector<std::string>{"Authentication", "Password: "}));
    EXPECT_EQ(prompt->field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(prompt->rememberBox(), nullptr);
    answerPrompt(*prompt, password);
    auto client = finishOnWorker(task);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->authenticationMethod(), "keyboard-interactive");
    client->disconnect();
    // The question reads "Password: ", yet it came through keyboard-interactive, so its answer is
    // not reported as an accepted password and nothing reaches the keychain.
    EXPECT_EQ(interaction->acceptedPassword(), std::nullopt);
    EXPECT_EQ(keychain_->get(Keychain::passwordAccount(config.id)), std::nullopt);
}

// What PAM never asks: a named request with an instruction and a prompt that echoes, and a request with
// no prompts at all, which is answered at once without a dialog.
TEST_F(KeyboardPrompts, AnEchoingPromptShowsItsAnswerAndNoPromptsAsksNothing)
{
    auto config = server(sshd_, account, SSHAuthMethod::password());
    // The tasks below hold this local object by reference, so each one has to be finished before
    // the test returns.
    AuthInteraction interaction(config, keychain_);
    auto none = spawn([&] { return interaction.keyboardInteractive("", "", {}); });
    // An empty list is a valid answer to zero questions and differs from nullopt, which stands for
    // a cancelled dialog.
    EXPECT_EQ(finishOnWorker(none), std::vector<std::string>{});

    // Each prompt opens its own dialog, in order, and its flag sets the echo: true shows "Code: "
    // as typed, false hides "PIN: ". The answers come back in the same order.
    auto asked = spawn([&] {
        return interaction.keyboardInteractive("Token check", "Look at your device.",
                                               {{"Code: ", true}, {"PIN: ", false}});
    });
    auto* prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(labelsOf(*prompt), (std::vector<std::string>{"Token check", "Look at your device.\nCode: "}));
    EXPECT_EQ(prompt->field()->echoMode(), QLineEdit::Normal);
    answerPrompt(*prompt, "123");
    prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->field()->echoMode(), QLineEdit::Password);
    answerPrompt(*prompt, "9876");
    EXPECT_EQ(finishOnWorker(asked), (std::vector<std::string>{"123", "9876"}));

    // Cancelling the second prompt drops the first answer too.
    auto cancelled = spawn([&] {
        return interaction.keyboardInteractive("", "", {{"One: ", true}, {"Two: ", true}});
    });
    prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    answerPrompt(*prompt, "1");
    prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    answerPrompt(*prompt, "", Qt::Key_Escape);
    // The result is all or nothing: "1" was already given, but the caller gets nullopt and not a
    // shorter list.
    EXPECT_EQ(finishOnWorker(cancelled), std::nullopt);
}

// Uses the sshd with its default settings and the key it accepts, so no PAM account is involved
// and the passphrase is the only secret asked for.
class PassphrasePrompts : public AuthInteractionTest {
protected:
    LoopbackSSHD sshd_;
};

// A passphrase whose box is ticked is kept at once, before it is tried: a wrong one too, and the right
// one typed next replaces it.
TEST_F(PassphrasePrompts, ARememberedPassphraseIsKeptEvenWhenWrongAndTheRightOneReplacesIt)
{
    const std::string path = dir_ / "encrypted_key";
    // A copy is encrypted, so the server's own client key stays as it was. Mode 0600 matters
    // because ssh-keygen refuses a private key that others can read.
    writeFile(path, readFile(sshd_.clientKeyPath()), 0600);
    // -P gives the old, empty passphrase and -N the new one, so ssh-keygen rewrites the file in
    // place without asking anything.
    auto encrypted = runTool({"ssh-keygen", "-q", "-p", "-P", "", "-N", "right one", "-f", path});
    ASSERT_EQ(encrypted.status, 0) << encrypted.output;
    auto config = server(sshd_, LoopbackSSHD::user(), SSHAuthMethod::publicKey(path));
    auto interaction = std::make_shared<AuthInteraction>(config, keychain_);
    auto task = connect(sshd_, LoopbackSSHD::user(), {ssh::SSHCredential::privateKey(path)}, interaction);

    auto* prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(labelsOf(*prompt), (std::vector<std::string>{"Passphrase for key “encrypted_key”",
                                                           "This private key is encrypted."}));
    ASSERT_NE(prompt->rememberBox(), nullptr);
    EXPECT_TRUE(prompt->rememberBox()->isChecked());
    answerPrompt(*prompt, "wrong one");
    prompt = awaitModal<SecretPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(labelsOf(*prompt).at(1), "Wrong passphrase. Try again.");
    // Read while the second dialog is still open, which proves that the wrong passphrase was
    // stored before any login succeeded.
    EXPECT_EQ(keychain_->get(Keychain::passphraseAccount(path)), "wrong one");
    answerPrompt(*prompt, "right one");
    auto client = finishOnWorker(task);
    ASSERT_TRUE(client);
    client->disconnect();
    // The entry belongs to the key's path and not to the server's id, so the second answer
    // overwrites the first under the same name.
    EXPECT_EQ(keychain_->get(Keychain::passphraseAccount(path)), "right one");
}

} // namespace

} // namespace sorvel::app
