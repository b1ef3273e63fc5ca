// The explainer's facts and writer: reading facts from an issue, the phrase builders, the assembly
// rules, the technical line, and how outside text is cleaned before it is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <QLocale>
#include <nlohmann/json.hpp>

#include "ExplainerTestSupport.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelCore/Network/LateWrites.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSSH/Errors/SSHError.h"

using namespace sorvel::core;
using namespace explainer_test;
using ErrorExplainer::Writer;

namespace {

Writer writerFor(const IssueSpec& spec, ExplainerFacts facts = {},
                 ExplainPresentation presentation = ExplainPresentation::listed())
{
    return Writer(makeIssue(spec), std::move(facts), presentation);
}

ExplainerFacts factsFrom(std::map<std::string, std::string> facts)
{
    return ExplainerFacts::fromIssueFacts(makeIssue({.facts = std::move(facts)}));
}

const IssueSpec sftpUpload{.domain = IssueDomain::sftp,
                           .code = 4,
                           .source = "/home/ann/report.pdf",
                           .destination = "/srv/data/report.pdf",
                           .destinationIsRemote = true};

} // namespace

TEST(ExplainerFacts, ReadFromTheIssueAlone)
{
    EXPECT_EQ(factsFrom({}), ExplainerFacts());
    EXPECT_EQ(factsFrom({{"remoteNameMax", "0"}}).remoteNameMax, std::nullopt);
    EXPECT_EQ(factsFrom({{"remoteNameMax", "-5"}}).remoteNameMax, std::nullopt);
    EXPECT_EQ(factsFrom({{"remoteNameMax", "255"}}).remoteNameMax, 255);
    EXPECT_EQ(factsFrom({{"remoteReadOnly", "true"}}).remoteReadOnly, false);
    EXPECT_EQ(factsFrom({{"remoteReadOnly", "1"}}).remoteReadOnly, true);
    EXPECT_EQ(factsFrom({}).remoteReadOnly, std::nullopt);
    EXPECT_EQ(factsFrom({{"remainingBytes", "abc"}, {"fileSize", "100"}}).neededBytes, 100);
    EXPECT_EQ(factsFrom({{"remainingBytes", "0"}, {"fileSize", "100"}}).neededBytes, 0);
    EXPECT_EQ(factsFrom({{"remoteFreeBytes", " 5"}}).remoteFreeBytes, std::nullopt);
    EXPECT_EQ(factsFrom({{"remoteFreeBytes", "9223372036854775808"}}).remoteFreeBytes, std::nullopt);
    EXPECT_EQ(factsFrom({{"remoteFreeBytes", "-9223372036854775808"}}).remoteFreeBytes, INT64_MIN);
    EXPECT_EQ(factsFrom({{"remoteFolderItems", "-1"}}).remoteFolderItems, -1);
    EXPECT_EQ(factsFrom({{"serverName", "Atlas"}, {"remoteUser", ""}}).remoteUser, "");
    EXPECT_EQ(parseDecimalInt32("+61"), 61);
    EXPECT_EQ(parseDecimalInt32("2147483648"), std::nullopt);
    EXPECT_EQ(parseDecimalInt32("-"), std::nullopt);
}

