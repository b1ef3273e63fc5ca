// The Transfers tab's trusted servers: the program's own known_hosts listed in file order (malformed
// lines left out), and Forget removing exactly the listed entry, whatever its form (a bare or bracketed
// IPv4 or IPv6 host, a hashed host, a list of names, a host with two key types), with ssh-keygen -F as
// the oracle and the user's own file untouched; on a read-only file system the row stays, with a
// message and no "Known host forgotten".
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Sorvel/Preferences/NetworkSettings.h"
#include "Sorvel/State/SettingsChanges.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

using Target = app::NetworkSettingsModel::ForgetTarget;

// "type base64" of a fresh key of the type.
std::string publicKey(const ScratchDir& dir, const std::string& type)
{
    // The key file is named after its type, so one folder can serve only one call per type:
    // ssh-keygen asks before it overwrites an existing file.
    const auto file = dir / ("key-" + type);
    auto made = runTool({"ssh-keygen", "-q", "-t", type, "-N", "", "-f", file});
    EXPECT_EQ(made.status, 0) << made.output;
    auto text = readFile(file + ".pub");
    // The .pub line is "type base64 comment". The second search starts just past the first space,
    // so the cut falls before the comment, and a host name can be put in front of what is left.
    return text.substr(0, text.find(' ', text.find(' ') + 1));
}

// Blank lines are dropped, so files compared through this differ only by their non-empty lines and
// the order of these.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

// ssh-keygen -F exits with 0 only on a match, and it matches hashed entries too. Every other
// status reads as "not found", which is why a test first asserts that a target is found before it
// expects it gone.
bool found(const std::string& target, const std::string& file)
{
    return runTool({"ssh-keygen", "-F", target, "-f", file}).status == 0;
}

// Writes both files on construction, so it has to exist before the HostsTab that is given their
// paths. The folder of `appFile` must already be there and writable.
struct KnownHostsFiles {
    explicit KnownHostsFiles(const ScratchDir& dir, const std::string& appFile) : appFile(appFile)
    {
        const auto ed = publicKey(dir, "ed25519");
        const auto ec = publicKey(dir, "ecdsa");
        // ssh-keygen -H rewrites a whole file in place, so the entry to hash gets a file of its
        // own and the other entries stay readable.
        const auto hashedSource = dir / "to-hash";
        writeFile(hashedSource, "hashed.test " + ed + "\n");
        auto hashing = runTool({"ssh-keygen", "-H", "-f", hashedSource});
        EXPECT_EQ(hashing.status, 0) << hashing.output;
        hashed = lines(readFile(hashedSource)).front();
        // Nine valid entries, then two malformed lines. The order matters: the read-only test
        // counts on "[::1]:2222" being row 3.
        content = "127.0.0.1 " + ed + "\n" + "[127.0.0.1]:2222 " + ed + "\n" + "::1 " + ed + "\n" +
                  "[::1]:2222 " + ed + "\n" + "[fe80::1]:2222 " + ed + "\n" + hashed + "\n" +
                  "a.test,b.test " + ed + "\n" + "two.test " + ed + "\n" + "two.test " + ec + "\n" +
                  "not a key line\n" + "broken.test ssh-ed25519 ####\n";
        writeFile(appFile, content);
        userFile = dir / "user_known_hosts";
        // Both hosts are in the program's file as well, so a Forget that went to the wrong file
        // would change this one's digest.
        writeFile(userFile, "127.0.0.1 " + ed + "\n[::1]:2222 " + ec + "\n");
    }
    std::string appFile;
    std::string userFile;
    std::string hashed;
    std::string content;
};

