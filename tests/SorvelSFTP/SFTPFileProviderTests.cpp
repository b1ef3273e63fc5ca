// The remote file provider and the tree walk against OpenSSH's sftp-server (over pipes and over sshd):
// listings and stat against `find -printf`, the walk's order, removal checked with `find`, folder
// creation and moves with their refusals; and, against a scripted server, names that cannot be paths.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Tree/RemoteTree.h"
#include "tests/SorvelSFTP/ProviderFixture.h"
#include "tests/SorvelSFTP/SFTPPeer.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"
#include "tests/SorvelSFTP/ScriptedSFTPServer.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
using sorvel::testing::ScratchDir;
namespace tools = sorvel::testing;

namespace {

const QUuid serverID = providerServerID;

// Splits at newlines. A final newline adds no empty element, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Splits at tabs and keeps empty fields, including a last one: "a\t" gives "a" and "". The callers
// rely on this, since `find` prints an empty link target for everything that is not a link and
// they still index that field.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> result;
    std::string::size_type start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        // On the last field tab is npos, so the count is larger than what remains and substr()
        // stops at the end of the line.
        result.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return result;
        }
        start = tab + 1;
    }
}

// Runs a tool and returns its output. A non-zero status is recorded as a failure but does not stop
// the test, so the caller still goes on with whatever was printed.
std::string run(const std::vector<std::string>& argv)
{
    auto result = tools::runTool(argv);
    EXPECT_EQ(result.status, 0) << argv.front() << ": " << result.output;
    return result.output;
}

// What `find` says of each entry directly in a folder, by name.
std::map<std::string, std::vector<std::string>> findEntries(const std::string& folder, const std::string& format)
{
    std::map<std::string, std::vector<std::string>> result;
    // The format must begin with the name, as the first field becomes the key. The two depth
    // options leave out the folder itself and everything below its direct entries.
    for (const auto& line : lines(run({"find", folder, "-mindepth", "1", "-maxdepth", "1", "-printf", format}))) {
        auto parts = fields(line);
        result[parts.front()] = parts;
    }
    return result;
}

// Translates a kind into the letter `find` prints for %y. A package is only a folder to `find`,
// and "other" can be "p" because the FIFO is the sole special file in the tree.
std::string kindLetter(FileKind kind)
{
    switch (kind) {
    case FileKind::directory:
    case FileKind::package:
        return "d";
    case FileKind::symlink:
        return "l";
    case FileKind::regular:
        return "f";
    case FileKind::other:
        return "p";
    }
    return "?";
}

// Prints without a leading zero, as %m does: 0640 becomes "640".
std::string octal(std::uint32_t value)
{
    std::ostringstream out;
    out << std::oct << value;
    return out.str();
}

// Whole seconds since the epoch, to compare with the part of `find`'s time before the dot. A
// missing date gives "none", which can match no number.
std::string seconds(const std::optional<Date>& date)
{
    return date ? std::to_string(std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count())
                : "none";
}

// Each test in this suite runs once per transport, on the folder, client and provider set up by
// the base fixture.
class SFTPProvider : public ProviderFixture {
protected:
    // Links to a folder, dangling and to themselves, a FIFO, hidden names, a package, NFC and NFD names.
    void makeMixedTree()
    {
        ::mkdir((dir / "d").c_str(), 0750);
        tools::writeFile(dir / "d/f.txt", "twelve bytes", 0640);
        ::mkdir((dir / "Tool.APP").c_str(), 0755);
        ::mkdir((dir / ".app").c_str(), 0755);
        // A regular file with a package's suffix: the name alone must not turn it into a package.
        // The result of the chown below is not checked, but owners are compared with what `find`
        // reports, so the tests hold whether or not it took effect.
        tools::writeFile(dir / "notes.app", "n", 0600);
        tools::writeFile(dir / ".hidden", "h");
        // The two names look alike but differ in bytes, C3 A9 against 65 CC 81. Their contents are
        // 3 and 4 bytes long, so a mix-up would show in the sizes.
        tools::writeFile(dir / "caf\xc3\xa9", "nfc");
        tools::writeFile(dir / "cafe\xcc\x81", "nfd!");
        ::mkfifo((dir / "fifo").c_str(), 0620);
        ::symlink("d", (dir / "to-d").c_str());
        ::symlink("nowhere", (dir / "dangling").c_str());
        ::symlink("loop", (dir / "loop").c_str());
        ::symlink("d", (dir / ".hidden-link").c_str());
        ::chown((dir / "notes.app").c_str(), 65534, 65534);
    }
};

} // namespace

