// The copy and move command over real trees, as a pane starts it: the request reduced to its outermost
// items, the conflict and manifest questions, execution on the record's task, the ending, the undo
// step and the changed folders; and the record list's aggregate, clearing and cancelling.
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

#include <QLocale>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using core::FileOperationKind;
using State = OperationRecord::State;

namespace {

// The action's last end (succeeded, failed or cancelled).
std::optional<LogEvent> ending(LogRecorder& log, const std::string& action)
{
    // Each later match replaces the earlier one, so after several runs the newest end is returned;
    // it stays empty while the action has only logged its start.
    std::optional<LogEvent> found;
    for (const auto& e : log.withAction(action)) {
        if (e.outcome && *e.outcome != "started") {
            found = e;
        }
    }
    return found;
}

// The newest event with this message, or nothing when it was never logged; a check that reads its
// parameters therefore relies on the event being there.
std::optional<LogEvent> note(LogRecorder& log, const std::string& message)
{
    auto notes = log.withMessage(message);
    return notes.empty() ? std::nullopt : std::optional(notes.back());
}

// A tree of `files` files in folders of 100, with a link and an empty folder.
void makeTree(const std::string& root, int files)
{
    ::mkdir(root.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        // Files 0 to 99 go to d0, 100 to 199 to d1, so 10000 files make d0 to d99. The folder is
        // made at each multiple of 100, before its first file is written.
        const auto folder = root + "/d" + std::to_string(i / 100);
        if (i % 100 == 0) {
            ::mkdir(folder.c_str(), 0750);
        }
        // Sizes run from 0 to 600 bytes and letters from a to z: file 8 holds 100 times "i", while
        // file 0 and every seventh after it are empty.
        writeFile(folder + "/f" + std::to_string(i),
                  std::string(static_cast<std::size_t>(i % 7) * 100, 'a' + i % 26));
    }
    ::mkdir((root + "/empty").c_str(), 0700);
    ::symlink("d0/f1", (root + "/link").c_str());
}

int diffTrees(const std::string& a, const std::string& b)
{
    // Names and contents are compared, and links by their target text instead of what they point
    // to. Permission bits are not compared, so a differing folder mode goes unnoticed here.
    auto result = runTool({"diff", "-r", "--no-dereference", a, b});
    EXPECT_EQ(result.status, 0) << result.output.substr(0, 2000);
    return result.status;
}

class TransferCommandTest : public OperationsTest {
protected:
    FileLocation at(const std::string& name) { return FileLocation::local(tree / name); }
    FileItem item(const std::string& name) { return itemAt(tree / name); }

    // Starts the command and runs it to its completion.
    std::optional<bool> run(FileOperationKind kind, std::vector<FileItem> items,
                            const FileLocation& destination,
                            OperationCenter::TransferOrigin origin = OperationCenter::TransferOrigin::app)
    {
        // Empty means the callback has not run, which is different from having run with false.
        // After a timeout the empty value is returned and equals neither true nor false, so a
        // caller's comparison fails as well.
        std::optional<bool> completed;
        center.transfer(kind, std::move(items), destination, &sheetWindow, &chain, origin, {},
                        [&](bool ok) { completed = ok; });
        // Ten thousand files across devices on a machine loaded several times over take their time.
        EXPECT_TRUE(runEventsUntil([&] { return completed.has_value(); }, completionLimitMs))
            << "the command had not completed " << completionLimitMs / 1000 << " s after it started";
        return completed;
    }

