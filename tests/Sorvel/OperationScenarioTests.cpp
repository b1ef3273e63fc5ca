// Whole operations with the real engine on temporary trees, run as the copy and move commands run
// them: a record with its context and coalesced progress, the engine on the record's task, the ending
// back on the main thread, the inverse on the window's undo chain. The tree's digest is the oracle.
#include <atomic>

#include <gtest/gtest.h>

#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationTask.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using core::FileOperationKind;
using State = OperationRecord::State;

namespace {

// Runs a copy or move through the real engine on a scratch tree and then reverts it, comparing
// digests of the whole tree before and after. A test fills the tree, takes its digest and calls
// start(), which launches the engine on a task and comes back while it runs. The outcome is
// handled in a second callback that closes the record, fills its retry origin and puts the inverse
// on the chain. Tests must therefore pump events, through ended() or runStep(), before they look
// at the record, the chain or the files. A second test swaps in a provider that stops the engine
// at a chosen move, so that a cancellation lands at a known point.
class OperationScenarioTest : public OperationsTest {
protected:
    FileLocation at(const std::string& name) { return FileLocation::local(tree / name); }
    FileItem item(const std::string& name) { return core::LocalFileProvider::shared().stat(at(name)); }

    // Starts a copy or move as its command does.
    OperationRecord* start(FileOperationKind kind, std::vector<FileItem> items,
                           const FileLocation& destination)
    {
        const bool move = kind == FileOperationKind::move;
        auto* record = new OperationRecord(OperationCenter::transferTitle(kind, items, destination),
                                           move ? OperationRecord::Kind::move : OperationRecord::Kind::copy);
        // The record is in the centre before its context, progress handler and task are made, so
        // all three belong to a record the centre already holds.
        center.insert(record);
        core::RetryOrigin origin;
        origin.kind = move ? core::RetryOrigin::Kind::move : core::RetryOrigin::Kind::copy;
        origin.sources = items;
        origin.destination = destination;
        // The origin is stored before the task starts, still without results. The outcome handler
        // adds the created and skipped items later.
        record->setRetryOrigin(origin);
        auto token = SorvelLogger::shared().begin(move ? "move" : "copy", "fileops");
        auto context = center.transferContext(*record);
        auto progress = center.progressHandler(*record);
        // The engine is picked up at this moment and captured by value in the task, so a test that
        // wants its own engine must install it before calling start().
        auto engine = operationServices().engine;
        const core::OperationRequest request{kind, items, destination, {}};
        const QString undoName = move ? "Move" : "Copy";
        record->setProgressPhase(TransferPhase::planning);
        record->setTask(OperationTask::start<core::OperationResult>(
            record,
            [engine, request, context, progress] {
                // Planning and execution both happen inside the task, so an error thrown by either
                // one arrives as the outcome's error.
                return engine->execute(engine->plan(request), {}, context, progress);
            },
            [this, record, token, request, undoName,
             destination](Outcome<core::OperationResult> outcome) {
                if (outcome.error()) {
                    // Failure and cancellation both come through here. The chain is handed over as
                    // well, so an operation that stopped halfway can still leave an undo for the
                    // items it finished.
                    center.finish(*record, outcome.error(), *token, undoName + " failed",
                                  request.sources.front().location.path(), TransferIssue::Operation::move,
                                  undoName, &chain, [request](const std::exception_ptr& error) {
                                      return core::FileOperationEngine::failureIssue(error, request);
                                  });
                    center.notifyChanged({destination}, {});
                    return;
                }
                const auto& result = outcome.value();
                for (const auto& issue : result.issues) {
                    // Issues can accompany a successful result. They are added before succeed(),
                    // while the record has not yet been closed.
                    record->add(issue);
                }
                record->changeRetryOrigin([&](core::RetryOrigin& o) {
                    o.created = result.createdLocations;
                    o.skipped = result.skipped;
                });
                center.succeed(*record, "done", result.notes);
                token->succeed();
                // A result may carry no undo. The chain then stays as it was.
                if (result.undo) {
                    center.registerUndo(*result.undo, undoName, &chain);
                }
                center.notifyChanged({destination},
                                     {result.createdLocations.begin(), result.createdLocations.end()});
            }));
        return record;
    }