TEST(ExplainerWriter, PhraseBuilders)
{
    EXPECT_EQ(Writer::list({"a", "b", "c"}), "“a”, “b” and “c”");
    EXPECT_EQ(Writer::list({"a", "b"}), "“a” and “b”");
    EXPECT_EQ(Writer::list({}), "");
    EXPECT_EQ(Writer::fileSystemName(std::string("MSDOS")), "MSDOS");
    EXPECT_EQ(Writer::fileSystemName(std::string("")), std::nullopt);
    EXPECT_EQ(Writer::fileSystemName(std::string("vfat")), "FAT32");
    EXPECT_EQ(Writer::fileSystemName(std::string("ntfs3")), "NTFS");
    EXPECT_EQ(Writer::join({std::nullopt, std::string(""), std::string("a"), std::string("b")}), "a b");

    EXPECT_EQ(writerFor({.affected = 1}).remainingNotDone(), std::nullopt);
    EXPECT_EQ(
        writerFor({.stage = Stage::rename, .operation = Operation::rename, .affected = 9}).remainingNotDone(),
        std::nullopt);
    EXPECT_EQ(writerFor({.destination = "/home/ann/b/a.txt", .affected = 1234}).remainingNotDone(),
              "1,234 items were not copied.");
    EXPECT_EQ(
        writerFor({.source = "/srv/a", .destination = "/home/ann/a", .sourceIsRemote = true, .affected = 2})
            .remainingNotDone(),
        "2 items were not downloaded.");
    EXPECT_EQ(writerFor({.stage = Stage::removeSource, .operation = std::nullopt, .affected = 2})
                  .remainingNotDone(),
              "2 items were not moved.");

    EXPECT_EQ(writerFor({.stage = Stage::trash, .operation = std::nullopt}).during(),
              "while moving to the Trash");
    EXPECT_EQ(writerFor({.destinationIsRemote = true}).during(), "during the upload");
    EXPECT_EQ(writerFor({.operation = Operation::mount}).during(), "while connecting to the share");

    EXPECT_EQ(writerFor({.stage = Stage::removeSource, .operation = Operation::move}).redo(false),
              "Then delete the original again.");
    EXPECT_EQ(writerFor({.operation = Operation::tags}).redo(true), "Then change the tags again.");
    EXPECT_EQ(writerFor({.stage = Stage::delete_, .operation = std::nullopt}).redo(true),
              "Then delete them again.");

    ExplainerFacts named;
    named.serverName = "Atlas";
    named.volumeName = "Backup";
    EXPECT_EQ(writerFor({}, named).theServer(), "the server “Atlas”");
    EXPECT_EQ(writerFor({}, named).theServerAtStart(), "The server “Atlas”");
    EXPECT_EQ(writerFor({}, named).theDisk(), "“Backup”");
    EXPECT_EQ(writerFor({}).theDisk(), "the disk");
    EXPECT_EQ(
        writerFor({.stage = Stage::readSource, .source = "/srv/dir/", .sourceIsRemote = true}).quotedName(),
        "“dir”");
    EXPECT_EQ(
        writerFor({.stage = Stage::readSource, .source = "/srv/a", .sourceIsRemote = true}).localItemPath(),
        std::nullopt);
}

TEST(ExplainerWriter, CountsFollowTheCurrentLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto remaining = writerFor({.destination = "/home/ann/b/a.txt", .affected = 1234}).remainingNotDone();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(remaining, "1.234 items were not copied.");
}

TEST(ExplainerWriter, ServerMessagesThatSayNothingAreDropped)
{
    EXPECT_EQ(writerFor({.domain = IssueDomain::sftp, .message = "  Failure\n"}).meaningfulServerMessage(),
              std::nullopt);
    EXPECT_EQ(writerFor({.domain = IssueDomain::sftp, .message = "Failure"}).meaningfulMessage(),
              std::nullopt);
    EXPECT_EQ(writerFor({.domain = IssueDomain::ssh, .message = "failure"}).meaningfulMessage(), "failure");
    EXPECT_EQ(writerFor({.domain = IssueDomain::posix, .message = "Disk quota"}).meaningfulMessage(),
              std::nullopt);
    EXPECT_EQ(writerFor({.domain = IssueDomain::sftp, .message = "Quota hit"}).meaningfulServerMessage(),
              "Quota hit");
}

TEST(ExplainerWriter, ServerTextIsCleanedAndCut)
{
    auto issue = makeIssue({.domain = IssueDomain::sorvel,
                            .code = 9,
                            .destinationIsRemote = true,
                            .message = std::string(250, 'm'),
                            .facts = {{"stderr", "\n\u2067tar: cannot \x07open\n"}}});
    auto explanation = ErrorExplainer::quickExplanation(issue, ExplainPresentation::listed());
    EXPECT_NE(explanation.explanation.find("The server says: “tar: cannot open”."), std::string::npos)
        << explanation.explanation;
    EXPECT_NE(explanation.technical.find(std::string(199, 'm') + "…"), std::string::npos);
    EXPECT_EQ(explanation.technical.find(std::string(200, 'm')), std::string::npos);

    auto owner = makeIssue({.domain = IssueDomain::sftp,
                            .code = 3,
                            .destination = "/srv/data/a.txt",
                            .destinationIsRemote = true,
                            .facts = {{"remoteOwner", "ro\u202Eot"}, {"remotePermissions", "rwx\nr-x"}}});
    EXPECT_NE(ErrorExplainer::quickExplanation(owner, ExplainPresentation::listed())
                  .explanation.find("belongs to “root” (permissions rwx r-x)."),
              std::string::npos);
}

