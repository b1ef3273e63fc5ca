// The engine's values and small rules: manifest totals and summary, undo records and their log texts,
// error identities, the run state's counts, the progress reporter's units, issue absorption and the
// issue of a failed operation.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "tests/SorvelCore/TestSupport/EngineTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testing;

namespace {

FileLocation local(const std::string& path) { return FileLocation::local(path); }

TEST(EngineModel, ManifestTotalsAndSummary)
{
    DataLossManifest manifest{{{local("/a"), DataLossKind::overwrittenFile(true), 1000000},
                               {local("/b"), DataLossKind::overwrittenFile(false), 500000},
                               {local("/c"), DataLossKind::replacedFolder(14), 1500000}}};
    EXPECT_EQ(manifest.totalItems(), 16);
    EXPECT_EQ(manifest.totalBytes(), 3000000);
    EXPECT_EQ(manifest.localizedSummary(),
              "2 files will be overwritten (including 1 newer), 1 folder replaced: 14 items lost \u2014 " +
                  Format::bytes(3000000));
    DataLossManifest folder{{{local("/e"), DataLossKind::replacedFolder(0), 0}}};
    EXPECT_EQ(folder.localizedSummary(), "1 folder replaced: 0 items lost \u2014 " + Format::bytes(0));
    EXPECT_EQ(DataLossManifest{}.localizedSummary(), "Nothing will be overwritten.");
}

TEST(EngineModel, UndoRecordsTellWhatTheyHoldAndHowTheyLog)
{
    auto composite = UndoRecord::composite({UndoRecord::copied({local("/x")}), UndoRecord::trashed({})});
    EXPECT_EQ(FileOperationEngine::describe(composite), "composite[copied(1),trashed(0)]");
    EXPECT_EQ(FileOperationEngine::describe(UndoRecord::renamed(local("/d/a.txt"), local("/d/b.txt"))),
              "renamed(a.txt\u2192b.txt)");
    EXPECT_EQ(composite.localizedActionName(), "Move to Trash");
    EXPECT_EQ(UndoRecord::composite({}).localizedActionName(), "Operation");
    EXPECT_TRUE(UndoRecord::composite({UndoRecord::copied({}), UndoRecord::trashed({})}).isEmpty());
    EXPECT_FALSE(UndoRecord::renamed(local("/a"), local("/b")).isEmpty());

    FileOperationEngine::Resolutions resolutions{{local("/s/b.txt"), ConflictResolution::skip},
                                                 {local("/s/a.txt"), ConflictResolution::replace}};
    EXPECT_EQ(FileOperationEngine::describe(resolutions), "a.txt=replace,b.txt=skip");

    auto json = nlohmann::json(MovePair{local("/a"), local("/b")});
    EXPECT_EQ(json.get<MovePair>(), (MovePair{local("/a"), local("/b")}));
    json.erase("to");
    EXPECT_THROW(json.get<MovePair>(), nlohmann::json::exception);
}

TEST(EngineModel, ErrorsCarryTheirIdentity)
{
    EXPECT_EQ(OperationError::noProvider("/p").issueIdentity(),
              ErrorIdentity::sorvel(SorvelIssueCode::noProvider, "No file provider is available for \u201c/p\u201d.", "/p"));
    EXPECT_EQ(OperationError::noTransfer("ID").issueIdentity().facts.at(IssueFact::serverID), "ID");
    EXPECT_EQ(OperationError::resolutionNotAllowed("f", ConflictResolution::keepBoth).errorDescription(),
              "The choice \u201cKeep Both\u201d is not possible for \u201cf\u201d.");
    for (auto error : {OperationError::destinationInsideSource("n"), OperationError::unresolvedConflict("n"),
                       OperationError::nothingToDo(), OperationError::noTransfer("s")}) {
        EXPECT_FALSE(error.path());
    }
}

TEST(EngineModel, CompletedCountsLeaveOutWhatProblemsAccountFor)
{
    auto problem = [](TransferIssue::Stage stage, int affected, std::optional<std::string> size) {
        TransferIssue issue;
        issue.stage = stage;
        issue.affectedItemCount = affected;
        if (size) {
            issue.facts[IssueFact::fileSize] = *size;
        }
        return issue;
    };
    struct Case {
        std::optional<std::int64_t> bytes;
        std::int64_t items;
        std::vector<TransferIssue> problems;
        std::int64_t expectedBytes, expectedItems;
    };
    using S = TransferIssue::Stage;
    for (const auto& c : std::vector<Case>{
             {1000, 3, {}, 1000, 3},
             {1000, 3, {problem(S::writeDestination, 0, "400")}, 600, 2},
             {1000, 3, {problem(S::setAttributes, 2, "400"), problem(S::removeSource, 1, "1")}, 1000, 3},
             {1000, 3, {problem(S::readSource, 1, "12ab")}, 1000, 2},
             {100, 1, {problem(S::readSource, 5, "+900")}, 0, 0},
             {std::nullopt, 1, {}, 0, 1},
         }) {
        ExecState state;
        state.addCompleted(c.bytes, c.items, c.problems);
        EXPECT_EQ(state.bytes, c.expectedBytes);
        EXPECT_EQ(state.items, c.expectedItems);
    }
    ExecState state;
    EXPECT_FALSE(state.undoRecord());
    state.copied.push_back(local("/c"));
    EXPECT_EQ(state.undoRecord(), UndoRecord::copied({local("/c")}));
}

TEST(EngineProgressReporter, UnitsSetWhatTheyAmountTo)
{
    std::vector<TransferProgress> seen;
    ProgressReporter reporter(1000, 10, TransferStrategyKind::local, nullptr,
                              [&](const TransferProgress& p) { seen.push_back(p); });
    auto unit = reporter.beginUnit();
    for (int i = 0; i < 5; ++i) {
        reporter.unitItem(unit, 3, std::nullopt);
    }
    EXPECT_EQ(reporter.snapshot().itemsDone, 3);
    reporter.unitBytes(unit, 100);
    reporter.unitBytes(unit, 40);
    EXPECT_EQ(reporter.snapshot().bytesDone, 40);
    reporter.unitBytes(unit, 500);
    reporter.endUnit(unit, 0, 0);
    EXPECT_EQ(reporter.snapshot().bytesDone, 0);
    EXPECT_EQ(reporter.snapshot().itemsDone, 0);

    auto second = reporter.beginUnit();
    reporter.unitBytes(second, 70);
    reporter.endUnit(second, std::nullopt, 1);
    EXPECT_EQ(reporter.snapshot().bytesDone, 70);
    EXPECT_EQ(reporter.snapshot().itemsDone, 1);

    seen.clear();
    reporter.setPhase(TransferPhase::transferring);
    reporter.finish();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().phase, TransferPhase::done);
    EXPECT_EQ(seen.back().bytesDone, 1000);
    EXPECT_EQ(seen.back().itemsDone, 10);
}