    // The state changes only in the outcome handler, so a loop that merely slept would never see
    // the end. Events have to run meanwhile.
    bool ended(OperationRecord* record)
    {
        return runEventsUntil([&] { return record->state() != State::running; });
    }
    // Runs events until the step has ended. A failed ASSERT here leaves only this helper, not the
    // calling test, which goes on to its digest check and reports that too.
    void runStep(std::shared_ptr<UndoStep> step)
    {
        ASSERT_TRUE(step);
        ASSERT_TRUE(runEventsUntil([&] { return step->isFinished(); }));
        EXPECT_TRUE(step->value()) << "each reversal yields its inverse";
    }

    // Members are destroyed in reverse order, so the chain and the centre go before the tree whose
    // files they refer to.
    ScratchDir tree;
    OperationCenter center;
    UndoChain chain;
};

TEST_F(OperationScenarioTest, CopyUndoRedoUndoLeavesTheTreeOfEachStep)
{
    ::mkdir((tree / "src").c_str(), 0755);
    ::mkdir((tree / "src/docs").c_str(), 0750);
    ::mkdir((tree / "src/docs/deep").c_str(), 0755);
    ::mkdir((tree / "dst").c_str(), 0755);
    ::mkdir((tree / "dst/existing").c_str(), 0755);
    writeFile(tree / "src/docs/a.txt", "alpha");
    writeFile(tree / "src/docs/deep/b.bin", std::string(50000, 'b'), 0600);
    writeFile(tree / "src/c.txt", "c");
    // Taken after the last file is written, because this digest is what each undo must bring back.
    const auto before = treeHash(tree.path());

    LogRecorder log;
    std::vector<std::vector<FileLocation>> announced;
    QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted, &center,
                     [&](const QString&, const QVariant& object, const QVariantMap& info) {
                         // Other notifications come through the same signal. They give no change
                         // here and are passed over.
                         if (auto change = DirectoriesChange::from(object, info)) {
                             announced.push_back(change->folders);
                         }
                     });
    // One folder with nested content and one single file, so the undo has to remove a whole
    // subtree as well as a plain file.
    auto* record = start(FileOperationKind::copy, {item("src/docs"), item("src/c.txt")}, at("dst"));
    ASSERT_TRUE(ended(record));
    ASSERT_EQ(record->state(), State::succeeded);
    EXPECT_EQ(record->progress().phase, TransferPhase::done);
    EXPECT_EQ(chain.undoMenuTitle(), "Undo Copy");
    const auto afterCopy = treeHash(tree.path());
    // Without this check a copy that did nothing would pass, since undoing nothing also gives the
    // digest from before.
    ASSERT_NE(afterCopy, before);

    runStep(chain.undo());
    EXPECT_EQ(treeHash(tree.path()), before);
    // The last announcement names dst twice: two items were copied into it.
    EXPECT_EQ(announced.back(), (std::vector<FileLocation>{at("dst"), at("dst")}))
        << "the undone copy's folders";
    runStep(chain.redo());
    EXPECT_EQ(treeHash(tree.path()), afterCopy);
    runStep(chain.undo());
    EXPECT_EQ(treeHash(tree.path()), before);

    // Redo, then Undo at once while the redo still runs: the undo waits for it and reverts its result.
    auto redo = chain.redo();
    // No events run between the two calls, so the undo is asked for before the redo's end could be
    // handled.
    auto undo = chain.undo();
    // Only the undo is waited for. That the redo has finished too, as checked next, shows that the
    // undo did not overtake it.
    runStep(undo);
    EXPECT_TRUE(redo->isFinished());
    EXPECT_EQ(treeHash(tree.path()), before);

    std::vector<std::string> ends;
    for (const auto& e : log.events()) {
        // Each step also logs that it started. Those events are left out, so the list holds one
        // entry per finished step, in the order they ended.
        if ((e.action == "undo" || e.action == "redo") && e.outcome && *e.outcome != "started") {
            EXPECT_EQ(e.params->at("action"), "Copy");
            ends.push_back(*e.action + " " + *e.outcome);
        }
    }
    EXPECT_EQ(ends, (std::vector<std::string>{"undo succeeded", "redo succeeded", "undo succeeded",
                                              "redo succeeded", "undo succeeded"}));
}

// The local provider, holding the operation at the start of its third move as a user's pause would,
// until the operation is cancelled.
class HoldingProvider : public FileProvider {
public:
    explicit HoldingProvider(int holdAtMove) : holdAt_(holdAtMove) {}