TEST_P(SFTPProvider, AListingAgreesWithFindOnEveryField)
{
    makeMixedTree();
    tools::LogRecorder log;
    // Fields by index: 0 name, 1 type, 2 size, 3 mode, 4 modification time, 5 user name, 6 group
    // name, 7 link target.
    auto found = findEntries(dir.path(), "%f\t%y\t%s\t%m\t%T@\t%u\t%g\t%l\n");
    // The order matters for the log check at the end, which takes the first record to be the
    // listing without hidden items.
    for (bool hidden : {false, true}) {
        auto items = provider->list(FileLocation::remote(serverID, dir.path()), hidden);
        std::set<std::string> names;
        for (const auto& item : items) {
            names.insert(item.name);
            // Must be fatal: for an unknown name operator[] would insert an empty vector, and the
            // indexing below would run past its end.
            ASSERT_TRUE(found.contains(item.name)) << item.name;
            const auto& f = found[item.name];
            SCOPED_TRACE(item.name);
            EXPECT_EQ(item.location, FileLocation::remote(serverID, dir / item.name));
            EXPECT_EQ(kindLetter(item.kind), f[1]);
            // The mask drops the file type bits and keeps the permission, set-id and sticky bits,
            // which is what %m shows.
            EXPECT_EQ(octal(*item.mode & 07777), f[3]);
            EXPECT_EQ(seconds(item.modified), f[4].substr(0, f[4].find('.')));
            EXPECT_EQ(*item.owner, f[5]);
            EXPECT_EQ(*item.group, f[6]);
            EXPECT_EQ(item.isHidden, item.name.front() == '.');
            // Folders and links carry no size in the listing although `find` prints one for them,
            // so only the other kinds are compared.
            if (item.kind == FileKind::regular || item.kind == FileKind::other) {
                EXPECT_EQ(std::to_string(*item.size), f[2]);
            } else {
                EXPECT_FALSE(item.size);
            }
            EXPECT_EQ(item.symlinkTarget.value_or(""), f[7]);
        }
        // The loop above shows that nothing listed is unknown to `find`; comparing the sets also
        // shows that nothing is missing.
        std::set<std::string> expected;
        for (const auto& [name, f] : found) {
            if (hidden || name.front() != '.') {
                expected.insert(name);
            }
        }
        EXPECT_EQ(names, expected);
    }
    // Lists the folder afresh on each call and returns the first match. A missing name is recorded
    // as a failure and gives a default item, so the checks that follow can still run.
    auto byName = [&](const std::string& name) {
        for (auto& item : provider->list(FileLocation::remote(serverID, dir.path()), true)) {
            if (item.name == name) {
                return item;
            }
        }
        ADD_FAILURE() << name << " not listed";
        return FileItem{};
    };
    struct Case {
        std::string name;
        FileKind kind;
        std::string type;
        bool pointsToDirectory;
    };
    // The package suffix is matched without regard to case, yet ".app" with nothing before the
    // suffix stays a plain folder. A link takes its type from its target; "dangling" and "loop"
    // lead nowhere and get the generic type.
    for (const Case& c : {Case{"Tool.APP", FileKind::package, "inode/directory", false},
                          Case{".app", FileKind::directory, "inode/directory", false},
                          Case{"notes.app", FileKind::regular, "", false},
                          Case{"to-d", FileKind::symlink, "inode/directory", true},
                          Case{"dangling", FileKind::symlink, "application/octet-stream", false},
                          Case{"loop", FileKind::symlink, "application/octet-stream", false},
                          Case{"fifo", FileKind::other, "application/octet-stream", false}}) {
        auto item = byName(c.name);
        EXPECT_EQ(item.kind, c.kind) << c.name;
        // An empty type in the table means that the type is not compared for that item.
        if (!c.type.empty()) {
            EXPECT_EQ(item.typeIdentifier.value_or(""), c.type) << c.name;
        }
        EXPECT_EQ(item.symlinkPointsToDirectory, c.pointsToDirectory) << c.name;
    }
    // The first record belongs to the listing without hidden items, where "to-d", "dangling" and
    // "loop" make up the 3.
    auto listed = log.withMessage("listed");
    ASSERT_FALSE(listed.empty());
    // Four visible links; the hidden one is neither listed nor resolved.
    EXPECT_EQ(listed.front().params->at("symlinks"), "3");
}