// Everything a server or another program chose reaches the texts cleaned: escape sequences, line
// ends, C1 controls, bidirectional overrides and invalid bytes are gone, a huge name is cut, the
// technical line keeps the whole cleaned path, the JSON form can be written, and the actions keep the
// stored bytes of the path.
TEST(ExplainerWriter, OutsideNamesAndPathsAreCleanedEverywhere)
{
    const std::string hostile = "ev\x1b[2Jil\r\nname\xc2\x9b" "31m\u202Eexe.txt\xff" + std::string(10000, 'n');
    const std::string shownName = "ev[2Jil  name31mexe.txt\uFFFD" + std::string(200 - 24 - 1, 'n') + "…";
    auto unsafe = [](const std::string& text) {
        for (const char* bad : {"\x1b", "\r", "\n", "\xc2\x9b", "\u202E", "\xff"}) {
            if (text.find(bad) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        const char* name;
        IssueSpec spec;
        std::string path;
    };
    const Case cases[] = {
        {"a name chosen by the server",
         {.domain = IssueDomain::sftp,
          .code = 3,
          .destination = "/srv/up/" + hostile,
          .destinationIsRemote = true,
          .facts = {{"serverName", "srv\u202E\x07\x1b]0;x"}, {"remoteUser", "ro\u2028ot\x85"}}},
         "/srv/up/" + hostile},
        {"a local item with a downloaded name",
         {.code = EACCES, .source = "/srv/down/x", .destination = "/home/ann/" + hostile,
          .sourceIsRemote = true},
         "/home/ann/" + hostile},
        {"a busy item whose holder named itself",
         {.code = EBUSY, .source = "/home/ann/" + hostile, .destination = std::nullopt, .operation = Operation::delete_},
         "/home/ann/" + hostile},
    };
    for (const auto& c : cases) {
        ExplainerFacts facts = ExplainerFacts::fromIssueFacts(makeIssue(c.spec));
        facts.volumeName = "Sti\u202Eck\n";
        facts.holders.push_back({.name = "ed\x1b[1mitor\u202E", .pid = 42});
        const auto explanation =
            ErrorExplainer::explain(makeIssue(c.spec), facts, ExplainPresentation::listed());
        for (const auto& text : {explanation.title, explanation.explanation, explanation.suggestion.value_or("")}) {
            EXPECT_FALSE(unsafe(text)) << c.name << ": " << text;
            EXPECT_LT(text.size(), 2000u) << c.name << ": the 10 kB name is cut";
        }
        EXPECT_NE(explanation.explanation.find(shownName), std::string::npos) << c.name << ": " << explanation.explanation;
        EXPECT_FALSE(unsafe(explanation.technical)) << c.name;
        EXPECT_NE(explanation.technical.find(sorvel::DisplayText::cleaned(c.path)), std::string::npos)
            << c.name << ": the technical line keeps the whole path";
        std::string written;
        EXPECT_NO_THROW(written = nlohmann::json(explanation).dump()) << c.name;
        const auto read = nlohmann::json::parse(written).get<IssueExplanation>();
        EXPECT_EQ(read, explanation) << c.name << ": the stored bytes of paths come back";
        for (const auto& action : explanation.actions) {
            if (!action.path.empty()) {
                EXPECT_TRUE(action.path == c.path || c.path.starts_with(action.path)) << c.name;
            }
            EXPECT_FALSE(unsafe(action.name)) << c.name;
        }
    }
}

// Remedies this system has nothing for are not offered, however the draft was written.
TEST(ExplainerWriter, OnlyRemediesThatCanActHereAreOffered)
{
    ExplainerFacts startup;
    startup.isStartupDisk = true;
    startup.volumePath = "/";
    const auto full = ErrorExplainer::explain(makeIssue({.code = ENOSPC, .destination = "/home/ann/b/a.txt"}),
                                              startup, ExplainPresentation::listed());
    std::vector<IssueAction::Kind> kinds;
    for (const auto& action : full.actions) {
        kinds.push_back(action.kind);
    }
    EXPECT_EQ(kinds, (std::vector<IssueAction::Kind>{IssueAction::Kind::showDiskUsage, IssueAction::Kind::reveal}));
    for (auto kind : {IssueAction::Kind::openStorageSettings, IssueAction::Kind::openFullDiskAccessSettings,
                      IssueAction::Kind::grantFolderAccess, IssueAction::Kind::downloadFromCloud}) {
        EXPECT_FALSE(IssueAction::canActHere(kind));
    }
    EXPECT_TRUE(IssueAction::canActHere(IssueAction::Kind::showDiskUsage));
}

TEST(ExplainerWriter, AssemblyAddsTheFollowUpOnlyWhereItBelongs)
{
    auto full = makeIssue({.code = ENOSPC, .destination = "/home/ann/b/a.txt"});
    EXPECT_EQ(ErrorExplainer::quickExplanation(full, ExplainPresentation::asking(true)).suggestion,
              "Free up space on the disk (also empty its Trash). Then click Retry.");
    EXPECT_EQ(ErrorExplainer::quickExplanation(full, ExplainPresentation::asking(false)).suggestion,
              "Free up space on the disk (also empty its Trash). Then copy it again.");
    auto cross = makeIssue({.code = EXDEV, .stage = Stage::rename, .operation = Operation::move});
    for (auto presentation : {ExplainPresentation::listed(), ExplainPresentation::asking(true),
                              ExplainPresentation::listedWithRetryButton()}) {
        EXPECT_EQ(ErrorExplainer::quickExplanation(cross, presentation).suggestion,
                  "Copy it to the other disk, then delete the original.");
    }
    auto cancelled = makeIssue({.code = ECANCELED});
    EXPECT_EQ(ErrorExplainer::quickExplanation(cancelled, ExplainPresentation::asking(true)).suggestion,
              std::nullopt);
}

TEST(ExplainerWriter, RevealIsAddedOnlyForALocalPathThatMayStillBeThere)
{
    auto reveals = [](const IssueSpec& spec) {
        auto actions =
            ErrorExplainer::quickExplanation(makeIssue(spec), ExplainPresentation::listed()).actions;
        int count = 0;
        for (const auto& action : actions) {
            count += action.kind == IssueAction::Kind::reveal ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(reveals({.code = EACCES}), 1);
    EXPECT_EQ(reveals({.code = EACCES, .destination = "relative/a.txt"}), 0);
    EXPECT_EQ(reveals({.code = EACCES, .destination = ""}), 0);
    EXPECT_EQ(reveals({.code = ENOENT}), 0);
    EXPECT_EQ(reveals({.code = EACCES,
                       .stage = Stage::remote,
                       .source = "/srv/a",
                       .destination = "/home/ann/a",
                       .sourceIsRemote = true}),
              0);
}

TEST(ExplainerWriter, TechnicalLine)
{
    auto vanished = makeIssue({.code = ENXIO, .facts = {{"originalCode", std::to_string(EROFS)}}});
    EXPECT_EQ(Writer(vanished, {}, ExplainPresentation::listed()).technical(),
              "POSIX " + std::to_string(ENXIO) + " (ENXIO) ← POSIX " + std::to_string(EROFS) +
                  " (EROFS) — writing the destination — /media/ann/Stick/a.txt");
    auto notANumber = makeIssue({.code = ENXIO, .facts = {{"originalCode", "x30"}}});
    EXPECT_EQ(Writer(notANumber, {}, ExplainPresentation::listed())
                  .technical()
                  .rfind("POSIX " + std::to_string(ENXIO) + " (ENXIO) — ", 0),
              0u);
    auto trash = makeIssue({.code = EIO, .stage = Stage::trash, .message = "I/O"});
    EXPECT_NE(Writer(trash, {}, ExplainPresentation::listed()).technical().find(" — moving to the Trash — "),
              std::string::npos);
    EXPECT_EQ(Writer(trash, {}, ExplainPresentation::listed()).technical().find("I/O"), std::string::npos);
    auto download = makeIssue({.domain = IssueDomain::sftp,
                               .code = 2,
                               .stage = Stage::remote,
                               .source = "/srv/a.txt",
                               .destination = "/home/ann/a.txt",
                               .sourceIsRemote = true,
                               .message = "No such file\n"});
    EXPECT_EQ(Writer(download, {}, ExplainPresentation::listed()).technical(),
              "SFTP 2 — server operation — /srv/a.txt — No such file");
    EXPECT_EQ(ErrorExplainer::stageLabel(Stage::scanDestination), "Reading the destination folder");
    // A pane's listing says what it was doing with the folder; a transfer's scan keeps its source.
    const struct {
        std::optional<Operation> operation;
        std::map<std::string, std::string> facts;
        std::string step;
    } scans[] = {{Operation::list, {{"folderShown", "true"}}, "showing the folder"},
                 {Operation::list, {}, "reading the folder"},
                 {Operation::copy, {}, "reading the source folder"}};
    for (const auto& c : scans) {
        auto scan = makeIssue({.code = ECONNRESET,
                               .stage = Stage::scanSource,
                               .source = "/srv/data",
                               .destination = std::nullopt,
                               .sourceIsRemote = true,
                               .operation = c.operation,
                               .facts = c.facts});
        EXPECT_EQ(Writer(scan, {}, ExplainPresentation::listed()).technical(),
                  "POSIX " + std::to_string(ECONNRESET) + " (ECONNRESET) — " + c.step + " — /srv/data");
    }
}

TEST(ExplainerWriter, DraftDetails)
{
    auto text = [](const IssueSpec& spec, ProblemID id, ExplainerFacts facts = {}) {
        return writerFor(spec, std::move(facts)).text(id);
    };
    // Only the first blocking finding is read, even when a later one would explain more.
    ExplainerFacts sticky;
    sticky.blockingFindings = {finding("stickyBit", {{"folder", "tmp"}}), finding("aclDeny")};
    auto denied = text({.code = EACCES}, ProblemID::accessDenied, sticky);
    EXPECT_EQ(denied.explanation,
              "Writing “a.txt” into “Stick” was refused. The system refused the operation.");

    auto createFolder =
        text({.stage = Stage::createFolder, .destination = "/home/ann/new"}, ProblemID::accessDenied);
    ASSERT_TRUE(createFolder.diagnose);
    EXPECT_EQ(*createFolder.diagnose, (DiagnoseTarget{"/home/ann", WriteOperation::createInside}));

    ExplainerFacts parentBlocked;
    parentBlocked.blockingPath = "/home/bob";
    parentBlocked.mode = 040700;
    parentBlocked.ownerName = "bob";
    auto reading = text({.stage = Stage::readSource, .source = "/home/bob/a.txt"}, ProblemID::accessDenied,
                        parentBlocked);
    EXPECT_EQ(reading.explanation, "Only user “bob” can open the folder “bob” (permissions rwx------); you "
                                   "are “”. It contains “a.txt”.");

    ExplainerFacts holders;
    holders.holders = {{"Editor", 10, true, std::nullopt},
                       {"Viewer", std::nullopt, true, std::nullopt},
                       {"Player", 12, true, std::nullopt}};
    auto busy = text({.code = EBUSY}, ProblemID::busy, holders);
    ASSERT_EQ(busy.actions.size(), 1u);
    EXPECT_EQ(busy.actions[0], IssueAction::quitApplication(10, "Editor"));

    ExplainerFacts sandboxed;
    sandboxed.sandboxed = true;
    sandboxed.volumePath = "/media/ann/Backup";
    sandboxed.isStartupDisk = true;
    auto full = text({.code = ENOSPC}, ProblemID::diskFull, sandboxed);
    EXPECT_EQ(full.actions, (std::vector<IssueAction>{IssueAction::openStorageSettings()}));

    auto noTrash = text({.code = EXDEV, .stage = Stage::trash, .source = "/srv/a", .sourceIsRemote = true},
                        ProblemID::noTrash);
    // The issue does not name its server: the deletion stays on an unknown server, never this disk.
    EXPECT_EQ(noTrash.actions, (std::vector<IssueAction>{IssueAction::deletePermanently(
                                   sorvel::FileLocation::remote(QUuid(), "/srv/a"))}));
    auto onServer = text({.code = EXDEV,
                          .stage = Stage::trash,
                          .source = "/srv/a",
                          .sourceIsRemote = true,
                          .facts = {{"serverID", "6F1C0A52-3B1E-4C4E-9A57-0D2B8F7E4C11"}}},
                         ProblemID::noTrash);
    ASSERT_EQ(onServer.actions.size(), 1u);
    EXPECT_EQ(onServer.actions[0].location(),
              sorvel::FileLocation::remote(QUuid("{6f1c0a52-3b1e-4c4e-9a57-0d2b8f7e4c11}"), "/srv/a"));
    auto local = text({.code = EXDEV, .stage = Stage::trash, .source = "/mnt/a"}, ProblemID::noTrash);
    EXPECT_EQ(local.actions, (std::vector<IssueAction>{IssueAction::deletePermanently("/mnt/a")}));

    auto serverDeletion = text({.stage = Stage::delete_,
                                .source = "/srv/d",
                                .sourceIsRemote = true,
                                .facts = {{"remoteFolderItems", "3"}}},
                               ProblemID::folderNotEmpty, factsFrom({{"remoteFolderItems", "3"}}));
    EXPECT_EQ(serverDeletion.explanation,
              "The folder “d” still holds 3 items on the server, so it could not be deleted.");

    auto nameOnServer = text({.destination = "/srv/" + std::string(150, 'n'), .destinationIsRemote = true},
                             ProblemID::nameTooLong, factsFrom({{"remoteNameMax", "143"}}));
    EXPECT_EQ(nameOnServer.explanation, "The name “" + std::string(150, 'n') +
                                            "” is longer than the server allows (143 characters at most).");
    std::string wideName;
    for (int i = 0; i < 100; ++i) {
        wideName += "€";
    }
    auto wide = text({.stage = Stage::readSource, .source = "/home/ann/" + wideName}, ProblemID::nameTooLong);
    EXPECT_EQ(wide.explanation,
              "The name “" + wideName + "” is longer than the disk allows (255 characters at most).");
}

// The item an incomplete replacement kept aside on the local disks is explained as kept, never as a
// server's leftover to delete; the server's leftover folder keeps its own text, and so do the items an
// upload cut short left on a server.
TEST(ExplainerWriter, AKeptReplacedItemIsExplainedAsKept)
{
    const auto code = static_cast<std::int64_t>(sorvel::SorvelIssueCode::temporaryFolderLeftover);
    auto local = ErrorExplainer::quickExplanation(
        makeIssue({.domain = IssueDomain::sorvel,
                   .code = code,
                   .stage = Stage::replaceExisting,
                   .source = "/home/ann/.sorvel-replace-0F2B9C4E-1D2A-4E6B-9A3C-5B7D8E9F0A1B",
                   .destination = "/home/ann/Photos"}),
        ExplainPresentation::listed());
    EXPECT_EQ(local.title, "Replaced item kept");
    EXPECT_NE(local.explanation.find("“Photos”"), std::string::npos);
    EXPECT_NE(local.explanation.find("“.sorvel-replace-0F2B9C4E-1D2A-4E6B-9A3C-5B7D8E9F0A1B”"), std::string::npos);
    for (const auto& action : local.actions) {
        EXPECT_NE(action.kind, IssueAction::Kind::deletePermanently);
    }
    auto server = ErrorExplainer::quickExplanation(makeIssue({.domain = IssueDomain::sorvel,
                                                              .code = code,
                                                              .stage = Stage::remote,
                                                              .source = "/srv/data/.sorvel-tmp-1",
                                                              .destination = "/srv/data",
                                                              .sourceIsRemote = true,
                                                              .destinationIsRemote = true}),
                                                   ExplainPresentation::listed());
    EXPECT_EQ(server.title, "Temporary folder left on the server");

    // What an upload cut short left on a server: a parked old item is never offered for deletion, an
    // unfinished copy is.
    struct Left {
        Stage stage;
        const char* kept;
        const char* title;
        bool deletable;
    };
    for (const auto& left : {Left{Stage::replaceExisting, ".sorvel-old-0f2b9c4e-1d2a-4e6b-9a3c-5b7d8e9f0a1b",
                                  "Replaced item kept on the server", false},
                             Left{Stage::writeDestination, ".sorvel-tmp-0f2b9c4e-1d2a-4e6b-9a3c-5b7d8e9f0a1b",
                                  "Unfinished item left on the server", true}}) {
        auto explained = ErrorExplainer::quickExplanation(
            makeIssue({.domain = IssueDomain::sorvel,
                       .code = code,
                       .stage = left.stage,
                       .source = std::string("/srv/data/") + left.kept,
                       .destination = "/srv/data/Photos",
                       .sourceIsRemote = true,
                       .destinationIsRemote = true}),
            ExplainPresentation::listed());
        EXPECT_EQ(explained.title, left.title);
        EXPECT_NE(explained.explanation.find("“Photos”"), std::string::npos) << explained.explanation;
        EXPECT_NE(explained.explanation.find(std::string("“") + left.kept + "”"), std::string::npos);
        const bool deletable = std::any_of(explained.actions.begin(), explained.actions.end(), [](const auto& action) {
            return action.kind == IssueAction::Kind::deletePermanently;
        });
        EXPECT_EQ(deletable, left.deletable) << left.title;
    }

    // A replacement that stopped before the new item took the place, whose old item could not go back:
    // said so, on the disks and on a server, never as a replacement that was not whole.
    for (const bool remote : {false, true}) {
        auto explained = ErrorExplainer::quickExplanation(
            makeIssue({.domain = IssueDomain::sorvel,
                       .code = code,
                       .stage = Stage::replaceExisting,
                       .source = "/srv/data/.sorvel-old-0f2b9c4e-1d2a-4e6b-9a3c-5b7d8e9f0a1b",
                       .destination = "/srv/data/Photos",
                       .sourceIsRemote = remote,
                       .destinationIsRemote = remote,
                       .facts = {{sorvel::IssueFact::notPutBack, "true"}}}),
            ExplainPresentation::listed());
        EXPECT_EQ(explained.title, remote ? "Replaced item kept on the server" : "Replaced item kept");
        EXPECT_NE(
            explained.explanation.find("The replacement of “Photos” stopped, and the item that stood there "
                                       "could not be put back"),
            std::string::npos)
            << explained.explanation;
        EXPECT_EQ(explained.explanation.find("replaced whole"), std::string::npos) << explained.explanation;
    }
    // What a server that stopped answering may still write on a share: named as such. Nothing of it was
    // acknowledged, so only under a working name of Sorvel's is it known to be the copy's and offered for
    // deletion; at a name the user sees it is only shown, since another item may stand there.
    for (const auto& [path, ownName] : std::vector<std::pair<std::string, bool>>{
             {"/mnt/share/Photos/a.txt", false},
             {"/mnt/share/.sorvel-part-0F2B9C4E-1D2A-4E6B-9A3C-5B7D8E9F0A1B/Photos/a.txt", true}}) {
        SCOPED_TRACE(path);
        auto late = ErrorExplainer::quickExplanation(
            sorvel::core::LateWrites::issue(path, std::chrono::seconds(42)), ExplainPresentation::listed());
        EXPECT_EQ(late.title, "Item may still appear on the share");
        EXPECT_NE(late.explanation.find(
                      "“a.txt” may still appear on the share: the server did not answer for 42 s"),
                  std::string::npos)
            << late.explanation;
        auto offers = [&](IssueAction::Kind kind) {
            return std::any_of(late.actions.begin(), late.actions.end(),
                               [&](const auto& action) { return action.kind == kind; });
        };
        EXPECT_EQ(offers(IssueAction::Kind::deletePermanently), ownName);
        if (!ownName) {
            EXPECT_TRUE(offers(IssueAction::Kind::reveal));
        }
    }
    // An SFTP server's item whose creation it did not answer: said to be on the server, and no remedy
    // acts on it, under a working name or not (a local Show cannot find it, and nothing tells it from an
    // item put there since).
    for (const std::string path :
         {"/srv/Photos/a.txt", "/srv/.sorvel-tmp-0f2b9c4e-1d2a-4e6b-9a3c-5b7d8e9f0a1b/Photos/a.txt"}) {
        SCOPED_TRACE(path);
        auto late = ErrorExplainer::quickExplanation(
            sorvel::core::LateWrites::issue(path, std::chrono::seconds(42), true),
            ExplainPresentation::listed());
        EXPECT_EQ(late.title, "Item may still appear on the server");
        EXPECT_NE(late.explanation.find(
                      "“a.txt” may still appear on the server: the server did not answer for 42 s"),
                  std::string::npos)
            << late.explanation;
        EXPECT_EQ(late.explanation.find("share"), std::string::npos) << late.explanation;
        EXPECT_TRUE(late.actions.empty());
    }
}

// A connection the server cannot serve, from the errors the SSH and SFTP libraries throw: the offers
// beside "No algorithm in common" and the standard error of an SFTP service that ended at once reach the
// explanation and the technical line, cleaned; without them the texts stay as they were.
TEST(ExplainerWriter, ConnectionsTheServerCannotServeSayWhatItOffersAndSays)
{
    using sorvel::sftp::SFTPError;
    using sorvel::ssh::SSHError;
    struct Case {
        std::string name;
        std::exception_ptr error;
        std::string problem;
        std::string title;
        std::string explanation;
        std::vector<std::string> technical; // each in the technical line
    };
    const std::string incompatible =
        "The server “Atlas” and Sorvel have no encryption method in common: the server is probably very old "
        "or restricted.";
    const std::string noService =
        "The server “Atlas” offers no usable SFTP service: its SFTP server stopped before it answered.";
    const std::vector<Case> cases{
        {"key exchange",
         std::make_exception_ptr(SSHError::noCommonAlgorithm(
             "key exchange", {{"curve25519-sha256", "ecdh-sha2-nistp256"}, {"diffie-hellman-group14-sha256"}})),
         "noCommonAlgorithm", "Incompatible server",
         incompatible + " For the key exchange, the server offers diffie-hellman-group14-sha256; Sorvel offers "
                        "curve25519-sha256, ecdh-sha2-nistp256.",
         {"SSH 5 (noCommonAlgorithm)", "server offers: diffie-hellman-group14-sha256",
          "client offers: curve25519-sha256, ecdh-sha2-nistp256"}},
        {"cipher, a hostile name",
         std::make_exception_ptr(
             SSHError::noCommonAlgorithm("cipher", {{"aes128-ctr"}, {"chacha20\u202E\u0007", "x"}})),
         "noCommonAlgorithm", "Incompatible server",
         incompatible + " For encryption, the server offers chacha20\uFFFD\uFFFD, x; Sorvel offers aes128-ctr.",
         {"server offers: chacha20\uFFFD\uFFFD, x"}},
        {"MAC, nothing offered",
         std::make_exception_ptr(SSHError::noCommonAlgorithm("MAC", {{"hmac-sha2-256"}, {}})),
         "noCommonAlgorithm", "Incompatible server",
         incompatible + " For message authentication (MAC), the server offers nothing; Sorvel offers hmac-sha2-256.",
         {}},
        {"no offers", std::make_exception_ptr(SSHError::noCommonAlgorithm("host key")), "noCommonAlgorithm",
         "Incompatible server", incompatible, {}},
        {"SFTP service that said why",
         std::make_exception_ptr(SFTPError::serviceEnded("bash: line 1: /usr/lib/sftp-server: Permission denied\n", 126)),
         "sessionRefused", "File access not offered",
         noService + " The server says: “bash: line 1: /usr/lib/sftp-server: Permission denied”.",
         {"SFTP 7", "exit 126", "stderr: bash: line 1: /usr/lib/sftp-server: Permission denied"}},
        {"SFTP service that said nothing", std::make_exception_ptr(SFTPError::serviceEnded("", std::nullopt)),
         "sessionRefused", "File access not offered", noService, {}},
        {"SFTP session lost later", std::make_exception_ptr(SFTPError::connectionLost("channel closed by peer")),
         "connectionLost", "Connection to the server lost", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto issue = sorvel::TransferIssue::from(c.error, Stage::remote, "/", std::nullopt, true);
        issue.operation = Operation::connect;
        issue.facts["serverName"] = "Atlas";
        auto shown = ErrorExplainer::quickExplanation(issue, ExplainPresentation::listed());
        EXPECT_EQ(shown.problem, c.problem);
        EXPECT_EQ(shown.title, c.title);
        if (!c.explanation.empty()) {
            EXPECT_EQ(shown.explanation, c.explanation);
        }
        for (const auto& part : c.technical) {
            EXPECT_NE(shown.technical.find(part), std::string::npos) << shown.technical;
        }
        EXPECT_EQ(shown.technical.find("\u202E"), std::string::npos);
    }
}
