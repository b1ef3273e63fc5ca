// The known-hosts store, with OpenSSH as the oracle: statuses agree with `ssh-keygen -F` on plain,
// hashed (`ssh-keygen -H`) and bracketed-port files with wildcards and negation, and OpenSSH's ssh
// accepts a loopback sshd through a file the store wrote. Adding and removing rewrite only the
// program's file, atomically, and never drop what they must keep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Wire/Base64.h"
#include "tests/SorvelSSH/SSHKeyFiles.h"
#include "tests/SorvelSSH/SSHTestSupport.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/LoopbackSSHD.h"

namespace sorvel::ssh {

namespace {

using sorvel::testing::readFile;
using sorvel::testing::runTool;
using sorvel::testing::ScratchDir;
using sorvel::testing::writeFile;
using test::KeyFiles;
using Marker = KnownHostsStore::Line::Marker;

// Hands out the fixture key of that name. Keys belong to the process: another process running
// these tests makes different ones, so a test that starts itself again has to pass key text
// through a file.
const SSHHostKey& key(const std::string& name)
{
    return KeyFiles::get(name).key;
}

// "type base64" of a key, as a known_hosts line holds it after the host field.
std::string keyText(const std::string& name)
{
    return key(name).openSSHString();
}

TEST(SSHKnownHosts, ParsesTheLinesItCanAndSkipsTheRest)
{
    std::string ed = keyText("ed25519");
    std::string rsa = keyText("rsa");
    std::string edBlob = Base64::encode(key("ed25519").blob);
    // The lines end in a mix of terminators (LF, CRLF, lone CR, VT, FF, U+0085, U+2028, U+2029),
    // and the last has none. If one of them stopped ending a line, the entry behind it would be
    // swallowed as comment words and go missing from the expected list.
    std::string text = "# a comment\n"
                       "\n"
                       "host1 " + ed + " comment words\r\n"
                       "\t\u00a0 host2,host3\t\t" + ed + "  \u3000\v"
                       "@revoked * " + rsa + "\f"
                       "@cert-authority *.example.com " + ed + "\u2028"
                       "@bogus host4 " + ed + "\u0085"
                       "@Revoked host5 " + ed + "\u2029"
                       "host6 ssh-rsa " + edBlob + "\r"          // type field differs from the blob's
                       "host7 ssh-ed25519 " + edBlob.substr(1) + "\n" // not Base64
                       "host8 ssh-ed25519\n"                        // no blob
                       "host9 ssh-ed25519 AAAAC3NzaC1lZDI1NTE\n"    // truncated blob
                       "   # indented comment " + ed + "\n"
                       "[host10]:2222 " + ed;
    auto lines = KnownHostsStore::parseLines(text);
    // Five of the fourteen lines survive. A marker must match exactly, case included, so "@bogus"
    // and "@Revoked" drop their whole line instead of leaving a plain entry. Trailing words after
    // the key are not kept, and white space before the host field, U+00A0 included, is skipped.
    std::vector<KnownHostsStore::Line> expected = {
        {std::nullopt, "host1", key("ed25519")},
        {std::nullopt, "host2,host3", key("ed25519")},
        {Marker::revoked, "*", key("rsa")},
        {Marker::certAuthority, "*.example.com", key("ed25519")},
        {std::nullopt, "[host10]:2222", key("ed25519")},
    };
    EXPECT_EQ(lines, expected);
}

TEST(SSHKnownHosts, TargetsAndHostFields)
{
    // A target is the lower-case name that a host field is compared with. Port 22 gives the bare
    // name; another port gives "[name]:port", also for an IPv6 address, whose own colons the
    // brackets keep apart from the port.
    EXPECT_EQ(KnownHostsStore::target("Example.COM", 22), "example.com");
    EXPECT_EQ(KnownHostsStore::target("Example.COM", 2222), "[example.com]:2222");
    EXPECT_EQ(KnownHostsStore::target("::1", 2222), "[::1]:2222");
    // The target is already in the form target() returns, while the field is raw text from a file,
    // so the matcher has to ignore the case of the field.
    struct Case {
        const char* field;
        const char* target;
        bool matches;
    };
    // A negated pattern wins wherever it stands in the list, an empty pattern between two commas
    // is passed over, and "?" stands for exactly one character. "[example.com]:22" does not match
    // the bare name, because port 22 is never looked up in brackets. Malformed or unknown hash
    // forms simply do not match; they must not throw.
    const Case cases[] = {
        {"example.com", "example.com", true},
        {"EXAMPLE.com", "example.com", true},
        {"example.com", "[example.com]:2222", false},
        {"[example.com]:2222", "[example.com]:2222", true},
        {"[example.com]:22", "example.com", false},
        {"*.example.com", "a.example.com", true},
        {"*.example.com,!b.example.com", "b.example.com", false},
        {"!b.example.com,*.example.com", "b.example.com", false},
        {"a.example.com,,b.example.com", "b.example.com", true},
        {"[*.example.com]:*", "[a.example.com]:2222", true},
        {"host?", "host1", true},
        {"host?", "host12", false},
        {"|1|notbase64|AAAA", "example.com", false},
        {"|1|AAAA", "example.com", false},
        {"|2|AAAA|AAAA", "example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KnownHostsStore::hostFieldMatches(c.field, c.target), c.matches) << c.field << " ~ " << c.target;
    }
}

// The plain keys OpenSSH finds for a host field, in file order, each once.
std::vector<SSHHostKey> sshKeygenFinds(const std::string& file, const std::string& target)
{
    // ssh-keygen prints each matching line under a "# Host ... found" line, which parseLines skips
    // as a comment. A host it does not find yields no lines, so the result is empty, and callers
    // read that as an unknown host.
    auto found = runTool({"ssh-keygen", "-F", target, "-f", file});
    std::vector<SSHHostKey> keys;
    for (const auto& line : KnownHostsStore::parseLines(found.output)) {
        // Marked lines are left out because they do not make a key known for the host. The search
        // through the keys gathered so far drops repeats while keeping the order of first
        // appearance, which a sort or a set would lose.
        if (!line.marker && std::find(keys.begin(), keys.end(), line.key) == keys.end()) {
            keys.push_back(line.key);
        }
    }
    return keys;
}

TEST(SSHKnownHosts, StatusesAgreeWithSSHKeygenOnPlainHashedAndPortFiles)
{
    ScratchDir dir;
    std::string plain = dir / "plain";
    // The last line repeats the first, so plain.example.com must report two keys, not three. The
    // alt host has one key on port 2222 and another on 22, which shows whether a lookup mixes up
    // ports.
    writeFile(plain, "plain.example.com " + keyText("ed25519") + "\n"
                     "plain.example.com " + keyText("ecdsa256") + "\n"
                     "Mixed.Example.COM " + keyText("ecdsa384") + "\n"
                     "[alt.example.com]:2222 " + keyText("rsa") + "\n"
                     "alt.example.com " + keyText("ecdsa521") + "\n"
                     "10.1.2.3,two.example.com " + keyText("ed25519") + "\n"
                     "*.wild.example.com,!bad.wild.example.com " + keyText("ecdsa256") + "\n"
                     "[*.port.example.com]:* " + keyText("rsa") + "\n"
                     "plain.example.com " + keyText("ed25519") + "\n");
    // ssh-keygen -H rewrites the file it is given, so it works on a copy and the plain file
    // remains for the first half of the comparison.
    std::string hashed = dir / "hashed";
    std::filesystem::copy_file(plain, hashed);
    auto hashing = runTool({"ssh-keygen", "-H", "-f", hashed});
    ASSERT_EQ(hashing.status, 0) << hashing.output;
    // Without a hashed field in the copy, the second pass below would only repeat the plain one
    // and prove nothing about hashed names.
    ASSERT_NE(readFile(hashed).find("|1|"), std::string::npos);

    // Hits and near misses: alt.example.com has its RSA key on 2222, its ECDSA key on 22 and
    // nothing on 2200; bad.wild is excluded by the negation; wild.example.com lacks the label the
    // "*." pattern needs; x.port is covered on 8022 but not on 22, whose target has no brackets.
    const std::vector<std::pair<std::string, int>> queries = {
        {"plain.example.com", 22}, {"PLAIN.example.com", 22}, {"plain.example.com", 2222},
        {"mixed.example.com", 22}, {"alt.example.com", 2222}, {"alt.example.com", 22},
        {"alt.example.com", 2200}, {"10.1.2.3", 22}, {"two.example.com", 22},
        {"a.wild.example.com", 22}, {"bad.wild.example.com", 22}, {"wild.example.com", 22},
        {"x.port.example.com", 8022}, {"x.port.example.com", 22}, {"nothing.example.com", 22},
    };
    for (const auto& file : {plain, hashed}) {
        KnownHostsStore store(std::nullopt, file);
        for (const auto& [host, port] : queries) {
            SCOPED_TRACE(file + " " + host + ":" + std::to_string(port));
            // The expected answer is computed by OpenSSH from the same file and target, so no
            // expected keys are written down here and the table of queries can grow freely.
            auto oracle = sshKeygenFinds(file, KnownHostsStore::target(host, port));
            // A key that is in neither file lists what the host has, as OpenSSH finds it.
            auto status = store.status(host, port, key("ed25519-b"));
            EXPECT_EQ(status, oracle.empty() ? HostKeyStatus::unknown() : HostKeyStatus::changed(oracle));
            for (const auto& known : oracle) {
                EXPECT_EQ(store.status(host, port, known), HostKeyStatus::known());
            }
            // Types follow the order of the keys in the file. For plain.example.com that is
            // ssh-ed25519 and then ecdsa-sha2-nistp256.
            std::vector<std::string> types;
            for (const auto& k : oracle) {
                types.push_back(k.algorithm);
            }
            EXPECT_EQ(store.knownKeyTypes(host, port), types);
        }
    }
}

TEST(SSHKnownHosts, ARevokedKeyIsRefusedForEveryHost)
{
    ScratchDir dir;
    // The revocation names a host that is never asked for, and the same key also stands on a plain
    // line for server.example.com. The revocation has to win over that plain line.
    writeFile(dir / "user", "@revoked nowhere.invalid " + keyText("ecdsa256") + "\n"
                            "server.example.com " + keyText("ecdsa256") + "\n"
                            "server.example.com " + keyText("ed25519") + "\n");
    writeFile(dir / "app", "@revoked [elsewhere]:9 " + keyText("rsa") + "\n");
    KnownHostsStore store(dir / "user", dir / "app");
    // The second host appears in neither file. Even so, a revoked key must not come out as unknown
    // there, since an unknown key is one that could still be accepted.
    for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{{"server.example.com", 22}, {"other", 2222}}) {
        // The list of known keys in the answer is empty, although server.example.com has a valid
        // ed25519 line. That sets a revoked key apart from one that merely differs from the keys
        // on file.
        EXPECT_EQ(store.status(host, port, key("ecdsa256")), HostKeyStatus::changed({}));
        EXPECT_EQ(store.status(host, port, key("rsa")), HostKeyStatus::changed({}));
    }
    EXPECT_TRUE(store.isRevoked(key("ecdsa256")));
    EXPECT_TRUE(store.isRevoked(key("rsa")));
    EXPECT_FALSE(store.isRevoked(key("ed25519")));
    EXPECT_EQ(store.status("server.example.com", 22, key("ed25519")), HostKeyStatus::known());
    // The revoked key still counts among the host's known types; the key exchange then meets the refusal.
    EXPECT_EQ(store.knownKeyTypes("server.example.com", 22),
              (std::vector<std::string>{"ecdsa-sha2-nistp256", "ssh-ed25519"}));
}

TEST(SSHKnownHosts, BothFilesCountAndCertificateAuthoritiesDecideNothing)
{
    ScratchDir dir;
    writeFile(dir / "user", "host.example.com " + keyText("ed25519") + "\n"
                            "@cert-authority *.example.com " + keyText("rsa") + "\n");
    writeFile(dir / "app", "host.example.com " + keyText("ecdsa256") + "\n"
                           "host.example.com " + keyText("ed25519") + "\n");
    KnownHostsStore store(dir / "user", dir / "app");
    // A match in either file is enough: this key is only in the program's file.
    EXPECT_EQ(store.status("host.example.com", 22, key("ecdsa256")), HostKeyStatus::known());
    // Keys of the user's file come first, then those the program's file adds. The ed25519 key is
    // in both and is listed once. The RSA key stands only on a certificate authority line, which
    // does not make it known.
    EXPECT_EQ(store.status("host.example.com", 22, key("rsa")),
              HostKeyStatus::changed({key("ed25519"), key("ecdsa256")}));
    // The authority's pattern covers this host, yet the host stays unknown: such a line neither
    // vouches for a key nor makes the host count as one with keys.
    EXPECT_EQ(store.status("other.example.com", 22, key("rsa")), HostKeyStatus::unknown());
    // Entries come from the program's file alone, in file order, so the user's lines are absent
    // here.
    EXPECT_EQ(store.entries(), (std::vector<KnownHostsStore::Entry>{{"host.example.com", key("ecdsa256")},
                                                                    {"host.example.com", key("ed25519")}}));
    // An absent file, or one that is not UTF-8, contributes nothing.
    writeFile(dir / "app", "host.example.com " + keyText("ecdsa256") + "\n\xff\xfe\n");
    // The same store sees the rewritten file, so it does not answer from what it read before. One
    // bad byte sequence discards the whole file: the valid ECDSA line above it no longer counts,
    // and only the user's key is left.
    EXPECT_EQ(store.status("host.example.com", 22, key("ecdsa256")), HostKeyStatus::changed({key("ed25519")}));
    KnownHostsStore missing(dir / "none", dir / "none-either");
    EXPECT_EQ(missing.status("host.example.com", 22, key("ecdsa256")), HostKeyStatus::unknown());
    EXPECT_TRUE(missing.entries().empty());
}

TEST(SSHKnownHosts, AddWritesOneLowerCaseLineAndReplacesTheHostsEarlierKeys)
{
    ScratchDir dir;
    // Neither folder exists yet, so the first add has to create both.
    std::string app = dir / "support/deeper/known_hosts";
    KnownHostsStore store(std::nullopt, app);
    sorvel::testing::LogRecorder log;
    store.add("Server.Example.COM", 22, key("ed25519"));
    EXPECT_EQ(readFile(app), "server.example.com " + keyText("ed25519") + "\n");
    EXPECT_EQ(store.status("SERVER.example.com", 22, key("ed25519")), HostKeyStatus::known());
    auto events = log.withMessage("known host added");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].category, "ssh");
    // The log keeps the host as the caller spelled it, while the file holds the lower-case form.
    EXPECT_EQ(events[0].params, (LogParams{{"host", "Server.Example.COM"},
                                           {"port", "22"},
                                           {"type", "ssh-ed25519"},
                                           {"fingerprint", key("ed25519").fingerprintSHA256()}}));