    static constexpr int completionLimitMs = 180'000;
    // Members are destroyed in reverse order, so the center is gone before the folder its
    // operations work in is.
    ScratchDir tree;
    OperationCenter center;
    UndoChain chain;
    QObject sheetWindow;
};

// One large tree goes through copy, move and undo in turn, each step starting from the result of
// the one before. The source tree itself is never moved, so it can serve as the reference for
// every comparison.
TEST_F(TransferCommandTest, TenThousandFilesAreCopiedMovedAcrossDevicesAndTheMoveUndone)
{
    makeTree(tree / "src", 10000);
    ::mkdir((tree / "dst").c_str(), 0755);
    // A rename cannot cross file systems, so with the scratch tree on another device the move has
    // to take the path of copying and then removing.
    ScratchDir memory("/dev/shm");
    LogRecorder log;
    ChangeRecorder changes;

    ASSERT_EQ(run(FileOperationKind::copy, {item("src")}, at("dst")), true);
    // New records are put at the front of the list, so the front one belongs to the command just
    // run.
    auto* copy = center.records().front();
    EXPECT_EQ(copy->state(), State::succeeded);
    EXPECT_EQ(copy->title(), QString::fromUtf8("Copying \u201csrc\u201d to \u201cdst\u201d"));
    EXPECT_TRUE(copy->issues().empty());
    diffTrees(tree / "src", tree / "dst/src");
    auto started = log.withAction("copy").front();
    EXPECT_EQ(started.params->at("count"), "1");
    EXPECT_EQ(started.params->at("destination"), tree / "dst");
    EXPECT_EQ(started.params->at("origin"), "app");
    EXPECT_EQ(started.params->at("sources"), tree / "src");
    ASSERT_TRUE(ending(log, "copy"));
    EXPECT_EQ(ending(log, "copy")->outcome, "succeeded");
    EXPECT_EQ(chain.undoActionName(), "Copy");
    ASSERT_TRUE(changes.changes.back());
    // Only the destination is listed, since a copy leaves the source's folder as it was; the move
    // further down lists both.
    EXPECT_EQ(changes.changes.back()->folders, std::vector<FileLocation>{at("dst")});
    EXPECT_EQ(*changes.changes.back()->select, std::unordered_set<FileLocation>{at("dst/src")});
    EXPECT_EQ(window.started, std::vector<bool>{false});
    EXPECT_EQ(window.finished, std::vector<OperationRecord*>{copy});

    // From the disk to tmpfs: every item is copied, then its original removed.
    const auto shm = FileLocation::local(memory.path());
    // The earlier copy is moved, not the first tree, which leaves that one in place to compare
    // with.
    ASSERT_EQ(run(FileOperationKind::move, {item("dst/src")}, shm), true);
    EXPECT_EQ(center.records().front()->state(), State::succeeded);
    EXPECT_TRUE(center.records().front()->issues().empty());
    diffTrees(tree / "src", memory / "src");
    EXPECT_FALSE(exists(tree / "dst/src"));
    EXPECT_EQ(changes.changes.back()->folders, (std::vector<FileLocation>{shm, at("dst")}))
        << "the destination, then the folder the item left";

    ASSERT_EQ(chain.undoActionName(), "Move");
    // The undo goes on in the event loop after this call returns, so the trees may only be
    // compared once it reports that it has finished.
    auto undo = chain.undo();
    ASSERT_TRUE(runEventsUntil([&] { return undo->isFinished(); }, completionLimitMs))
        << "the move's undo had not finished " << completionLimitMs / 1000 << " s after it started";
    diffTrees(tree / "src", tree / "dst/src");
    EXPECT_FALSE(exists(memory / "src"));
}

TEST_F(TransferCommandTest,
       AMoveFromTmpfsLeavesExactlyTheOriginalsThatCannotBeRemovedAndTheRetryJudgesThemAgain)
{
    // The read-only folder below holds its files only for a user bound by permission bits; root
    // could remove them all the same. When the helper returns true, the rest is not run here.
    if (ranAsNobody()) {
        return;
    }
    ScratchDir memory("/dev/shm");
    makeTree(memory / "tree", 300);
    ::mkdir((memory / "tree/locked").c_str(), 0755);
    writeFile(memory / "tree/locked/keep.txt", "kept");
    writeFile(memory / "tree/locked/edit.txt", "draft");
    // The reference is taken before the move empties the source. The -a option keeps links as
    // links, which the later comparison needs.
    ASSERT_EQ(runTool({"cp", "-a", memory / "tree", tree / "reference"}).status, 0);
    ::chmod((memory / "tree/locked").c_str(), 0555);
    ::mkdir((tree / "dst").c_str(), 0755);

    // The command completes with true even though originals stay behind: everything was copied,
    // and the removals that failed are kept as issues on a record that succeeded.
    ASSERT_EQ(run(FileOperationKind::move, {itemAt(memory / "tree")}, at("dst")), true);
    auto* move = center.records().front();
    EXPECT_EQ(move->state(), State::succeeded);
    diffTrees(tree / "reference", tree / "dst/tree");
    // The two folders remain because they are not empty, while the d folders, the empty one and
    // the link are gone. The tool prints a folder before its entries and does not sort them, so
    // the expected text follows the directory order of tmpfs.
    auto left = runTool({"find", memory / "tree"});
    EXPECT_EQ(left.output, memory / "tree\n" + memory / "tree/locked\n" + memory / "tree/locked/edit.txt\n" +
                               memory / "tree/locked/keep.txt\n");
    // A set makes the check independent of the order in which the problems were reported. Only
    // those of the removal stage count, and the folder that stayed is not among them.
    std::set<std::string> told;
    for (const auto& e : move->issues()) {
        if (e.issue.stage == TransferIssue::Stage::removeSource) {
            told.insert(e.issue.sourcePath);
        }
    }
    EXPECT_EQ(told, (std::set<std::string>{memory / "tree/locked/keep.txt", memory / "tree/locked/edit.txt"}))
        << "each kept original is told as a removal problem";

    // Now they could go; but one was written meanwhile, with the same size, and must stay.
    ::chmod((memory / "tree/locked").c_str(), 0755);
    // Both texts have five bytes, so a comparison of sizes alone would miss the change; the next
    // call also sets the file's times to now.
    writeFile(memory / "tree/locked/edit.txt", "DRAFT");
    ::utimensat(AT_FDCWD, (memory / "tree/locked/edit.txt").c_str(), nullptr, 0);
    LogRecorder log;
    center.retryFailed(*move, &sheetWindow, &chain);
    // The retry gets a record of its own. The first condition is needed because the old record has
    // already ended: the second alone would be true at once, before the retry had begun.
    ASSERT_TRUE(runEventsUntil([&] {
        return center.records().front() != move && center.records().front()->state() != State::running;
    }));
    auto* removal = center.records().front();
    // Both files already have their copies in the destination, so the retry only has to delete
    // originals and does not transfer again.
    EXPECT_EQ(removal->kind(), OperationRecord::Kind::delete_);
    EXPECT_TRUE(questions.alerts.empty()) << "the originals of a move go without a question";
    // Two originals were retried, but only keep.txt was unchanged and went; edit.txt comes back as
    // the single issue below.
    EXPECT_EQ(removal->summary(), "1 item deleted");
    EXPECT_FALSE(exists(memory / "tree/locked/keep.txt"));
    EXPECT_EQ(readFile(memory / "tree/locked/edit.txt"), "DRAFT");
    ASSERT_EQ(removal->issues().size(), 1u);
    EXPECT_EQ(removal->issues()[0].issue.sourcePath, memory / "tree/locked/edit.txt");
    EXPECT_EQ(removal->issues()[0].issue.code, static_cast<std::int64_t>(SorvelIssueCode::originalChanged));
    EXPECT_EQ(log.withMessage("Original kept: it changed since it was copied").size(), 1u);

    // Retried in its turn, the changed original is never deleted plainly: it is moved again over its
    // earlier copy (in a folder the copy made read-only like its original), and goes by the same rule.
    ::chmod((tree / "dst/tree/locked").c_str(), 0755);
    ASSERT_TRUE(removal->retryPlan());
    // The destination still holds "draft", so deleting the original would lose "DRAFT". That is
    // why both deletion lists must be empty and the file must appear as a transfer.
    EXPECT_TRUE(removal->retryPlan()->originalsToDelete.empty());
    EXPECT_TRUE(removal->retryPlan()->toDelete.empty());
    ASSERT_EQ(removal->retryPlan()->transfers.size(), 1u);
    EXPECT_EQ(removal->retryPlan()->transfers[0].kind, FileOperationKind::move);
    center.retryFailed(*removal, &sheetWindow, &chain);
    ASSERT_TRUE(runEventsUntil([&] {
        return center.records().front() != removal && center.records().front()->state() != State::running;
    }));
    EXPECT_EQ(center.records().front()->state(), State::succeeded);
    EXPECT_EQ(readFile(tree / "dst/tree/locked/edit.txt"), "DRAFT");
    EXPECT_FALSE(exists(memory / "tree/locked/edit.txt"));
}

TEST_F(TransferCommandTest, ConflictsAndTheManifestAreSettledBeforeAnythingIsWritten)
{
    using Resolutions = OperationQuestions::Resolutions;
    struct Case {
        const char* name;
        std::optional<ConflictResolution> answer;
        // This only has an effect in the two replace cases, because the others never reach the
        // manifest question.
        bool acceptManifest;
        State state;
        bool manifestAsked;
        std::string content;
    };
    // The rows follow the order of the questions: the conflict comes first, and the manifest is
    // asked only if the answer is to replace, which loses the old file. Skipping writes nothing
    // and still counts as success.
    for (const auto& c : std::vector<Case>{
             {"sheet dismissed", std::nullopt, true, State::cancelled, false, "old"},
             {"replace refused", ConflictResolution::replace, false, State::cancelled, true, "old"},
             {"replace accepted", ConflictResolution::replace, true, State::succeeded, true, "new!"},
             {"skip", ConflictResolution::skip, true, State::succeeded, false, "old"},
         }) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ::mkdir((dir / "src").c_str(), 0755);
        ::mkdir((dir / "dst").c_str(), 0755);
        writeFile(dir / "src/a.txt", "new!");
        writeFile(dir / "dst/a.txt", "old");
        // This drops the questions recorded for the previous case, which would spoil the counts
        // below. It also clears the answers, so it has to come before they are set.
        questions = {};
        questions.acceptManifest = c.acceptManifest;
        questions.conflictAnswer =
            [&](const std::vector<core::ConflictInfo>& asked) -> std::optional<Resolutions> {
            if (!c.answer) {
                return std::nullopt;
            }
            // The answer is keyed by the location of the incoming item, not by that of the
            // existing file it collides with.
            return Resolutions{{asked.front().source.location, *c.answer}};
        };
        LogRecorder log;
        ChangeRecorder changes;
        const auto completed =
            run(FileOperationKind::copy, {itemAt(dir / "src/a.txt")}, FileLocation::local(dir / "dst"));
        auto* record = center.records().front();
        // The command completes with true only in the cases that succeed; a cancelled one
        // completes with false.
        EXPECT_EQ(completed, c.state == State::succeeded);
        EXPECT_EQ(record->state(), c.state);
        EXPECT_FALSE(record->failure()) << "a stopped question is no failure";
        EXPECT_TRUE(record->issues().empty());
        ASSERT_EQ(questions.conflicts.size(), 1u);
        EXPECT_EQ(questions.conflicts.front().front().existing.location,
                  FileLocation::local(dir / "dst/a.txt"));
        EXPECT_EQ(questions.manifests.size(), c.manifestAsked ? 1u : 0u);
        EXPECT_EQ(readFile(dir / "dst/a.txt"), c.content);
        ASSERT_FALSE(changes.changes.empty());
        EXPECT_EQ(changes.changes.back()->folders,
                  std::vector<FileLocation>{FileLocation::local(dir / "dst")})
            << "the destination is announced whatever the ending";
        EXPECT_EQ(ending(log, "copy")->outcome, c.state == State::succeeded ? "succeeded" : "cancelled");
        // A dismissed sheet gives no resolution to log. A given answer is logged even when the
        // manifest is then refused and the copy ends as cancelled.
        if (c.answer) {
            EXPECT_EQ(note(log, "conflicts resolved")->params->at("resolutions"),
                      std::string(rawValue(*c.answer)));
        }
        EXPECT_EQ(note(log, "data loss manifest").has_value(), c.manifestAsked);
    }
}