TEST_P(SFTPProvider, StatReportsTheItemItselfWithDecimalOwners)
{
    makeMixedTree();
    // Reading a link's target may set its access time, so the targets are asked for only after the
    // access times were compared.
    auto found = findEntries(dir.path(), "%f\t%y\t%s\t%m\t%T@\t%U\t%G\t%A@\n");
    // Kept by name so that the link targets can be checked after the loop, without a second stat.
    std::map<std::string, FileItem> items;
    for (const auto& [name, f] : found) {
        SCOPED_TRACE(name);
        auto item = provider->stat(at(name));
        EXPECT_EQ(item.name, name);
        EXPECT_EQ(kindLetter(item.kind), f[1]);
        EXPECT_EQ(octal(*item.mode & 07777), f[3]);
        EXPECT_EQ(seconds(item.modified), f[4].substr(0, f[4].find('.')));
        EXPECT_EQ(seconds(item.accessed), f[7].substr(0, f[7].find('.')));
        // Here `find` was asked for numeric ids with %U and %G, whereas the listing test compares
        // names.
        EXPECT_EQ(*item.owner, f[5]);
        EXPECT_EQ(*item.group, f[6]);
        items.emplace(name, item);
    }
    for (const auto& [name, f] : findEntries(dir.path(), "%f\t%l\n")) {
        EXPECT_EQ(items.at(name).symlinkTarget.value_or(""), f[1]) << name;
    }
    // A trailing "/" stays in the location; the name is the last component.
    auto folder = provider->stat(FileLocation::remote(serverID, dir / "d/"));
    EXPECT_EQ(folder.name, "d");
    EXPECT_EQ(folder.location.path(), dir / "d/");
    EXPECT_EQ(folder.kind, FileKind::directory);

    EXPECT_THROW(provider->stat(at("missing")), SorvelError);
    // The link itself is what counts: its target does not exist, but the item does.
    EXPECT_TRUE(provider->exists(at("dangling")));
    EXPECT_FALSE(provider->exists(at("missing")));
}

TEST_P(SFTPProvider, ALocationOfAnotherSourceIsRefusedBeforeAnythingIsSent)
{
    tools::writeFile(dir / "here", "x");
    tools::LogRecorder log;
    // The refusal names the provider's own id, which the next line pins to upper case without
    // braces.
    std::string expected = "location not on server " + provider->providerID();
    EXPECT_EQ(provider->providerID(), "6F1C2A4E-9B3D-4C5E-8F70-112233445566");
    // Both locations lead to a file that really exists, so a refusal can only come from the
    // source: one is local, the other carries a random server id.
    for (const auto& foreign :
         {FileLocation::local(dir / "here"), FileLocation::remote(QUuid::createUuid(), dir / "here")}) {
        // A foreign location makes exists() answer false instead of throwing like the operations
        // below.
        EXPECT_FALSE(provider->exists(foreign));
        // The move is tried with the foreign location as source and as destination, since each end
        // needs its own check.
        for (auto operation : std::vector<std::function<void()>>{
                 [&] { provider->list(foreign, true); }, [&] { provider->stat(foreign); },
                 [&] { provider->createDirectory(foreign); }, [&] { provider->move(foreign, at("x")); },
                 [&] { provider->move(at("here"), foreign); }}) {
            try {
                operation();
                ADD_FAILURE() << "not refused";
            } catch (const SorvelError& error) {
                EXPECT_EQ(error, SorvelError::unsupported(expected));
            }
        }
    }
    // No list or move action was logged, so the refusal came before either of them began.
    EXPECT_TRUE(log.withAction("provider.list").empty());
    EXPECT_TRUE(log.withAction("provider.move").empty());
}