TEST(EngineProgressReporter, AServiceSnapshotIsScaledAndOffsetAndItsItemsNeverCountDown)
{
    ProgressReporter reporter(1000, 10, TransferStrategyKind::local, nullptr, {});
    auto first = reporter.beginUnit();
    reporter.endUnit(first, 100, 2);

    // The two legs of a relay: each service's bytes count half, the second leg after the first's half.
    auto relay = reporter.beginUnit();
    TransferProgress down;
    down.bytesDone = 400;
    down.itemsDone = 3;
    down.currentFile = "a.txt";
    reporter.unitTransfer(relay, down, 0.5, 0);
    EXPECT_EQ(reporter.snapshot().bytesDone, 300);
    EXPECT_EQ(reporter.snapshot().itemsDone, 5);
    EXPECT_EQ(reporter.snapshot().currentFile, "a.txt");

    TransferProgress up;
    up.bytesDone = 100;
    up.itemsDone = 1;
    up.strategy = TransferStrategyKind::parallel;
    reporter.unitTransfer(relay, up, 0.5, 200);
    EXPECT_EQ(reporter.snapshot().bytesDone, 350);
    EXPECT_EQ(reporter.snapshot().itemsDone, 5) << "the second leg starts its count again";
    EXPECT_EQ(reporter.snapshot().currentFile, "a.txt") << "a snapshot that names no file keeps the last one";
    EXPECT_EQ(reporter.snapshot().strategy, TransferStrategyKind::parallel);

    // Below the unit's start nothing is taken back from what earlier units did.
    reporter.unitTransfer(relay, TransferProgress{}, 1, -500);
    EXPECT_EQ(reporter.snapshot().bytesDone, 100);
    EXPECT_EQ(reporter.snapshot().itemsDone, 5);

    reporter.unitTransfer(relay, up, 1, 0);
    reporter.endUnit(relay, std::nullopt, 4);
    EXPECT_EQ(reporter.snapshot().bytesDone, 200);
    EXPECT_EQ(reporter.snapshot().itemsDone, 6);
}

TEST(EngineProgressReporter, FollowsThePauseGate)
{
    auto control = std::make_shared<TransferControl>();
    std::vector<TransferProgress> seen;
    ProgressReporter reporter(0, 0, std::nullopt, control, [&](const TransferProgress& p) { seen.push_back(p); });
    control->pause();
    reporter.setPhase(TransferPhase::transferring);
    EXPECT_TRUE(seen.back().isPaused);
    control->resume();
    reporter.setPhase(TransferPhase::transferring);
    EXPECT_FALSE(seen.back().isPaused);
    EXPECT_EQ(seen.back().bytesPerSecond, 0);
}

class EngineAbsorption : public ::testing::Test {
protected:
    std::exception_ptr errorAt(int code, const std::string& path)
    {
        return std::make_exception_ptr(SorvelError::system(ErrorIdentity::posix(code, path)));
    }
    std::shared_ptr<TransferContext> context(bool continueOnError, FatalDecision decision = FatalDecision::skip)
    {
        return TransferContext::make(
            std::make_shared<TransferControl>(), continueOnError,
            [this](const TransferIssue& issue) { reported.push_back(issue); },
            [this, decision](const TransferIssue&) {
                ++questions;
                return decision;
            });
    }