TEST_F(TransferCommandTest, RequestsAreReducedAndLoggedAsTheCommandsMakeThem)
{
    const auto previous = QLocale();
    // The default locale applies to the whole process, and the titles and summaries below are
    // compared as English text. The previous one is put back at the end for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    LogRecorder log;
    std::optional<bool> completed;
    // This calls the center directly, without running events, because an empty request has to
    // complete before the call returns. It leaves neither a record nor a log entry.
    center.transfer(FileOperationKind::copy, {}, at("dst"), nullptr, &chain,
                    OperationCenter::TransferOrigin::app, {}, [&](bool ok) { completed = ok; });
    EXPECT_EQ(completed, false) << "at once";
    EXPECT_TRUE(center.records().empty());
    EXPECT_TRUE(log.withAction("copy").empty());

    ::mkdir((tree / "src").c_str(), 0755);
    ::mkdir((tree / "src/inner").c_str(), 0755);
    ::mkdir((tree / "dst").c_str(), 0755);
    std::vector<FileItem> items{item("src/inner")};
    writeFile(tree / "src/inner/x", "x");
    items.push_back(item("src/inner/x"));
    items.push_back(item("src/inner"));
    // With the three entries above this makes 28 items. The file inside the listed folder and the
    // repeated folder fall away, which leaves 26.
    for (int i = 0; i < 25; ++i) {
        writeFile(tree / ("src/f" + std::to_string(i)), "f");
        items.push_back(item("src/f" + std::to_string(i)));
    }
    ASSERT_EQ(run(FileOperationKind::copy, items, at("dst"), OperationCenter::TransferOrigin::dragOut), true);
    auto started = log.withAction("copy").back();
    EXPECT_EQ(started.params->at("count"), "26")
        << "the item inside a listed folder and the repeat are dropped";
    EXPECT_EQ(started.params->at("origin"), "dragOut");
    const auto& sources = started.params->at("sources");
    // The logged list stops at 20 paths, joined by 19 separators, while the count beside it still
    // gives all 26 items.
    EXPECT_EQ(std::count(sources.begin(), sources.end(), '|'), 19) << "20 paths";
    EXPECT_EQ(sources.substr(0, sources.find('|')), tree / "src/inner");
    EXPECT_EQ(window.started, std::vector<bool>{true}) << "a drag out opens the transfers window at once";
    EXPECT_EQ(center.records().front()->title(),
              QString::fromUtf8("Copying 26 items from \u201csrc\u201d to \u201cdst\u201d"));
    // The summary counts what was copied, not what was asked for: the folder, the file in it and
    // 25 more make 27, and 26 files of one byte each make 26 bytes.
    EXPECT_EQ(center.records().front()->summary(), QString::fromUtf8("27 items \u2014 26 bytes"));

    // The applications view is written "/Applications"; there is none here, so its copy has a problem.
    run(FileOperationKind::copy, {unlisted(FileLocation::applications())}, at("dst"));
    EXPECT_EQ(log.withAction("copy").back().params->at("sources"), "/Applications");
    EXPECT_TRUE(center.records().front()->hasProblems());
    EXPECT_TRUE(banners.reports.empty()) << "a copy shows its problems on the record, not as a banner";
    QLocale::setDefault(previous);
}