// The Transfers tab over the files, on screen.
struct HostsTab {
    HostsTab(const ScratchDir& dir, const KnownHostsFiles& files)
        : store(dir / "Sorvel.conf"), changes(store),
          model(new app::NetworkSettingsModel(changes, files.userFile, files.appFile)), tab(model)
    {
        // A child widget's isVisible() is true only while its window is shown, and the tests ask
        // that of the labels.
        tab.show();
    }
    // Members are built in the order declared, and each needs the one before it: the changes take
    // the store, the model the changes, the tab the model.
    SettingsStore store;
    app::SettingsChanges changes;
    app::NetworkSettingsModel* model;
    app::NetworkSettings tab;
};

std::string sha256(const std::string& file)
{
    auto sum = runTool({"sha256sum", file});
    return sum.output.substr(0, 64);
}

// The first row with this field, or -1. Of the two "two.test" rows, 7 and 8, it gives 7.
int rowOf(const app::NetworkSettingsModel& model, const std::string& field)
{
    const auto& hosts = model.hosts();
    auto at = std::ranges::find_if(hosts, [&](const auto& host) { return host.field == field; });
    return at == hosts.end() ? -1 : static_cast<int>(at - hosts.begin());
}

TEST(TrustedHosts, ForgetTargetsSplitABracketAtItsLastColon)
{
    // In "[::1]:2222" the last colon is at index 5, giving host "::1" and port 2222. Fields with
    // no usable single address and port (a list, a hash, no port, 99999 above 65535, an empty
    // host) keep their whole text in the third member, with an empty host and port 22.
    const std::pair<const char*, Target> cases[] = {
        {"127.0.0.1", {"127.0.0.1", 22, std::nullopt}},
        {"[127.0.0.1]:2222", {"127.0.0.1", 2222, std::nullopt}},
        {"::1", {"::1", 22, std::nullopt}},
        {"[::1]:2222", {"::1", 2222, std::nullopt}},
        {"[fe80::1]:2222", {"fe80::1", 2222, std::nullopt}},
        {"a.test,b.test", {"", 22, std::string("a.test,b.test")}},
        {"|1|abc=|def=", {"", 22, std::string("|1|abc=|def=")}},
        {"[host]", {"", 22, std::string("[host]")}},
        {"[host]:99999", {"", 22, std::string("[host]:99999")}},
        {"[]:22", {"", 22, std::string("[]:22")}},
    };
    for (const auto& [field, target] : cases) {
        EXPECT_EQ(app::NetworkSettingsModel::forgetTarget(field), target) << field;
    }
}

