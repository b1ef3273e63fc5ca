// Retry planning over the tables of its rules: which issues a retry answers, how copies and moves are
// grouped per folder with their names and flags, when the whole operation is redone, and what a
// deletion or a move to the Trash does again.
#include <gtest/gtest.h>

#include "SorvelCore/Engine/FileOperationEngine.h"

using namespace sorvel;
using namespace sorvel::core;

namespace {

using Stage = TransferIssue::Stage;

FileLocation L(const std::string& path)
{
    return FileLocation::local(path);
}

// The defaults describe an ordinary failed copy: EIO while writing the destination, with no
// destination path recorded. Tests override just the part that their rule looks at.
TransferIssue issue(const std::string& source, std::optional<std::string> destination = std::nullopt,
                    Stage stage = Stage::writeDestination, int errnoValue = EIO)
{
    return TransferIssue::posix(errnoValue, stage, source, std::move(destination));
}

// Domain and code are overwritten after the issue is built, and they mark the lost connection. The
// paths stay in the issue but pick no item: the redo test below expects no /src/a in its plan.
TransferIssue connectionLoss()
{
    auto lost = issue("/src/a", "/dst/a", Stage::remote);
    lost.domain = IssueDomain::sorvel;
    lost.code = static_cast<std::int64_t>(SorvelIssueCode::serverNotConnected);
    return lost;
}

FileItem item(const std::string& path, FileKind kind = FileKind::regular)
{
    FileItem::Init init;
    init.location = L(path);
    init.kind = kind;
    return FileItem(std::move(init));
}

// With completed left true, sources that never arrived are not added on their own, so the issues
// decide the plan. Passing false stands for an interrupted run.
RetryOrigin copyOrigin(std::vector<FileItem> sources = {}, bool completed = true)
{
    RetryOrigin origin;
    origin.kind = RetryOrigin::Kind::copy;
    origin.sources = std::move(sources);
    origin.destination = L("/dst");
    origin.completed = completed;
    return origin;
}

// Takes positions in the issue list and returns their ids in the order of the positions, so a
// comparison with a plan's id list checks the order too.
std::vector<QUuid> ids(const std::vector<TransferIssue>& issues, std::vector<std::size_t> which)
{
    std::vector<QUuid> out;
    for (auto i : which) {
        out.push_back(issues[i].id());
    }
    return out;
}

TEST(EngineRetryPlanning, InnerIssuesAreAnsweredByTheirOuterItem)
{
    struct Case {
        std::vector<std::string> sources;
        // Sources that get an item of their own, in planning order.
        std::vector<std::string> planned;
        // Counts answered issues, not planned items: an issue on /a/b is answered by retrying /a,
        // which gives one planned source but two retried issues.
        std::size_t retriedCount;
    };
    // Containment goes by whole path components: /ab begins with the text of /a but is not inside
    // it, so both are planned. The root contains everything, and a repeated path is planned once.
    for (const auto& c : std::vector<Case>{
             {{"/a/b", "/a"}, {"/a"}, 2},
             {{"/a", "/ab"}, {"/a", "/ab"}, 2},
             {{"/", "/x/y", "/z"}, {"/"}, 3},
             {{"/a", "/a"}, {"/a"}, 2},
         }) {
        SCOPED_TRACE(c.sources.front() + " …");
        std::vector<TransferIssue> issues;
        for (const auto& source : c.sources) {
            // No destination is given, so the folder expected below, /dst, has to come from the
            // origin.
            issues.push_back(issue(source));
        }
        auto plan = FileOperationEngine::planRetry(copyOrigin(), issues);
        EXPECT_EQ(plan.retried.size(), c.retriedCount);
        EXPECT_TRUE(plan.notRetried.empty());
        ASSERT_EQ(plan.transfers.size(), 1u);
        std::vector<FileLocation> expected;
        for (const auto& path : c.planned) {
            expected.push_back(L(path));
        }
        EXPECT_EQ(plan.transfers[0].sources, expected);
        EXPECT_EQ(plan.transfers[0].destination, L("/dst"));
    }
}

TEST(EngineRetryPlanning, StagesDecideWhatTheRetryDoes)
{
    // The positions matter to the checks below: 0 has only lost attributes, 1 has arrived but its
    // original stayed, 2 failed while replacing, 3 arrived under another name, 4 kept its name,
    // and 5 has the destination "/", which yields no folder and name to copy into.
    std::vector<TransferIssue> issues{issue("/src/attrs", "/dst/attrs", Stage::setAttributes),
                                      issue("/src/kept", "/dst/kept", Stage::removeSource),
                                      issue("/src/old", "/dst/old", Stage::replaceExisting),
                                      issue("/src/a/b/file", "/dst/a/b/file 2"),
                                      issue("/src/a/b/other", "/dst/a/b/other"),
                                      issue("/src/top", "/")};
    // The origin has no sources and counts as completed, so whatever the plan holds comes from the
    // six issues.
    auto origin = copyOrigin();
    origin.kind = RetryOrigin::Kind::move;
    auto plan = FileOperationEngine::planRetry(origin, issues);

    EXPECT_EQ(plan.notRetried, ids(issues, {0}));
    EXPECT_EQ(plan.originalsToDelete, std::vector<FileLocation>{L("/src/kept")});
    ASSERT_EQ(plan.transfers.size(), 2u);
    // Folders in the order first met; sorting by path length puts the shorter source paths first.
    const auto& top = plan.transfers[0];
    EXPECT_EQ(top.kind, FileOperationKind::move);
    EXPECT_EQ(top.destination, L("/dst"));
    // The destination of /src/top is "/", so it falls back to the origin's /dst and joins /src/old
    // there. Both paths have eight characters, and the tie keeps the order of the issues.
    EXPECT_EQ(top.sources, (std::vector<FileLocation>{L("/src/old"), L("/src/top")}));
    EXPECT_EQ(top.replacing, std::unordered_set<FileLocation>{L("/src/old")});
    const auto& deep = plan.transfers[1];
    EXPECT_EQ(deep.destination, L("/dst/a/b"));
    EXPECT_EQ(deep.sources, (std::vector<FileLocation>{L("/src/a/b/file"), L("/src/a/b/other")}));
    // A name is stored just where it differs from the source's own: file becomes "file 2", while
    // other keeps its name and has no entry.
    EXPECT_EQ(deep.names, (std::unordered_map<FileLocation, std::string>{{L("/src/a/b/file"), "file 2"}}));
    // Five is one original to delete plus two transfers of two sources each. The attribute issue
    // is left out of the count.
    EXPECT_EQ(plan.itemCount(), 5u);
    EXPECT_FALSE(plan.isEmpty());

    // An attribute issue alone gives a plan with no work, yet its id is still listed as not
    // retried, so it does not vanish from the answer.
    auto onlyAttributes = FileOperationEngine::planRetry(copyOrigin(), {issues[0]});
    EXPECT_TRUE(onlyAttributes.isEmpty());
    EXPECT_EQ(onlyAttributes.notRetried.size(), 1u);
}

// An original kept because it changed while it was copied cannot be removed again: its copy holds the
// earlier state. It is moved again over that copy, and the folders of the first run's item that this
// empties go with it.
TEST(EngineRetryPlanning, AChangedOriginalIsMovedAgainOverItsCopy)
{
    // Stage and shape match the plain failed removal of /src/loose below. Domain and code alone
    // tell the two apart, and they turn a deletion into a second move.
    auto changed = issue("/src/photos/2024/a", "/dst/photos/2024/a", Stage::removeSource);
    changed.domain = IssueDomain::sorvel;
    changed.code = static_cast<std::int64_t>(SorvelIssueCode::originalChanged);
    auto origin = copyOrigin({item("/src/photos", FileKind::directory), item("/src/loose")});
    origin.kind = RetryOrigin::Kind::move;
    auto plan = FileOperationEngine::planRetry(origin, {changed, issue("/src/loose", "/dst/loose", Stage::removeSource)});

    EXPECT_EQ(plan.originalsToDelete, std::vector<FileLocation>{L("/src/loose")}) << "unchanged: removed again";
    ASSERT_EQ(plan.transfers.size(), 1u);
    const auto& again = plan.transfers[0];
    EXPECT_EQ(again.kind, FileOperationKind::move);
    EXPECT_EQ(again.destination, L("/dst/photos/2024"));
    EXPECT_EQ(again.sources, std::vector<FileLocation>{L("/src/photos/2024/a")});
    EXPECT_EQ(again.replacing, std::unordered_set<FileLocation>{L("/src/photos/2024/a")});
    // The key is the file moved again, the value the topmost folder that may go once it is empty.
    // That is the first run's own item /src/photos, so the climb passes 2024 and stops before
    // /src.
    EXPECT_EQ(again.emptiedUpTo,
              (std::unordered_map<FileLocation, FileLocation>{{L("/src/photos/2024/a"), L("/src/photos")}}));
    // One deletion (/src/loose) and one repeated move make two.
    EXPECT_EQ(plan.itemCount(), 2u);

    origin.kind = RetryOrigin::Kind::copy;
    EXPECT_TRUE(FileOperationEngine::planRetry(origin, {issue("/src/photos/x", "/dst/photos/x")})
                    .transfers[0]
                    .emptiedUpTo.empty())
        << "a copy empties nothing";
}

TEST(EngineRetryPlanning, TwoIssuesOfOneSourceAddOneItemWithTheFirstOnesNameAndFlags)
{
    // The issues disagree on purpose: the first says "f 2" and replace, the second says f and no
    // replace. Both ids count as retried, but the source appears once, as the first issue
    // describes it.
    std::vector<TransferIssue> issues{issue("/src/f", "/dst/f 2", Stage::replaceExisting),
                                      issue("/src/f", "/dst/f")};
    auto plan = FileOperationEngine::planRetry(copyOrigin(), issues);
    EXPECT_EQ(plan.retried, ids(issues, {0, 1}));
    ASSERT_EQ(plan.transfers.size(), 1u);
    EXPECT_EQ(plan.transfers[0].sources, std::vector<FileLocation>{L("/src/f")});
    EXPECT_EQ(plan.transfers[0].names.at(L("/src/f")), "f 2");
    EXPECT_TRUE(plan.transfers[0].replacing.contains(L("/src/f")));
}

TEST(EngineRetryPlanning, RedoingTheWholeOperationSkipsWhatArrivedAndMergesArrivedFolders)
{
    // One source for each state: an arrived file is dropped, an arrived folder is merged into, a
    // missing item is planned, a skipped one stays skipped, and the last one arrived under another
    // name.
    auto sources = std::vector<FileItem>{item("/src/file"), item("/src/folder", FileKind::directory),
                                         item("/src/new"), item("/src/skipped"), item("/src/renamed")};
    struct Case {
        std::string name;
        bool completed;
        std::vector<TransferIssue> issues;
        std::vector<FileLocation> planned;
    };
    // An issue on /src/new itself plans that source first, ahead of the missing ones. An issue
    // inside it gives way to the top-level source, which then keeps its place in the source order,
    // after the folder.
    for (const auto& c : std::vector<Case>{
             {"connection lost", true, {connectionLoss()}, {L("/src/folder"), L("/src/new")}},
             {"interrupted", false, {}, {L("/src/folder"), L("/src/new")}},
             {"issue inside a top-level source",
              false,
              {issue("/src/new/inner", "/dst/new/inner")},
              {L("/src/folder"), L("/src/new")}},
             {"issue of a top-level source itself",
              false,
              {issue("/src/new", "/dst/new copy")},
              {L("/src/new"), L("/src/folder")}},
             {"completed without issues", true, {}, {}},
         }) {
        SCOPED_TRACE(c.name);
        auto origin = copyOrigin(sources, c.completed);
        origin.created = {L("/dst/file"), L("/dst/folder"), L("/dst/other name")};
        origin.skipped = {L("/src/skipped")};
        // Without this entry the planner would look for /dst/renamed, not find it among the
        // created items, and plan the source a second time.
        origin.destinationNames = {{L("/src/renamed"), "other name"}};
        auto plan = FileOperationEngine::planRetry(origin, c.issues);
        // An empty plan has no transfers to index, so this case ends here.
        if (c.planned.empty()) {
            EXPECT_TRUE(plan.isEmpty());
            continue;
        }
        ASSERT_EQ(plan.transfers.size(), 1u);
        EXPECT_EQ(plan.transfers[0].sources, c.planned);
        EXPECT_EQ(plan.transfers[0].merging, std::unordered_set<FileLocation>{L("/src/folder")});
        EXPECT_EQ(plan.retried.size(), c.issues.size());
    }
}

TEST(EngineRetryPlanning, DeletionsAndTrashingsAreRedoneWithVolumesWithoutTrashApart)
{
    auto sources = std::vector<FileItem>{item("/a"), item("/b"), item("/c")};
    // The code separates the two: ENOTSUP puts /b among the items whose volume has no Trash, while
    // the default EIO lets /a/inner be trashed again.
    std::vector<TransferIssue> issues{issue("/b", std::nullopt, Stage::trash, ENOTSUP),
                                      issue("/a/inner", std::nullopt, Stage::trash)};
    RetryOrigin origin;
    origin.kind = RetryOrigin::Kind::trash;
    origin.sources = sources;
    auto trash = FileOperationEngine::planRetry(origin, issues);
    EXPECT_EQ(trash.noTrash, std::vector<FileLocation>{L("/b")});
    EXPECT_EQ(trash.toTrash, std::vector<FileLocation>{L("/a/inner")});
    EXPECT_TRUE(trash.transfers.empty());

    // The same issues are now read for a deletion. ENOTSUP no longer sets /b apart, and the
    // interrupted run adds /c, which no issue mentions.
    origin.kind = RetryOrigin::Kind::delete_;
    origin.completed = false;
    auto deletion = FileOperationEngine::planRetry(origin, issues);
    EXPECT_TRUE(deletion.noTrash.empty());
    // The issue inside /a gives way to /a itself; the missing top-level items follow in their order.
    EXPECT_EQ(deletion.toDelete, (std::vector<FileLocation>{L("/b"), L("/a"), L("/c")}));
    EXPECT_EQ(deletion.retried, ids(issues, {0, 1}));
}

TEST(EngineRetryPlanning, RemoteIssuePathsResolveOnTheOperationsServers)
{
    auto server = QUuid::createUuid();
    RetryOrigin origin = copyOrigin({item("/src/x")});
    // An issue holds bare path text and a flag for remoteness but no server, so the id has to be
    // found in the origin's locations.
    origin.sources[0].location = FileLocation::remote(server, "/src/x");
    auto remote = issue("/src/x/y", "/dst/x/y");
    remote.sourceIsRemote = true;
    auto plan = FileOperationEngine::planRetry(origin, {remote});
    ASSERT_EQ(plan.transfers.size(), 1u);
    EXPECT_EQ(plan.transfers[0].sources, std::vector<FileLocation>{FileLocation::remote(server, "/src/x/y")});
    EXPECT_EQ(plan.transfers[0].destination, L("/dst/x"));

    // A remote destination path with no server in the operation is not redone from here.
    auto stray = issue("/src/x/z", "/dst/x/z");
    // The server known from the source does not stand in for the destination's, as the origin's
    // destination is local. The issue is returned as not retried instead of being written to a
    // guessed place.
    stray.destinationIsRemote = true;
    auto refused = FileOperationEngine::planRetry(origin, {stray});
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(refused.notRetried, std::vector<QUuid>{stray.id()});
}

} // namespace