TEST_F(TransferCommandTest, AggregateClearingAndCancellingAll)
{
    auto progressOf = [](std::int64_t done, std::int64_t total, std::int64_t items, std::int64_t itemsTotal) {
        TransferProgress p;
        p.phase = TransferPhase::transferring;
        p.bytesDone = done;
        p.bytesTotal = total;
        p.itemsDone = items;
        p.itemsTotal = itemsTotal;
        return p;
    };
    // Without records there is no fraction at all, which is not the same as a fraction of zero.
    EXPECT_FALSE(center.aggregateFraction());
    auto* a = new OperationRecord("A", OperationRecord::Kind::copy);
    auto* b = new OperationRecord("B", OperationRecord::Kind::move);
    // Since each insert goes to the front, adding b first gives the order a, b that the checks
    // below expect.
    center.insert(b);
    center.insert(a);
    a->update(progressOf(0, 100, 0, 0));
    b->update(progressOf(50, 100, 0, 0));
    // The records stand at 0/100 and 50/100, so the mean of 0 and 0.5 is 0.25.
    EXPECT_DOUBLE_EQ(*center.aggregateFraction(), 0.25);
    // With byte totals of zero the fraction comes from the items instead: 1/4 and 3/4 give a mean
    // of 0.5.
    a->update(progressOf(0, 0, 1, 4));
    b->update(progressOf(0, 0, 3, 4));
    EXPECT_DOUBLE_EQ(*center.aggregateFraction(), 0.5) << "the mean of the records' own fractions";

    // An archive record has no kind, and this is what sets it apart from the transfers when all of
    // them are cancelled.
    auto* archive = new OperationRecord("Archive", std::nullopt);
    auto* done = new OperationRecord("Done", OperationRecord::Kind::trash);
    auto* failed = new OperationRecord("Failed", OperationRecord::Kind::delete_);
    center.insert(failed);
    center.insert(archive);
    center.insert(done);
    done->setState(State::succeeded);
    failed->setState(State::failed);
    int changes = 0;
    // Connected only after the inserts and state changes, the counter sees the clearing alone,
    // which signals once although it removes two records.
    QObject::connect(&center, &OperationCenter::recordsChanged, [&] { ++changes; });
    center.clearFinished();
    // Succeeded and failed records both go; those that have not ended stay in their order.
    EXPECT_EQ(center.records(), (std::vector<OperationRecord*>{archive, a, b}));
    EXPECT_EQ(changes, 1);

    LogRecorder log;
    center.cancelAllTransfers();
    std::vector<std::string> cancelled;
    for (const auto& e : log.withMessage("Operation cancel requested")) {
        cancelled.push_back(e.params->at("title"));
    }
    EXPECT_EQ(cancelled, (std::vector<std::string>{"A", "B"})) << "archives run on";
}

} // namespace