    // A file whose last line has no line feed gets one first; other hosts' lines stay as they are.
    writeFile(app, "# mine\nother.example.com " + keyText("rsa") + "  trailing comment\n"
                   "server.example.com " + keyText("ed25519") + "\n"
                   "[server.example.com]:2222 " + keyText("ecdsa384"));
    ::chmod(app.c_str(), 0640);
    // Only the line of this host and port is replaced. The same name on port 22 and the other
    // host's trailing comment must come through byte for byte.
    store.add("server.example.com", 2222, key("ecdsa521"));
    EXPECT_EQ(readFile(app), "# mine\nother.example.com " + keyText("rsa") + "  trailing comment\n"
                             "server.example.com " + keyText("ed25519") + "\n"
                             "[server.example.com]:2222 " + keyText("ecdsa521") + "\n");
    struct stat st{};
    ::stat(app.c_str(), &st);
    // Rewriting the file must carry over its permission bits; a fresh file with default bits would
    // silently widen or narrow access.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Accepting a changed key and accepting a known one again both leave one line for the host.
    store.add("server.example.com", 22, key("ecdsa256"));
    store.add("server.example.com", 22, key("ecdsa256"));
    EXPECT_EQ(store.status("server.example.com", 22, key("ecdsa256")), HostKeyStatus::known());
    EXPECT_EQ(store.status("server.example.com", 22, key("ed25519")), HostKeyStatus::changed({key("ecdsa256")}));
    // A replaced host moves to the end, because its old line is taken out and the new one is
    // appended: server.example.com stood before the bracketed entry and now follows it.
    EXPECT_EQ(store.entries(), (std::vector<KnownHostsStore::Entry>{
                                   {"other.example.com", key("rsa")},
                                   {"[server.example.com]:2222", key("ecdsa521")},
                                   {"server.example.com", key("ecdsa256")},
                               }));
    // No temporary file is left behind.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "support/deeper")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST(SSHKnownHosts, AddFailsWithoutLosingAnything)
{
    ScratchDir dir;
    writeFile(dir / "plainfile", "not a folder");
    // Turns the exception into the identity it carries, so that the error code and the path can be
    // compared. If nothing is thrown, the failure is recorded here and an empty identity is
    // returned.
    auto failure = [](KnownHostsStore& store) -> ErrorIdentity {
        try {
            store.add("h", 22, key("ed25519"));
        } catch (const SorvelError& error) {
            return error.issueIdentity();
        }
        ADD_FAILURE() << "nothing thrown";
        return {};
    };
    KnownHostsStore underAFile(std::nullopt, dir / "plainfile/known_hosts");
    // The error names the parent path, which is where creating the folder fails, and not the
    // known_hosts path below it.
    EXPECT_EQ(failure(underAFile), ErrorIdentity::posix(ENOTDIR, dir / "plainfile"));
    EXPECT_EQ(readFile(dir / "plainfile"), "not a folder");

    // A file that is there but cannot be read is never replaced by the new line alone.
    std::filesystem::create_directories(dir / "unreadable");
    // A folder in the file's place makes reading fail even for root, which permission bits would
    // not do.
    KnownHostsStore unreadable(std::nullopt, dir / "unreadable");
    EXPECT_EQ(failure(unreadable), ErrorIdentity::posix(EISDIR, dir / "unreadable"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "unreadable"));
}

// A line is written only for a host it names alone: "*" would make the key known for every host.
TEST(SSHKnownHosts, AddRefusesAHostThatWouldNotReadBackAsItself)
{
    ScratchDir dir;
    std::string app = dir / "known_hosts";
    writeFile(app, "kept.example.com " + keyText("rsa") + "\n");
    // Each of these would read back as something else: a wildcard, a negation, a list, two fields
    // or two lines, a comment, a marker, a hashed name, or text that is not UTF-8 and would make
    // the whole file unreadable to the store.
    const std::vector<std::string> refused = {
        "", "*", "a*", "h?st", "!h", "a,b", "a b", "a\tb", "a\nb", "a\rb", "a\x7f", "a\u0085b", "a\u00a0b",
        "a\u2028b", "a\u3000b", "#h", "@revoked", "|1|c2FsdA==|aGFzaA==", "h\xff"};
    for (const auto& host : refused) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(KnownHostsStore::recordsAsItself(host, 22));
        KnownHostsStore store(std::nullopt, app);
        EXPECT_THROW(store.add(host, 22, key("ed25519")), SorvelError);
    }
    // The refusal comes before any writing, so the file is unchanged after all the attempts.
    EXPECT_EQ(readFile(app), "kept.example.com " + keyText("rsa") + "\n");
    // "|h" is accepted since a leading bar alone does not make a hashed field, and non-ASCII
    // letters are allowed.
    for (const std::string host : {"h", "server.example.com", "127.0.0.1", "::1", "caf\u00e9.example", "|h"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(KnownHostsStore::recordsAsItself(host, 22));
        EXPECT_TRUE(KnownHostsStore::recordsAsItself(host, 2222));
    }
    // In the bracketed form of another port, a leading "#" or "@" is no longer at the start of the line.
    EXPECT_TRUE(KnownHostsStore::recordsAsItself("#h", 2222));
    // Brackets do not help here: "[*]:2222" would still match every host on that port.
    EXPECT_FALSE(KnownHostsStore::recordsAsItself("*", 2222));
}

TEST(SSHKnownHosts, RemoveForgetsOnlyTheHostAndKeepsWhatCoversOthers)
{
    ScratchDir dir;
    std::string app = dir / "known_hosts";
    // The line is hashed by ssh-keygen, so removal has to recognise the name by recomputing the
    // hash. Only the first line is taken, without its line feed, which is added back below.
    std::string hashedLine = [&] {
        writeFile(dir / "to-hash", "gone.example.com " + keyText("ecdsa256") + "\n");
        runTool({"ssh-keygen", "-H", "-f", dir / "to-hash"});
        std::string text = readFile(dir / "to-hash");
        return text.substr(0, text.find('\n'));
    }();
    writeFile(dir / "user", "gone.example.com " + keyText("rsa") + "\n");
    writeFile(app, "# header\n"
                   "\n"
                   "gone.example.com " + keyText("ed25519") + "\n"
                   "keep.example.com,GONE.example.com\t" + keyText("ecdsa384") + " comment\n"
                   "*.example.com " + keyText("ecdsa521") + "\n"
                   "kept.example.com,*.example.com " + keyText("ecdsa521") + "\n" +
                   hashedLine + "\n"
                   "@revoked gone.example.com " + keyText("ed25519-b") + "\n"
                   "@cert-authority gone.example.com " + keyText("rsa") + "\n"
                   "[gone.example.com]:2222 " + keyText("ed25519") + "\n");
    KnownHostsStore store(dir / "user", app);
    sorvel::testing::LogRecorder log;
    store.remove("Gone.Example.com", 22);
    // Four lines change: the plain one, the comma list (which loses one name whatever its case),
    // the hashed one and the authority's. Wildcard lines stay since they cover other hosts, the
    // other port is a different target, and the revocation stays because dropping it would let a
    // refused key back in. The edited line keeps its comment, but its tab becomes a space.
    EXPECT_EQ(readFile(app), "# header\n"
                             "\n"
                             "keep.example.com " + keyText("ecdsa384") + " comment\n"
                             "*.example.com " + keyText("ecdsa521") + "\n"
                             "kept.example.com,*.example.com " + keyText("ecdsa521") + "\n"
                             "@revoked gone.example.com " + keyText("ed25519-b") + "\n"
                             "[gone.example.com]:2222 " + keyText("ed25519") + "\n");
    auto events = log.withMessage("known host removed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params,
              (LogParams{{"host", "Gone.Example.com"}, {"port", "22"}, {"entries", "4"}}));
    // The user's file is not touched: the host stays known through it, and the wildcard lines still
    // cover it.
    EXPECT_EQ(store.status("gone.example.com", 22, key("rsa")), HostKeyStatus::known());
    EXPECT_TRUE(store.isRevoked(key("ed25519-b")));
}

TEST(SSHKnownHosts, RemoveOfAnAbsentFileChangesNothing)
{
    ScratchDir dir;
    KnownHostsStore store(std::nullopt, dir / "known_hosts");
    sorvel::testing::LogRecorder log;
    store.remove("host", 22);
    // Removing must not create an empty file as a side effect; the log entry is still written,
    // with a count of zero.
    EXPECT_FALSE(sorvel::testing::exists(dir / "known_hosts"));
    auto events = log.withMessage("known host removed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params->at("entries"), "0");
}

// Runs as an ordinary user (started again under setpriv when the tests run as root): a file the user
// may not read contributes no lines, and adding refuses to replace it.
TEST(SSHKnownHosts, AFileTheUserCannotReadContributesNothingAndIsNotReplaced)
{
    // Set only for the second run started below; it says where the first run prepared the files.
    const char* given = std::getenv("SORVEL_KNOWN_HOSTS_DIR");
    ScratchDir own;
    std::string folder = given != nullptr ? std::string(given) : own.path();
    if (given == nullptr) {
        ::chmod(folder.c_str(), 0755);
        // The modes are the point of the test: the user's file is open to read, the program's file
        // to nobody. The folder itself has to be open to the other user as well.
        writeFile(folder + "/user", "host.example.com " + keyText("ed25519") + "\n", 0644);
        writeFile(folder + "/app", "host.example.com " + keyText("ecdsa256") + "\n", 0000);
        // The keys for a run as another process, which makes keys of its own.
        writeFile(folder + "/keys", keyText("ed25519") + "\n" + keyText("ecdsa256") + "\n", 0644);
    }
    // Root reads files whatever their mode, so as root the checks below would fail to meet an
    // unreadable file.
    if (given == nullptr && ::getuid() == 0) {
        testing::ReachableProgram self;
        auto run = runTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self.path(),
                            "--gtest_filter=SSHKnownHosts.AFileTheUserCannotReadContributesNothingAndIsNotReplaced"},
                           {{"SORVEL_KNOWN_HOSTS_DIR", folder}});
        EXPECT_EQ(run.status, 0) << run.output;
        // A filter that matches no test also exits with 0, so the status alone does not show that
        // the test ran.
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
        EXPECT_EQ(readFile(folder + "/app"), "host.example.com " + keyText("ecdsa256") + "\n");
        return;
    }
    // The keys come from the file and not from key(), which would give this process's own keys and
    // match nothing on disk.
    std::istringstream keyLines(readFile(folder + "/keys"));
    std::string userLine;
    std::string appLine;
    std::getline(keyLines, userLine);
    std::getline(keyLines, appLine);
    auto userKey = SSHHostKey::fromOpenSSHString(userLine);
    auto appKey = SSHHostKey::fromOpenSSHString(appLine);
    KnownHostsStore store(folder + "/user", folder + "/app");
    // Only the user's key is listed; the host's line in the unreadable file is treated as absent.
    EXPECT_EQ(store.status("host.example.com", 22, appKey), HostKeyStatus::changed({userKey}));
    EXPECT_TRUE(store.entries().empty());
    // Reading tolerates the unreadable file, but adding must fail: writing a file with the new
    // line alone would lose the lines it could not read. Removing does not throw.
    EXPECT_THROW(store.add("new.example.com", 22, userKey), SorvelError);
    EXPECT_NO_THROW(store.remove("host.example.com", 22));
}