TEST_P(SFTPProvider, FoldersAreMadeAndItemsMovedWithoutEverOverwriting)
{
    makeMixedTree();
    provider->createDirectory(at("new"));
    // Asks a separate tool, so the result does not rest on the provider's own view.
    EXPECT_EQ(tools::runTool({"test", "-d", dir / "new"}).status, 0);
    EXPECT_THROW(provider->createDirectory(at("no/such/parent")), SorvelError);
    try {
        provider->createDirectory(at("d"));
        ADD_FAILURE() << "made over an existing folder";
    } catch (const SorvelError& error) {
        EXPECT_EQ(error, SorvelError::alreadyExists("d"));
    }

    // The targets are a folder, a regular file, a link without a target, a file inside a folder,
    // and the source itself. All must be refused, and the error names only the last component:
    // "d/f.txt" gives "f.txt".
    for (std::string target : {"d", "notes.app", "dangling", "d/f.txt", "caf\xc3\xa9"}) {
        // A snapshot of every path, type and size under the folder. Equality afterwards shows that
        // the refused move neither renamed nor truncated anything.
        std::string before = run({"find", dir.path(), "-printf", "%P %y %s\n"});
        try {
            provider->move(at("caf\xc3\xa9"), at(target));
            ADD_FAILURE() << "moved onto " << target;
        } catch (const SorvelError& error) {
            EXPECT_EQ(error, SorvelError::alreadyExists(RemotePath::lastComponent(target)));
        }
        EXPECT_EQ(run({"find", dir.path(), "-printf", "%P %y %s\n"}), before) << target;
    }
    // Has to come after the loop, which uses "d" and "d/f.txt" as existing targets. It also needs
    // the folder "new" made at the start.
    provider->move(at("d"), at("new/d2"));
    EXPECT_EQ(tools::readFile(dir / "new/d2/f.txt"), "twelve bytes");
    EXPECT_FALSE(tools::exists(dir / "d"));
    EXPECT_THROW(provider->move(at("missing"), at("elsewhere")), SorvelError);
}

TEST_P(SFTPProvider, TheWalkGoesLevelByLevelInCodePointOrderOfComposedNames)
{
    // Raw bytes would put the decomposed "éx" before "f"; UTF-16 order would put U+1F600 before U+FF21.
    std::vector<std::string> depthOne{"B", "a", "f", "\xc3\xa9", "e\xcc\x81x", "\xef\xbc\xa1", "\xf0\x9f\x98\x80",
                                      "\xff"};
    ::mkdir((dir / "root").c_str(), 0755);
    // Created out of order, so a walk that returned entries as they were made would not pass by
    // chance. All begin as files; "a" and "B" are then replaced by folders.
    for (auto name : {"e\xcc\x81x", "\xff", "B", "\xf0\x9f\x98\x80", "f", "a", "\xc3\xa9", "\xef\xbc\xa1"}) {
        tools::writeFile(dir / ("root/" + std::string(name)), name);
    }
    ::unlink((dir / "root/a").c_str());
    ::unlink((dir / "root/B").c_str());
    ::mkdir((dir / "root/a").c_str(), 0755);
    ::mkdir((dir / "root/B").c_str(), 0755);
    tools::writeFile(dir / "root/a/z", "");
    tools::writeFile(dir / "root/B/y", "");
    ::symlink(".", (dir / "root/B/self").c_str());

    std::vector<std::int64_t> counts;
    // The root is given with a trailing slash, and the paths checked below show that no second
    // slash is added.
    auto entries = RemoteTree::walk(*client->connection(), dir / "root/", 8, {},
                                    [&](std::int64_t n) { counts.push_back(n); });
    std::vector<std::string> order;
    for (const auto& entry : entries) {
        order.push_back(entry.relPath);
        EXPECT_EQ(entry.path, dir / "root/" + entry.relPath);
    }
    // All of the first level comes before anything from the second, which then follows the order
    // of its parents: B's entries before a's. "B/self" points to its own folder and appears once
    // as an entry; following it would list B's contents again.
    auto expected = depthOne;
    for (auto rel : {"B/self", "B/y", "a/z"}) {
        expected.push_back(rel);
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(entries.back().depth, 2);
    ASSERT_FALSE(counts.empty());
    // 8 entries on the first level and 3 on the second make 11.
    EXPECT_EQ(counts.back(), 11);
    // Strictly rising, so progress is not reported twice with the same count.
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_LT(counts[i - 1], counts[i]);
    }
}

