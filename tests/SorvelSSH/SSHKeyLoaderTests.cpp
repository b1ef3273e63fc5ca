// Reading key files from disk: the home folder of "~", files that cannot be read (also as an ordinary
// user), the size limit, and the passphrase rounds of an identity file: stored passphrase first, then up
// to three prompts, with cancellation by the user and of the task.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Keys/SSHKeyLoader.h"
#include "SorvelSSH/Keys/SSHPrivateKeyParser.h"
#include "tests/SorvelSSH/SSHKeyTestSupport.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "tests/Support/AsNobody.h"

namespace sorvel::ssh {
namespace {

using test::KeyWorkshop;
using test::thrownSSHError;
namespace Parser = SSHPrivateKeyParser;

// The error names the path as the loader looked it up, so for "~" a test passes the expanded path
// here. Comparing the whole error then checks the expansion as well as the failure.
SSHError cannotRead(const std::string& path)
{
    return SSHError::unsupportedKeyFormat("cannot read " + path);
}

TEST(SSHKeyLoad, TildeIsTheHomeOfTheRealUserWhateverHOMESays)
{
    // The expected home comes from the password database for the real user id, not from the
    // environment. A loader that followed HOME would name a path under /nonexistent/sorvel-home
    // and fail the comparisons below.
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string home = entry->pw_dir;
    const char* saved = std::getenv("HOME");
    // The value is copied before setenv, which may invalidate the pointer getenv returned. After
    // that, saved serves only to tell whether HOME was set at all.
    std::string previous = saved != nullptr ? saved : "";
    ::setenv("HOME", "/nonexistent/sorvel-home", 1);
    // The home folder itself is no file.
    EXPECT_EQ(thrownSSHError([] { Parser::load("~", std::nullopt); }), cannotRead(home));
    // No such key is expected to exist, so the load fails and its message shows what "~/" became.
    EXPECT_EQ(thrownSSHError([] { Parser::load("~/.ssh/sorvel-no-such-key-4f1c", std::nullopt); }),
              cannotRead(home + "/.ssh/sorvel-no-such-key-4f1c"));
    // "~user" is not expanded.
    EXPECT_EQ(thrownSSHError([] { Parser::load("~root/id_ed25519", std::nullopt); }),
              cannotRead("~root/id_ed25519"));
    // A "~" that is not at the start is an ordinary folder name and stays as it is.
    EXPECT_EQ(Parser::expandedPath("/a/~/b"), "/a/~/b");
    // The environment belongs to the whole process, so later tests and the tools they start would
    // inherit the changed HOME. The checks above are EXPECT, not ASSERT, so that a failed one
    // still gets here.
    if (saved != nullptr) {
        ::setenv("HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

TEST(SSHKeyLoad, OnlyRegularFilesUpToTheLimitAreRead)
{
    KeyWorkshop workshop;
    auto key = workshop.generate("ed", "ed25519");
    EXPECT_EQ(Parser::load(key.path, std::nullopt).publicKey().openSSHString(), key.publicLine);
    // Through a symbolic link, as people keep keys.
    std::string link = workshop.path("link");
    ASSERT_EQ(::symlink(key.path.c_str(), link.c_str()), 0);
    EXPECT_EQ(Parser::load(link, std::nullopt).publicKey().openSSHString(), key.publicLine);

    std::string missing = workshop.path("missing");
    EXPECT_EQ(thrownSSHError([&] { Parser::load(missing, std::nullopt); }), cannotRead(missing));
    EXPECT_EQ(thrownSSHError([&] { Parser::load(workshop.folder(), std::nullopt); }),
              cannotRead(workshop.folder()));
    // A FIFO with no writer would block a plain open and read for ever.
    std::string fifo = workshop.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(thrownSSHError([&] { Parser::load(fifo, std::nullopt); }), cannotRead(fifo));
    // A device that never ends and has no useful size to report: a limit based only on the
    // reported size would not stop the read.
    EXPECT_EQ(thrownSSHError([] { Parser::load("/dev/zero", std::nullopt); }), cannotRead("/dev/zero"));

    // The limit is inclusive. A file of exactly maximumFileSize bytes gets past the size check and
    // fails only because a run of "A" is no key format; one byte more, below, gives the size error
    // instead.
    std::string atLimit = workshop.write("at-limit", std::string(Parser::maximumFileSize, 'A'));
    EXPECT_EQ(thrownSSHError([&] { Parser::load(atLimit, std::nullopt); }),
              SSHError::unsupportedKeyFormat("unrecognized private key format"));
    std::string over = workshop.write("over", std::string(Parser::maximumFileSize + 1, 'A'));
    EXPECT_EQ(thrownSSHError([&] { Parser::load(over, std::nullopt); }),
              SSHError::unsupportedKeyFormat("key file too large"));
    // The same refusal must come through the passphrase layer unchanged, even with no passphrase
    // and nobody to ask.
    EXPECT_EQ(thrownSSHError([&] { SSHKeyLoader::load(over, {}); }),
              SSHError::unsupportedKeyFormat("key file too large"));
}

// Runs as an ordinary user (started again under setpriv when the tests run as root): a key the user may
// not read is "cannot read", one the user may read loads.
TEST(SSHKeyLoad, AnOrdinaryUserCannotReadAnotherUsersKey)
{
    // Set only for the second run started below, so a null value means this run has to make the
    // files itself.
    const char* given = std::getenv("SORVEL_KEY_LOAD_DIR");
    KeyWorkshop workshop;
    std::string folder = given != nullptr ? std::string(given) : workshop.folder();
    if (given == nullptr) {
        auto key = workshop.generate("readable", "ed25519");
        ::chmod(key.path.c_str(), 0644);
        // The second run has no access to this run's variables, so the expected public key travels
        // in a file.
        test::writeFile(workshop.path("readable.line"), key.publicLine);
        // A copy of a key that loads, so only its permissions can make the load fail.
        workshop.write("private", test::readFile(key.path));
        // Unreadable for the owner too, unless the owner is root.
        ::chmod(workshop.path("private").c_str(), 0000);
        ::chmod(folder.c_str(), 0755);
    }
    // Root is not held back by permission bits, so a root run only prepares the files and leaves
    // the checks to a second run as user 65534. An ordinary user goes straight on to the checks.
    if (given == nullptr && ::getuid() == 0) {
        testing::ReachableProgram self;
        // The filter repeats this test's own name and must change along with it. The variable
        // hands over the folder and also keeps the second run from starting a third.
        auto run = test::runTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self.path(),
                                  "--gtest_filter=SSHKeyLoad.AnOrdinaryUserCannotReadAnotherUsersKey"},
                                 {{"SORVEL_KEY_LOAD_DIR", folder}});
        EXPECT_EQ(run.status, 0) << run.output;
        // An exit status of 0 is not enough, because GoogleTest also returns it when the filter
        // matches no test.
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
        return;
    }
    EXPECT_EQ(thrownSSHError([&] { Parser::load(folder + "/private", std::nullopt); }),
              cannotRead(folder + "/private"));
    EXPECT_EQ(Parser::load(folder + "/readable", std::nullopt).publicKey().openSSHString(),
              test::readFile(folder + "/readable.line"));
}

using Event = SSHKeyLoader::Event;

// One row of the table below. An answer of nullopt stands for a cancelled prompt. The number in
// each event is the prompt it belongs to, counted from 1, with 0 for the stored passphrase.
struct PromptCase {
    const char* what;
    std::optional<std::string> stored;
    bool canAsk;
    std::vector<std::optional<std::string>> answers; // one per prompt, in order
    std::optional<SSHError> expected;                // nothing: the key loads
    std::vector<std::pair<Event, int>> events;
};

TEST(SSHKeyLoad, PassphrasesComeFromTheStoredOneAndThenUpToThreePrompts)
{
    KeyWorkshop workshop;
    auto base = workshop.generate("ed", "ed25519");
    // Two KDF rounds keep the many wrong attempts quick. The rewrite works on a copy, so base
    // stays unencrypted for the last check of this test.
    std::string encrypted = workshop.rewrite(base.path, "encrypted", "right", {"-a", "2"});
    const std::string wrong = "wrong";
    // Traced for "three wrong answers": the stored passphrase fails and notes 0, prompts 1 to 3
    // fail and note 1 to 3, and the load ends with wrongPassphrase. A passphrase that works notes
    // nothing.
    const PromptCase cases[] = {
        {"the stored passphrase", "right", true, {}, std::nullopt, {}},
        {"the second answer",
         std::nullopt,
         true,
         {wrong, "right"},
         std::nullopt,
         {{Event::wrongPassphrase, 1}}},
        {"a rejected stored passphrase, then the first answer",
         wrong,
         true,
         {"right"},
         std::nullopt,
         {{Event::storedPassphraseRejected, 0}}},
        {"three wrong answers",
         wrong,
         true,
         {wrong, wrong, wrong},
         SSHError::wrongPassphrase(),
         {{Event::storedPassphraseRejected, 0},
          {Event::wrongPassphrase, 1},
          {Event::wrongPassphrase, 2},
          {Event::wrongPassphrase, 3}}},
        {"a cancelled second prompt",
         std::nullopt,
         true,
         {wrong, std::nullopt},
         SSHError::cancelledByUser(),
         {{Event::wrongPassphrase, 1}, {Event::promptCancelled, 2}}},
        {"an empty answer counts as wrong",
         std::nullopt,
         true,
         {"", "right"},
         std::nullopt,
         {{Event::wrongPassphrase, 1}}},
        {"nobody to ask", std::nullopt, false, {}, SSHError::wrongPassphrase(), {}},
        {"nobody to ask after a rejected stored one",
         wrong,
         false,
         {},
         SSHError::wrongPassphrase(),
         {{Event::storedPassphraseRejected, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> asked;
        std::vector<std::pair<Event, int>> events;
        SSHKeyLoader::Passphrases passphrases;
        passphrases.stored = c.stored;
        if (c.canAsk) {
            passphrases.ask = [&](int attempt) -> std::optional<std::string> {
                asked.push_back(attempt);
                // Attempt 1 takes answers[0]. A prompt beyond the list gets a wrong passphrase
                // instead of reading past the end, and the count of prompts below then shows it.
                return static_cast<std::size_t>(attempt) <= c.answers.size() ? c.answers[attempt - 1]
                                                                             : "unexpected";
            };
        }
        passphrases.note = [&](Event event, int attempt) { events.emplace_back(event, attempt); };
        if (c.expected) {
            EXPECT_EQ(thrownSSHError([&] { SSHKeyLoader::load(encrypted, passphrases); }), *c.expected);
        } else {
            EXPECT_EQ(SSHKeyLoader::load(encrypted, passphrases).publicKey().openSSHString(),
                      base.publicLine);
        }
        // Catches prompts too many as well as too few: a fourth prompt after three wrong answers
        // would make this 4 against 3.
        EXPECT_EQ(asked.size(), c.answers.size());
        EXPECT_EQ(events, c.events);
    }
    // An unencrypted key asks nothing and ignores a stored passphrase.
    int asks = 0;
    SSHKeyLoader::Passphrases unused{"stored",
                                     [&](int) -> std::optional<std::string> {
                                         ++asks;
                                         return "x";
                                     },
                                     nullptr,
                                     nullptr};
    EXPECT_EQ(SSHKeyLoader::load(base.path, unused).publicKey().openSSHString(), base.publicLine);
    EXPECT_EQ(asks, 0);
}

TEST(SSHKeyLoad, AnErrorOtherThanAWrongPassphraseEndsThePromptsAtOnce)
{
    KeyWorkshop workshop;
    auto base = workshop.generate("ed", "ed25519");
    // The passphrase is right, so the refusal can only be about the cipher.
    std::string chacha =
        workshop.rewrite(base.path, "chacha", "right", {"-Z", "chacha20-poly1305@openssh.com", "-a", "2"});
    const auto refused = SSHError::unsupportedKeyFormat("key cipher chacha20-poly1305@openssh.com");
    int asks = 0;
    SSHKeyLoader::Passphrases passphrases{std::nullopt,
                                          [&](int) -> std::optional<std::string> {
                                              ++asks;
                                              return "right";
                                          },
                                          nullptr,
                                          nullptr};
    EXPECT_EQ(thrownSSHError([&] { SSHKeyLoader::load(chacha, passphrases); }), refused);
    // Had the refusal counted as a wrong passphrase, the prompts would have gone on to three.
    EXPECT_EQ(asks, 1);
    passphrases.stored = "right";
    EXPECT_EQ(thrownSSHError([&] { SSHKeyLoader::load(chacha, passphrases); }), refused);
    // Still 1 from the first load: a stored passphrase that meets this error does not fall back to
    // a prompt.
    EXPECT_EQ(asks, 1);
    std::string missing = workshop.path("missing");
    EXPECT_EQ(thrownSSHError([&] { SSHKeyLoader::load(missing, passphrases); }), cannotRead(missing));
}

TEST(SSHKeyLoad, AKeyWithAHugeRoundCountCanBeCancelled)
{
    KeyWorkshop workshop;
    auto base = workshop.generate("ed", "ed25519");
    auto container = test::OpenSSHContainer::read(
        test::readFile(workshop.rewrite(base.path, "encrypted", "right", {"-a", "2"})));
    // Keeps the salt and raises the rounds to 4294967295, far more than could finish during a
    // test. The old options are read in full before the assignment replaces them.
    container.kdfOptions =
        test::sshWire([&](SSHWriter& w) { w.string(container.saltAndRounds().first).uint32(0xFFFFFFFF); });
    std::string slow = workshop.write("slow", container.text());
    // The task uses slow by reference, so it has to finish before this scope ends; get() below
    // waits for it.
    auto task = spawn([&] {
        SSHKeyLoader::Passphrases passphrases{"right", nullptr, nullptr, nullptr};
        return SSHKeyLoader::load(slow, passphrases);
    });
    // Gives the task time to get into the key derivation, so that the cancellation arrives in the
    // middle of the rounds and not before the load begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    task.cancel();
    // This returns promptly only if the derivation itself notices the cancellation between rounds.
    // The error must arrive as CancellationError, not as an SSHError such as a wrong passphrase.
    EXPECT_THROW(task.get(), CancellationError);
}

} // namespace
} // namespace sorvel::ssh