TEST(SSHKnownHosts, OpenSSHAcceptsTheServerThroughAFileTheStoreWrote)
{
    sorvel::testing::LoopbackSSHD sshd;
    ScratchDir dir;
    for (const auto& [type, algorithm] : std::vector<std::pair<std::string, std::string>>{
             {"ed25519", "ssh-ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "rsa-sha2-512"}}) {
        SCOPED_TRACE(type);
        // The algorithm is copied under its own name because a structured binding cannot be
        // captured directly before C++20. Strict checking keeps ssh from asking or adding the key
        // itself, and naming one algorithm forces the server to present the key under test.
        auto ssh = [&, algorithm = algorithm](const std::string& file) {
            auto argv = sshd.sshArguments();
            argv.insert(argv.end(), {"-o", "UserKnownHostsFile=" + file, "-o", "StrictHostKeyChecking=yes",
                                     "-o", "HostKeyAlgorithms=" + algorithm, "127.0.0.1", "echo", "accepted"});
            return runTool(argv);
        };
        std::string file = dir / ("known_hosts_" + type);
        KnownHostsStore store(std::nullopt, file);
        // First a wrong key for the host: OpenSSH must refuse, so the check below means something.
        store.add("127.0.0.1", sshd.port(), key("ed25519-b"));
        EXPECT_NE(ssh(file).status, 0);
        // This replaces the wrong key, as accepting a changed key does, so the file ends with one
        // entry; a leftover line would show in the count below.
        store.add("127.0.0.1", sshd.port(), SSHHostKey::fromOpenSSHString(sshd.hostPublicKey(type)));
        auto accepted = ssh(file);
        EXPECT_EQ(accepted.status, 0) << accepted.output << "\n" << sshd.log();
        EXPECT_NE(accepted.output.find("accepted"), std::string::npos);
        EXPECT_EQ(store.entries().size(), 1u);
    }
}

} // namespace
} // namespace sorvel::ssh