TEST_P(SFTPProvider, RemovingATreeLeavesNothingAndKeepsWhatALinkPointsTo)
{
    ::mkdir((dir / "keep").c_str(), 0755);
    tools::writeFile(dir / "keep/precious", "p");
    ::mkdir((dir / "t").c_str(), 0755);
    // Parents come before children because mkdir makes a single level.
    for (auto sub : {"t/a", "t/a/b", "t/a/b/c", "t/e"}) {
        ::mkdir((dir / sub).c_str(), 0755);
    }
    for (auto file : {"t/1", "t/a/2", "t/a/b/3", "t/a/b/c/4"}) {
        tools::writeFile(dir / file, file);
    }
    ::symlink((dir / "keep").c_str(), (dir / "t/a/to-keep").c_str());
    ::symlink((dir / "keep").c_str(), (dir / "link-to-keep").c_str());
    tools::LogRecorder log;
    // The link "t/a/to-keep" lies inside the tree, so this also checks that the removal deletes
    // the link without descending into "keep".
    provider->removeItem(at("t"));
    provider->removeItem(at("link-to-keep"));
    EXPECT_EQ(run({"find", dir.path(), "-mindepth", "1", "-printf", "%P\n"}), "keep\nkeep/precious\n");
    auto removed = log.withMessage("removed tree");
    // Only the folder logs a tree removal; removing the bare link adds no such record.
    ASSERT_EQ(removed.size(), 1u);
    // The four regular files and the link count as 5 files. The folders are t, t/a, t/a/b, t/a/b/c
    // and t/e, so the root is counted too.
    EXPECT_EQ(removed[0].params->at("files"), "5");
    EXPECT_EQ(removed[0].params->at("folders"), "5");
}

// The empty first argument leaves the suite name without a prefix.
INSTANTIATE_TEST_SUITE_P(, SFTPProvider, ::testing::Values(Transport::pipes, Transport::sshd), transportName);

TEST(SFTPProviderScripted, NamesThatCannotBePathsAreLeftOutOfListingsAndMakeTheirFolderUnwalkable)
{
    struct Case {
        std::vector<std::string> names;
    };
    // A name with a slash, an empty one, one with a NUL inside and a duplicate. The NUL case
    // passes the length 3, as a string built from the bare literal would end after "n".
    for (const Case& c : {Case{{"ok", "a/b"}}, Case{{"ok", ""}}, Case{{"ok", std::string("n\0l", 3)}},
                          Case{{"ok", "ok"}}}) {
        ScriptedSession s;
        tools::LogRecorder log;
        // Plays the server's side of one complete listing: open, one batch of names, end of file,
        // close. The close is expected even when the names are bad, so the client must not leak
        // the handle. The operation has to be spawned first, because its requests are what this
        // function answers.
        auto reply = [&](const std::string& folder) {
            SFTPResponse::Name names;
            for (const auto& name : c.names) {
                names.entries.push_back({name, name, {}});
            }
            s.server.reply(s.expect(SFTPRequest::opendir(folder)), {SFTPResponse::Handle{SFTPHandle({7})}});
            s.server.reply(s.expect(SFTPRequest::readdir(SFTPHandle({7}))), {names});
            s.server.status(s.expect(SFTPRequest::readdir(SFTPHandle({7}))), SFTPStatusCode::eof);
            s.server.status(s.expect(SFTPRequest::close(SFTPHandle({7}))), SFTPStatusCode::ok);
        };
        auto walk = spawn([&] { return RemoteTree::walk(s.connection(), "/r", 4); });
        reply("/r");
        // Without a failure handler the walk throws. The server answered with success, so the
        // error has the client as its origin.
        EXPECT_EQ(sftpErrorOf([&] { walk.get(); }),
                  SFTPError(SFTPStatusCode(5), "invalid name in listing", "/r", false, SFTPError::Origin::client));

        std::vector<std::string> reported;
        // With a handler the folder is reported and the walk returns normally. The result is empty
        // because the valid "ok" is given up along with its folder.
        auto tolerant = spawn([&] {
            return RemoteTree::walk(s.connection(), "/r", 4,
                                    [&](const std::string& folder, const std::exception_ptr&) {
                                        reported.push_back(folder);
                                    });
        });
        reply("/r");
        EXPECT_TRUE(tolerant.get().empty());
        // The vector is filled by the spawned task, so it is read only after get() has waited for
        // that task.
        EXPECT_EQ(reported, std::vector<std::string>{"/r"});

        // The provider works on the same scripted session, so the same exchange is played a third
        // time.
        SFTPFileProvider provider(serverID, s.client);
        auto listing = spawn([&] { return provider.list(FileLocation::remote(serverID, "/r"), true); });
        reply("/r");
        auto items = listing.get();
        std::vector<std::string> names;
        for (const auto& item : items) {
            names.push_back(item.name);
        }
        // A name listed twice is one item to a pane; only names that are no path are dropped.
        EXPECT_EQ(names.front(), "ok");
        // Both copies of a duplicate name stay, giving 2 items; in the other cases the bad name is
        // dropped and 1 remains.
        EXPECT_EQ(names.size(), c.names[1] == "ok" ? 2u : 1u);
    }
}