    // Set on the engine's thread and read by the test's thread while it pumps events, hence
    // atomic.
    std::atomic<bool> holding{false};
    std::shared_ptr<TransferControl> control;

    void move(const FileLocation& source, const FileLocation& destination) override
    {
        // Counts from 1: with holdAt_ 3, moves 1 and 2 pass and the third stops before it touches
        // a file. The comparison is for equality, so later moves are not held again.
        if (++moves_ == holdAt_) {
            control->pause();
            // Raised only after pause(), so a test that sees the flag knows that the operation is
            // already paused.
            holding = true;
            control->waitIfPaused(); // throws once the operation is cancelled
        }
        // Not reached for the held move once it is cancelled, because the wait throws. The source
        // stays where it was.
        local().move(source, destination);
    }
    // Everything except move goes straight to the shared local provider, so the engine sees the
    // usual identifier and capabilities and plans as it would for local files.
    std::string providerID() const override { return local().providerID(); }
    ProviderCapabilities capabilities() const override { return local().capabilities(); }
    std::vector<FileItem> list(const FileLocation& f, bool hidden) override
    {
        return local().list(f, hidden);
    }
    FileItem stat(const FileLocation& l) override { return local().stat(l); }
    bool exists(const FileLocation& l) noexcept override { return local().exists(l); }
    void createDirectory(const FileLocation& l) override { local().createDirectory(l); }
    void copy(const FileLocation& s, const FileLocation& d, const CopyProgress& p) override
    {
        local().copy(s, d, p);
    }
    void removeItem(const FileLocation& l) override { local().removeItem(l); }
    std::optional<FileLocation> moveToTrash(const FileLocation& l) override { return local().moveToTrash(l); }
    std::optional<SpaceInfo> spaceInfo(const FileLocation& l) override { return local().spaceInfo(l); }

private:
    static core::LocalFileProvider& local() { return core::LocalFileProvider::shared(); }
    std::atomic<int> moves_{0};
    int holdAt_;
};

TEST_F(OperationScenarioTest, AMoveCancelledAfterTwoOfFiveItemsKeepsThemAndIsUndone)
{
    ::mkdir((tree / "src").c_str(), 0755);
    ::mkdir((tree / "dst").c_str(), 0755);
    std::vector<FileItem> items;
    for (int i = 1; i <= 5; ++i) {
        writeFile(tree / ("src/f" + std::to_string(i)), std::string(1000 * i, 'x'));
        items.push_back(item("src/f" + std::to_string(i)));
    }
    const auto before = treeHash(tree.path());
    auto provider = std::make_shared<HoldingProvider>(3);
    // Must come before start(), which reads the engine from the services when it is called.
    operationServices().engine = std::make_shared<const core::FileOperationEngine>(
        [provider](const FileLocation& l) -> std::shared_ptr<FileProvider> {
            return l.isRemote() ? nullptr : provider;
        },
        [](const QUuid&) { return nullptr; });

    auto* record = start(FileOperationKind::move, items, at("dst"));
    provider->control = record->control();
    // Cancelling before the hold could stop the operation after fewer than two moves. Waiting for
    // the flag fixes the count at exactly two.
    ASSERT_TRUE(runEventsUntil([&] { return provider->holding.load(); }));
    record->cancel();
    ASSERT_TRUE(ended(record));

    EXPECT_EQ(record->state(), State::cancelled);
    EXPECT_FALSE(record->failure()) << "a cancellation is no failure";
    EXPECT_EQ(record->keptItems(), 2);
    ASSERT_TRUE(record->retryOrigin());
    // Only finished moves are listed. The third was held before its file moved, so f3 is absent
    // here and still in src.
    EXPECT_EQ(record->retryOrigin()->created, (std::vector<FileLocation>{at("dst/f1"), at("dst/f2")}));
    EXPECT_FALSE(record->retryOrigin()->completed);
    EXPECT_TRUE(exists(tree / "dst/f2"));
    EXPECT_TRUE(exists(tree / "src/f3"));
    EXPECT_EQ(window.finished, std::vector<OperationRecord*>{record});

    // The undo exists although the operation never succeeded. It covers the two finished moves, f1
    // and f2.
    ASSERT_EQ(chain.undoActionName(), "Move");
    runStep(chain.undo());
    EXPECT_EQ(treeHash(tree.path()), before) << "the two moved items are back";
}

} // namespace