TEST(TrustedHosts, ForgetRemovesExactlyTheListedEntry)
{
    ScratchDir dir;
    KnownHostsFiles files(dir, dir / "known_hosts");
    // Taken before the model exists, so a write made while merely opening the tab would show too.
    const auto userSum = sha256(files.userFile);
    HostsTab shown(dir, files);
    auto* model = shown.model;
    auto& tab = shown.tab;
    LogRecorder log;

    std::vector<std::string> listed;
    for (const auto& host : model->hosts()) {
        listed.push_back(host.field);
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"127.0.0.1", "[127.0.0.1]:2222", "::1", "[::1]:2222",
                                        "[fe80::1]:2222", files.hashed.substr(0, files.hashed.find(' ')),
                                        "a.test,b.test", "two.test", "two.test"}));
    // The 19 characters are the type, a space and "SHA256:". The fingerprint after them differs in
    // each run, as the key is new.
    EXPECT_EQ(model->hosts().front().keyText.left(19), QStringLiteral("ssh-ed25519 SHA256:"));

    struct Case {
        std::string field;
        std::vector<std::string> targets; // what ssh-keygen -F must no longer find
    };
    // Eight cases empty nine rows, since forgetting "two.test" takes both of its keys. A hashed
    // field can't be searched for as it stands, so its target is the name that was hashed.
    const std::vector<Case> cases = {
        {"127.0.0.1", {"127.0.0.1"}},
        {"[127.0.0.1]:2222", {"[127.0.0.1]:2222"}},
        {"::1", {"::1"}},
        {"[::1]:2222", {"[::1]:2222"}},
        {"[fe80::1]:2222", {"[fe80::1]:2222"}},
        {files.hashed.substr(0, files.hashed.find(' ')), {"hashed.test"}},
        {"a.test,b.test", {"a.test", "b.test"}},
        {"two.test", {"two.test"}},
    };
    // The expected file, shrunk along with the real one: eleven lines, one fewer after each of the
    // first seven cases, two fewer after the last.
    auto remaining = lines(files.content);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        for (const auto& target : c.targets) {
            ASSERT_TRUE(found(target, files.appFile)) << target;
        }
        const int row = rowOf(*model, c.field);
        ASSERT_GE(row, 0);
        const auto forgotten = log.withMessage("Known host forgotten").size();
        model->forget(static_cast<std::size_t>(row));
        for (const auto& target : c.targets) {
            EXPECT_FALSE(found(target, files.appFile)) << target;
        }
        EXPECT_EQ(rowOf(*model, c.field), -1);
        EXPECT_EQ(log.withMessage("Known host forgotten").size(), forgotten + 1);
        EXPECT_TRUE(model->message().isEmpty());
        // The rest of the file is as it was, line for line.
        std::erase_if(remaining, [&](const std::string& line) { return line.starts_with(c.field + " "); });
        EXPECT_EQ(lines(readFile(files.appFile)), remaining);
    }
    EXPECT_TRUE(model->hosts().empty());
    EXPECT_TRUE(tab.findChild<QLabel*>("settings.knownHosts.empty")->isVisible());
    // Only the malformed lines are left, and the user's own file was never written.
    EXPECT_EQ(remaining, (std::vector<std::string>{"not a key line", "broken.test ssh-ed25519 ####"}));
    EXPECT_EQ(sha256(files.userFile), userSum);
}

TEST(TrustedHosts, OnAReadOnlyFileSystemTheRowStays)
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator, hence the byte kept free above and the zero written below.
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // The mounts need a mount namespace of their own, kept private so that they don't reach the
    // rest of the system.
    auto out = runTool({"unshare", "-m", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
                        "--gtest_filter=TrustedHosts.DISABLED_ReadOnlyInsideNamespace"});
    ASSERT_EQ(out.status, 0) << out.output;
    // A filter that matches no test also exits with 0, so the count shows that the inner test
    // really ran.
    EXPECT_NE(out.output.find("[  PASSED  ] 1 test"), std::string::npos) << out.output;
}

// Runs only inside the namespace the test above makes.
TEST(TrustedHosts, DISABLED_ReadOnlyInsideNamespace)
{
    ScratchDir dir;
    const auto folder = dir / "support";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(runTool({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder}).status, 0);
    KnownHostsFiles files(dir, folder + "/known_hosts");
    // Remounted only after the files are written. A read-only mount stops root as well, which
    // permission bits would not.
    ASSERT_EQ(runTool({"mount", "-o", "remount,ro", folder}).status, 0);
    HostsTab shown(dir, files);
    auto* model = shown.model;
    auto& tab = shown.tab;
    LogRecorder log;
    ASSERT_EQ(rowOf(*model, "[::1]:2222"), 3);
    model->forget(3);
    EXPECT_EQ(rowOf(*model, "[::1]:2222"), 3);
    EXPECT_TRUE(found("[::1]:2222", files.appFile));
    EXPECT_TRUE(log.withMessage("Known host forgotten").empty());
    EXPECT_EQ(log.withMessage("Known host not forgotten").size(), 1u);
    EXPECT_FALSE(model->message().isEmpty());
    EXPECT_TRUE(tab.findChild<QLabel*>("settings.knownHosts.message")->isVisible());
    EXPECT_EQ(readFile(files.appFile), files.content);
    // Unmounted while `dir` still exists, as a mount point can't be removed. After a failed ASSERT
    // the mount goes with the namespace.
    runTool({"umount", folder});
}

} // namespace
} // namespace sorvel::testing