    TestEngine setup{TestFileProvider::local()};
    FileOperationEngine engine = setup.engine();
    std::vector<TransferIssue> reported;
    int questions = 0;
    FileLocation source = FileLocation::local("/src/folder");
    FileLocation destination = FileLocation::local("/dst/folder");
};

TEST_F(EngineAbsorption, ThrowsOnWithoutALenientContext)
{
    auto error = errorAt(EIO, "/dst/folder");
    try {
        engine.absorb(error, TransferIssue::Stage::writeDestination, source, destination, 1);
        FAIL();
    } catch (const SorvelError& thrown) {
        EXPECT_EQ(thrown.systemIdentity()->code, EIO);
    }
    auto strict = TransferContext::bind(context(false));
    EXPECT_THROW(engine.absorb(error, TransferIssue::Stage::writeDestination, source, destination, 1), SorvelError);
    EXPECT_TRUE(reported.empty());
}

TEST_F(EngineAbsorption, RestagesWritesThatFailedOnTheSource)
{
    auto bound = TransferContext::bind(context(true));
    EXPECT_FALSE(engine.absorb(errorAt(EIO, "/src/folder/file.txt"), TransferIssue::Stage::writeDestination, source,
                               destination, 2));
    EXPECT_FALSE(engine.absorb(errorAt(EIO, "/dst/folder"), TransferIssue::Stage::writeDestination, source,
                               destination, 1));
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].stage, TransferIssue::Stage::readSource);
    EXPECT_EQ(reported[0].affectedItemCount, 2);
    EXPECT_EQ(reported[1].stage, TransferIssue::Stage::writeDestination);
}

TEST_F(EngineAbsorption, FatalIssuesFollowTheUsersDecision)
{
    EngineTree tree;
    auto target = FileLocation::local(tree / "dst");
    tree.folder("dst");
    auto fatal = errorAt(ENOSPC, tree / "dst");
    ASSERT_TRUE(TransferIssue::isFatalPOSIX(ENOSPC));

    auto state = std::make_shared<ExecState>();
    {
        auto bound = TransferContext::bind(FileOperationEngine::innerContext(context(true, FatalDecision::retry),
                                                                             TransferIssue::Operation::move, state));
        EXPECT_TRUE(engine.absorb(fatal, TransferIssue::Stage::writeDestination, source, target, 1));
        EXPECT_EQ(state->reportedCount(), 0u);
    }
    {
        auto bound = TransferContext::bind(FileOperationEngine::innerContext(context(true, FatalDecision::skip),
                                                                             TransferIssue::Operation::move, state));
        EXPECT_FALSE(engine.absorb(fatal, TransferIssue::Stage::writeDestination, source, target, 1));
        ASSERT_EQ(state->reportedCount(), 1u);
        EXPECT_FALSE(state->reported[0].isFatal);
        EXPECT_EQ(state->reported[0].operation, TransferIssue::Operation::move);
    }
    {
        auto bound = TransferContext::bind(FileOperationEngine::innerContext(context(true, FatalDecision::abort),
                                                                             TransferIssue::Operation::move, state));
        try {
            engine.absorb(fatal, TransferIssue::Stage::writeDestination, source, target, 1);
            FAIL();
        } catch (const SorvelError& error) {
            EXPECT_EQ(error, SorvelError::cancelled());
        }
    }
    EXPECT_EQ(questions, 3);

    // An issue that names its operation keeps it on the way through.
    auto inner = FileOperationEngine::innerContext(context(true), TransferIssue::Operation::move, state);
    TransferIssue renamed;
    renamed.operation = TransferIssue::Operation::rename;
    inner->report(renamed);
    EXPECT_EQ(reported.back().operation, TransferIssue::Operation::rename);
}

TEST(EngineFailureIssue, PlacesTheFailureByItsPath)
{
    OperationRequest request;
    request.kind = FileOperationKind::move;
    FileItem first;
    first.location = FileLocation::local("/src/a");
    request.sources = {first};
    request.destinationDirectory = FileLocation::local("/dst");

    auto inside = FileOperationEngine::failureIssue(
        std::make_exception_ptr(SorvelError::system(ErrorIdentity::posix(EACCES, "/dst/x.txt"))), request);
    EXPECT_EQ(inside.stage, TransferIssue::Stage::scanDestination);
    EXPECT_EQ(inside.destinationPath, "/dst/x.txt");
    EXPECT_EQ(inside.operation, TransferIssue::Operation::move);

    auto server = FileOperationEngine::failureIssue(
        std::make_exception_ptr(SorvelError::system(ErrorIdentity{IssueDomain::sftp, 4, "Failure", std::nullopt, {}})),
        request);
    EXPECT_EQ(server.stage, TransferIssue::Stage::remote);
    EXPECT_EQ(server.affectedItemCount, 1);

    auto none = FileOperationEngine::failureIssue(std::make_exception_ptr(OperationError::nothingToDo()), {}, true);
    EXPECT_EQ(none.sourcePath, "");
    EXPECT_FALSE(none.sourceIsRemote);
    EXPECT_EQ(none.stage, TransferIssue::Stage::trash);
}

} // namespace