namespace {

class SFTPProviderMembers : public ProviderFixture {};

} // namespace

TEST_P(SFTPProviderMembers, HomeSpaceTrashAndFactsAnswerForTheServer)
{
    // The server's own answer to "home-directory": the login's home over sshd, where the server was
    // started over pipes.
    EXPECT_EQ(provider->homeDirectory(), GetParam() == Transport::pipes
                                             ? home.path()
                                             : POSIXText::homeDirectory(::getuid()).value_or("?"));
    auto space = provider->spaceInfo(at(""));
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(space);
    EXPECT_GT(space->total, 0);
    EXPECT_LE(space->available, space->total);
    EXPECT_THROW(provider->spaceInfo(FileLocation::local(dir.path())), SorvelError);

    tools::LogRecorder log;
    tools::writeFile(dir / "kept", "k");
    // Neither location is moved and neither causes an exception, not even the local one, which
    // spaceInfo() above refuses. An empty result tells the caller that nothing went to a trash.
    for (const auto& location : {at("kept"), FileLocation::local(dir / "kept")}) {
        EXPECT_EQ(provider->moveToTrash(location), std::nullopt);
    }
    EXPECT_EQ(log.withMessage("moveToTrash unsupported on SFTP").size(), 2u);
    EXPECT_EQ(tools::readFile(dir / "kept"), "k");

    // Describes a write to "new" that the server refused with code 3, permission denied.
    TransferIssue refused;
    refused.domain = IssueDomain::sftp;
    refused.code = 3;
    refused.stage = TransferIssue::Stage::writeDestination;
    refused.destinationIsRemote = true;
    refused.destinationPath = dir / "new";
    auto facts = provider->probeFacts(refused);
    // The file "new" is not created in this test; the path fact names the folder that would have
    // held it.
    EXPECT_EQ(facts[IssueFact::remotePath], dir.path());
    EXPECT_TRUE(facts.contains(IssueFact::remoteFreeBytes));
}

INSTANTIATE_TEST_SUITE_P(, SFTPProviderMembers, ::testing::Values(Transport::pipes, Transport::sshd), transportName);

TEST(SFTPProviderHome, WithoutTheHomeExtensionTheHomeIsWhereTheServerStarts)
{
    ScratchDir home;
    tools::ChildSFTPServer::Options options;
    // The relay hides the extension from the client, so homeDirectory() has to find the answer
    // another way.
    options.wrapper = relayWrapper({"--drop-extension", "home-directory"});
    // sftp-server's -d sets the starting folder, which makes the expected home a scratch folder
    // instead of the login's real one.
    options.arguments = {"-d", home.path()};
    tools::ChildSFTPServer server(options);
    auto session = std::make_shared<SFTPClient>(server.channel(), 4);
    EXPECT_EQ(SFTPFileProvider(providerServerID, session).homeDirectory(), home.path());
    session->shutdown();
}

TEST(SFTPProviderCopyChunk, TheServersReadLimitUpTo261120ElseTheDefault)
{
    struct Case {
        bool fromServer;
        std::uint32_t maxRead;
        std::int64_t chunk;
    };
    // A limit that did not come from the server is ignored, however large, and gives 32,768. From
    // the server, 1,048,576 is cut to 261,120 while 65,536 is below the cap and kept. Zero would
    // make a chunk that copies nothing, so it gives the default as well.
    for (const Case& c : {Case{false, 1'048'576, 32'768}, Case{true, 1'048'576, 261'120}, Case{true, 65'536, 65'536},
                          Case{true, 0, 32'768}}) {
        SFTPLimits limits;
        limits.fromServer = c.fromServer;
        limits.maxReadLength = c.maxRead;
        EXPECT_EQ(SFTPFileProvider::copyChunk(limits), c.chunk) << c.maxRead;
    }
}
