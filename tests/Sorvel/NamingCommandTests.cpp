// New folder, rename and batch rename over real folders, the rename journal that outlives a batch cut
// short, and what the next start does with it: one whole folder, killed at any moment.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/RenameJournal.h"
#include "Sorvel/Panes/PaneModel.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/PeerProcess.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    // The folder goes in as $1, so spaces or quotes in its path need no escaping. `ls -A` leaves
    // out "." and "..", and LC_ALL=C sorts by bytes, so the order does not depend on the machine's
    // locale. If `cd` fails, nothing is listed.
    auto listed = runTool({"sh", "-c", "cd \"$1\" && ls -A | LC_ALL=C sort", "sh", folder});
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    // One line is one name, so a name holding a newline would come back as two entries.
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    return names;
}

// Gives each test its own folder, operation center and undo chain, while the rename journal is
// shared by the whole process. Tests reach that journal through RenameJournal::shared() and have
// to leave it without entries.
class NamingCommandTest : public OperationsTest {
protected:
    // The journal lies at a path that does not change from test to test, so entries left by an
    // earlier one would be read as an interrupted batch. The result of unlink is ignored because
    // usually there is no file to remove.
    NamingCommandTest() { ::unlink(RenameJournal::shared().path().c_str()); }

    // Only builds the location; nothing has to exist there, which the tests use for names that are
    // still to come or already gone.
    FileLocation at(const std::string& name) { return FileLocation::local(tree / name); }
    FileItem file(const std::string& name, const std::string& content)
    {
        writeFile(tree / name, content);
        return itemAt(tree / name);
    }
    // Runs the event loop until the next directories-changed notification, or a banner.
    bool settled(const ChangeRecorder& changes, std::size_t before)
    {
        // `before` has to be the count taken ahead of the operation. Banners are not counted that
        // way: one left from an earlier step ends the wait at once, so this helps only while no
        // banner has been reported yet.
        return runEventsUntil([&] { return changes.changes.size() > before || !banners.reports.empty(); });
    }
    bool undoAll()
    {
        // Takes back a single step, despite the name: chain.undo() is called once. With nothing to
        // undo the step tests false and is not dereferenced; a step that finishes without a value
        // counts as a failure.
        auto step = chain.undo();
        return step && runEventsUntil([&] { return step->isFinished(); }) && step->value().has_value();
    }

    // Members are destroyed in reverse order, so the chain and the center are gone before the
    // folder they worked on.
    ScratchDir tree;
    OperationCenter center;
    UndoChain chain;
};

TEST_F(NamingCommandTest, NewFoldersAreSelectedAnnouncedAndUndone)
{
    PaneSnapshot shown;
    shown.location = FileLocation::local(tree.path());
    PaneModel pane(0, shown);
    pane.setPersists(false);
    pane.reload(false);
    // The first listing has to be complete before a folder is made, so that the selection awaited
    // below comes from the new folder and not from the initial load.
    ASSERT_TRUE(runEventsUntil([&] { return pane.generation() >= 1 && !pane.isLoading(); }));
    std::vector<FileLocation> handed;
    ChangeRecorder changes;
    // The second round asks for the same thing while "untitled folder" exists, which is what
    // brings out the number: the names are "untitled folder", then "untitled folder 2".
    for (int i = 0; i < 2; ++i) {
        center.createFolder(FileLocation::local(tree.path()), &pane, &chain, [&](const FileLocation& made) {
            // In round i, `handed` still holds i entries here, so i + 1 changes must have been
            // recorded. A failed ASSERT leaves only this lambda; `handed` then does not grow and
            // the wait below fails too.
            ASSERT_EQ(changes.changes.size(), handed.size() + 1) << "announced before it is handed on";
            handed.push_back(made);
        });
        // Waiting inside the loop keeps the two creations apart, so the second one finds the first
        // folder on disk.
        ASSERT_TRUE(runEventsUntil([&] { return handed.size() == static_cast<std::size_t>(i + 1); }));
    }
    ASSERT_TRUE(runEventsUntil([&] { return pane.selection() == LocationSet{at("untitled folder 2")}; }))
        << "selected in the pane once its listing shows it";
    EXPECT_EQ(handed, (std::vector<FileLocation>{at("untitled folder"), at("untitled folder 2")}));
    EXPECT_EQ(changes.changes.back()->folders, std::vector<FileLocation>{FileLocation::local(tree.path())});
    EXPECT_EQ(*changes.changes.back()->select, std::unordered_set<FileLocation>{at("untitled folder 2")});
    EXPECT_EQ(chain.undoActionName(), "New Folder");
    ASSERT_TRUE(undoAll());
    // Only the second folder is checked, since each creation is its own step and one step was
    // undone.
    EXPECT_FALSE(exists(tree / "untitled folder 2"));

    // A folder that is not there: the problem names where the new folder was to be.
    center.createFolder(at("missing"), {}, &chain,
                        [&](const FileLocation&) { ADD_FAILURE() << "nothing made"; });
    ASSERT_TRUE(runEventsUntil([&] { return !banners.reports.empty(); }));
    EXPECT_EQ(banners.reports[0].title, "Cannot create the folder");
    EXPECT_EQ(banners.reports[0].operation, TransferIssue::Operation::newFolder);
    EXPECT_EQ(banners.reports[0].stage, TransferIssue::Stage::createFolder);
    EXPECT_EQ(banners.reports[0].location, at("missing/untitled folder"));
}

TEST_F(NamingCommandTest, RenameOfOneItem)
{
    // The item is captured once and reused by every rename below; it stays valid because the calls
    // before the change of case leave the file under this name.
    auto report = file("report.txt", "r");
    ChangeRecorder changes;
    LogRecorder log;
    center.rename(report, "", &chain);
    center.rename(report, "report.txt", &chain);

    center.rename(report, "   ", &chain);
    ASSERT_TRUE(settled(changes, 0));
    // The log has been recording since before the first call, so an engine event caused by the
    // empty or the unchanged name would push the count above 2.
    EXPECT_EQ(log.withAction("operation.rename").size(), 2u) << "only the blank name reached the engine";
    ASSERT_EQ(banners.reports.size(), 1u);
    EXPECT_EQ(banners.reports[0].title, QString::fromUtf8("Cannot rename \u201creport.txt\u201d"));
    EXPECT_EQ(banners.reports[0].stage, TransferIssue::Stage::rename);
    EXPECT_TRUE(exists(tree / "report.txt"));

    const auto before = changes.changes.size();
    center.rename(report, "Report.txt", &chain);
    // settled() would not do here: the banner for the blank name is still in `banners.reports`, so
    // it would return before the rename has happened.
    ASSERT_TRUE(runEventsUntil([&] { return changes.changes.size() > before; }));
    EXPECT_EQ(namesIn(tree.path()), std::vector<std::string>{"Report.txt"}) << "a change of case is a rename";
    EXPECT_EQ(*changes.changes.back()->select, std::unordered_set<FileLocation>{at("Report.txt")});
    EXPECT_EQ(chain.undoActionName(), "Rename");
    ASSERT_TRUE(undoAll());
    EXPECT_EQ(namesIn(tree.path()), std::vector<std::string>{"report.txt"});
}

TEST_F(NamingCommandTest, ASwapGoesThroughHiddenNamesAndIsOneUndoStep)
{
    // Each file holds different text. After a swap the folder lists the same two names as before,
    // so only the contents show that the files changed places.
    auto a = file("a", "first");
    auto b = file("b", "second");
    auto c = file("c", "third");
    auto d = file("d", "fourth");
    auto e = file("e", "fifth");
    ChangeRecorder changes;
    LogRecorder log;
    // Five items and four names: the fifth keeps its name; "d" to itself is no change.
    center.renameMany({a, b, c, d, e}, {"b", "a", "c2", "d"}, &chain);
    // "a" cannot become "b" while "b" is there, and the reverse holds as well, so neither rename
    // could go first without a detour through a third name.
    ASSERT_TRUE(settled(changes, 0));
    EXPECT_TRUE(banners.reports.empty());
    EXPECT_EQ(readFile(tree / "a"), "second");
    EXPECT_EQ(readFile(tree / "b"), "first");
    EXPECT_EQ(readFile(tree / "c2"), "third");
    EXPECT_EQ(namesIn(tree.path()), (std::vector<std::string>{"a", "b", "c2", "d", "e"}))
        << "nothing stays hidden";
    EXPECT_EQ(*changes.changes.back()->select, (std::unordered_set<FileLocation>{at("a"), at("b"), at("c2")}));
    auto renamed = log.withMessage("Items renamed");
    ASSERT_EQ(renamed.size(), 1u);
    // Three of the five count: "a" to "b", "b" to "a" and "c" to "c2". "d" keeps its name and "e"
    // was given none.
    EXPECT_EQ(renamed[0].params->at("count"), "3");
    EXPECT_EQ(renamed[0].params->at("folder"), tree.path());
    std::size_t hidden = 0;
    for (const auto& event : log.withAction("operation.rename")) {
        // rfind with position 0 matches only at the start of the name, so this counts names
        // beginning with the prefix. The outcome is tested first, so "newName" is looked up only
        // in events that succeeded.
        hidden +=
            event.outcome == "succeeded" && event.params->at("newName").rfind(".sorvel-rename-", 0) == 0;
    }
    EXPECT_EQ(hidden, 3u) << "every item of the batch is parked first";
    // A batch that has ended must leave no entries, or the next start would take it for an
    // interrupted one and rename its items again.
    EXPECT_TRUE(RenameJournal::shared().entries().empty());
    EXPECT_FALSE(exists(RenameJournal::shared().path()));

    ASSERT_EQ(chain.undoActionName(), "Rename");
    ASSERT_TRUE(undoAll());
    EXPECT_EQ(readFile(tree / "a"), "first");
    EXPECT_EQ(readFile(tree / "b"), "second");
    EXPECT_EQ(readFile(tree / "c"), "third");
    EXPECT_FALSE(chain.canUndo()) << "the batch was one step";
}

TEST_F(NamingCommandTest, ABatchThatFailsHalfwayIsPutBackWhole)
{
    auto a = file("a", "1");
    auto b = file("b", "2");
    auto c = file("c", "3");
    file("taken", "other");
    // Taken after "taken" is written, so the comparison at the end also covers the file that
    // stands in the way.
    const auto before = treeHash(tree.path());
    ChangeRecorder changes;
    LogRecorder log;
    center.renameMany({a, b, c}, {"b", "taken", "z"}, &chain);
    // "b" is free for "a" once all three items are hidden, but "taken" belongs to a file outside
    // the batch, so the second naming fails. The wait is for the change and not for settled(),
    // which could return on the banner before the change has been recorded.
    ASSERT_TRUE(runEventsUntil([&] { return !changes.changes.empty(); }));
    ASSERT_EQ(banners.reports.size(), 1u);
    EXPECT_EQ(banners.reports[0].title, "Cannot rename 3 items");
    EXPECT_EQ(banners.reports[0].location, FileLocation::local(tree.path()));
    EXPECT_EQ(treeHash(tree.path()), before) << "three hidden names and one new name undone";
    // The change carries an empty selection, not a missing one: the pointer is dereferenced here.
    EXPECT_TRUE(changes.changes.back()->select->empty());
    EXPECT_FALSE(chain.canUndo());
    EXPECT_TRUE(log.withMessage("Items renamed").empty());
    EXPECT_TRUE(RenameJournal::shared().entries().empty());
}

TEST_F(NamingCommandTest, TheNextStartGivesInterruptedRenamesTheirNamesBack)
{
    const auto folder = FileLocation::local(tree.path());
    const QUuid batch = QUuid::createUuid();
    const std::string hidden1 = ".sorvel-rename-5D0E26F1-0000-4000-8000-000000000001";
    const std::string hidden2 = ".sorvel-rename-5D0E26F1-0000-4000-8000-000000000002";
    const std::string hidden3 = ".sorvel-rename-5D0E26F1-0000-4000-8000-000000000003";
    // The three entries cover three situations. hidden1 exists and "one.txt" is free, so it gets
    // its name back. hidden2 exists but "two.txt" is another file's, so it stays hidden. hidden3
    // is not on disk while "three.txt" is, so that item was never hidden and needs nothing.
    writeFile(tree / hidden1, "one");
    writeFile(tree / hidden2, "two");
    writeFile(tree / "two.txt", "someone else's");
    writeFile(tree / "three.txt", "three");
    // Entries as an earlier version wrote them, without new names or phase: the batch was hiding its items.
    auto list = nlohmann::json::array();
    for (const auto& [hidden, original] : std::vector<std::pair<std::string, std::string>>{
             {hidden1, "one.txt"}, {hidden2, "two.txt"}, {hidden3, "three.txt"}}) {
        list.push_back({{"batch", batch.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                        {"folder", folder},
                        {"temporary", hidden},
                        {"original", original}});
    }
    const auto& journal = RenameJournal::shared().path();
    // The journal's folder may not exist yet, since this test writes the file by hand and not
    // through the journal.
    std::filesystem::create_directories(std::filesystem::path(journal).parent_path());
    writeFile(journal, nlohmann::json{{"pendingRenames", list}}.dump());
    LogRecorder log;
    center.recoverInterruptedRenames();
    ASSERT_TRUE(runEventsUntil([&] { return !log.withMessage("Interrupted renames undone").empty(); }));

    EXPECT_EQ(readFile(tree / "one.txt"), "one");
    EXPECT_EQ(readFile(tree / "two.txt"), "someone else's") << "nothing is replaced";
    EXPECT_EQ(readFile(tree / hidden2), "two");
    // The banner is awaited on its own, as the log entry does not show that it has already been
    // pushed.
    ASSERT_TRUE(runEventsUntil([&] { return !banners.pushed.empty(); }));
    EXPECT_EQ(banners.pushed[0].title, QString::fromUtf8("\u201ctwo.txt\u201d could not get its name back"));
    EXPECT_NE(banners.pushed[0].message.indexOf(QString::fromStdString(hidden2)), -1)
        << "the user learns its name";
    EXPECT_TRUE(RenameJournal::shared().entries().empty()) << "each entry is handled once";
}

// A batch of three whose new names pass between its items (a to b, b to c, c to d), found by the next
// start in each state a crash can leave; the folder ends whole, under the old names or the new ones.
TEST_F(NamingCommandTest, EachStateABatchCanBeLeftInEndsWhole)
{
    using Phase = RenameJournal::Phase;
    using Names = std::map<std::string, std::string>;
    const std::string ta = ".sorvel-rename-5D0E26F1-0000-4000-8000-00000000000A";
    const std::string tb = ".sorvel-rename-5D0E26F1-0000-4000-8000-00000000000B";
    const std::string tc = ".sorvel-rename-5D0E26F1-0000-4000-8000-00000000000C";
    // The content is the capital of the item's old name. Old and new names share "b" and "c", so a
    // comparison of names alone would not tell which file ended where.
    const Names old{{"a", "A"}, {"b", "B"}, {"c", "C"}};
    const Names renamed{{"b", "A"}, {"c", "B"}, {"d", "C"}};
    // One interruption: the phase the journal recorded, the files on disk at that moment, and the
    // files expected after recovery. `hiding` and `unnaming` lead back to the old names; `naming`
    // goes on to the new ones, unless one of them is taken, and then the whole batch goes back.
    struct Case {
        const char* name;
        Phase phase;
        Names before;
        Names after;
        // Items found neither hidden nor under a name of their own. In the last case "A" is gone:
        // ta and "a" are both absent, and although "b" is the new name of "a", the file there is
        // still "B" and must not be taken for it.
        std::size_t missing = 0;
    };
    const std::vector<Case> cases{
        {"hiding, one item hidden", Phase::hiding, {{ta, "A"}, {"b", "B"}, {"c", "C"}}, old},
        {"hiding, every item hidden", Phase::hiding, {{ta, "A"}, {tb, "B"}, {tc, "C"}}, old},
        {"naming, one item renamed", Phase::naming, {{"b", "A"}, {tb, "B"}, {tc, "C"}}, renamed},
        {"naming, every item hidden", Phase::naming, {{ta, "A"}, {tb, "B"}, {tc, "C"}}, renamed},
        {"naming, a new name taken meanwhile",
         Phase::naming,
         {{"b", "A"}, {tb, "B"}, {tc, "C"}, {"d", "other"}},
         {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "other"}}},
        {"unnaming, on the way back", Phase::unnaming, {{ta, "A"}, {"c", "B"}, {tc, "C"}}, old},
        {"hiding, an item gone", Phase::hiding, {{"b", "B"}, {tc, "C"}}, {{"b", "B"}, {"c", "C"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with a folder and a batch ID of its own, and the check for an empty
        // journal at the end of the round keeps its entries out of the next case.
        ScratchDir folder;
        for (const auto& [name, content] : c.before) {
            writeFile(folder / name, content);
        }
        const auto batch = QUuid::createUuid();
        const auto at = FileLocation::local(folder.path());
        RenameJournal::shared().add(
            {{batch, at, ta, "a", "b", c.phase}, {batch, at, tb, "b", "c", c.phase}, {batch, at, tc, "c", "d", c.phase}});
        // Called on the journal itself and not through the center, so the result is there on
        // return and no event loop has to run.
        auto recovery = RenameJournal::shared().recover(*operationServices().engine, operationServices().resolveProvider);
        Names after;
        for (const auto& name : namesIn(folder.path())) {
            after[name] = readFile(folder / name);
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(recovery.missing.size(), c.missing);
        EXPECT_TRUE(RenameJournal::shared().entries().empty());
    }

    // A batch whose new names pass between none of its items has no hidden names; it goes back too.
    ScratchDir folder;
    // The state after one of two renames: "a" has already become "x", while "b" has not yet become
    // "y".
    writeFile(folder / "x", "A");
    writeFile(folder / "b", "B");
    const auto batch = QUuid::createUuid();
    const auto at = FileLocation::local(folder.path());
    RenameJournal::shared().add({{batch, at, "", "a", "x", Phase::direct}, {batch, at, "", "b", "y", Phase::direct}});
    auto recovery = RenameJournal::shared().recover(*operationServices().engine, operationServices().resolveProvider);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(readFile(folder / "a"), "A");
    // Both entries count as restored, although only "x" had to be renamed and "b" still had its
    // old name.
    EXPECT_EQ(recovery.restored.size(), 2u);
}

TEST_F(NamingCommandTest, AJournalCutShortIsRecoveredAsFarAsItGoesAndTheRestIsReported)
{
    const std::string ta = ".sorvel-rename-5D0E26F1-0000-4000-8000-00000000000A";
    const std::string tb = ".sorvel-rename-5D0E26F1-0000-4000-8000-00000000000B";
    writeFile(tree / ta, "A");
    writeFile(tree / tb, "B");
    const auto batch = QUuid::createUuid();
    const auto folder = FileLocation::local(tree.path());
    RenameJournal::shared().add({{batch, folder, ta, "a", "b", RenameJournal::Phase::hiding},
                                 {batch, folder, tb, "b", "c", RenameJournal::Phase::hiding}});
    // Cut in the middle of the second entry.
    const auto& path = RenameJournal::shared().path();
    const auto text = readFile(path);
    // Keeps the first ten characters of tb, ".sorvel-re", and drops the rest, so the text is no
    // longer complete JSON. The two hidden names differ only in their last character, so the
    // search passes over ta and stops in the second entry.
    writeFile(path, text.substr(0, text.find(tb) + 10));

    LogRecorder log;
    bool done = false;
    center.recoverInterruptedRenames([&] { done = true; });
    // The log entry and the banner are checked right after this without another wait, so both have
    // to be there by the time the callback runs.
    ASSERT_TRUE(runEventsUntil([&] { return done; }));
    EXPECT_EQ(readFile(tree / "a"), "A") << "the entry held whole is recovered";
    EXPECT_EQ(readFile(tree / tb), "B") << "a hidden name the journal no longer names is not renamed";
    EXPECT_FALSE(exists(tree / "b"));
    EXPECT_EQ(readFile(path + ".bad"), text.substr(0, text.find(tb) + 10)) << "kept for whoever wants to look";
    ASSERT_EQ(banners.pushed.size(), 1u);
    // The cut journal holds only ten characters of this name, so the full name in the title has to
    // come from the folder itself.
    EXPECT_EQ(banners.pushed[0].title, QString::fromStdString("\u201c" + tb + "\u201d keeps a hidden name"));
    auto logged = log.withMessage("Interrupted renames undone");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("damaged"), "true");
    EXPECT_TRUE(RenameJournal::shared().entries().empty());
}

// The program driven as the panes drive it, killed with SIGKILL at a random moment of a batch of
// numbered files each taking the next one's name, then started afresh to recover: every run ends with
// the folder exactly as it was or exactly as asked, and no hidden name left.
TEST_F(NamingCommandTest, ABatchKilledAtAnyMomentIsRecoveredWhole)
{
    // Enough files to make the batch last long enough for kills to land inside it.
    constexpr int count = 400;
    ScratchDir support;
    // The child processes keep their journal in this scratch folder, apart from the one this
    // process uses. The renaming run and the recovering run need the same value, or the second
    // would not find the first one's journal.
    const std::map<std::string, std::string> environment{{"SORVEL_APP_SUPPORT", support.path()}};
    const std::string journal = support / RenameJournal::fileName;
    const std::string folder = tree / "batch";
    using Names = std::map<std::string, std::string>;
    Names old;
    Names renamed;
    // File f<i> holds the number i and moves to f<i+1>: f0 with "0" becomes f1, and f399 with
    // "399" becomes f400. Every new name except f400 belongs to another item, so the batch has to
    // go through hidden names.
    for (int i = 0; i < count; ++i) {
        old["f" + std::to_string(i)] = std::to_string(i);
        renamed["f" + std::to_string(i + 1)] = std::to_string(i);
    }
    auto fill = [&] {
        // The folder is removed whole, since a finished batch leaves f400 behind, which is not
        // among the old names and would survive a mere rewrite. If the removal fails, mkdir fails
        // as well and reports it.
        runTool({"rm", "-rf", folder});
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        for (const auto& [name, content] : old) {
            writeFile(folder + "/" + name, content);
        }
    };
    auto listing = [&] {
        Names names;
        for (const auto& name : namesIn(folder)) {
            names[name] = readFile(folder + "/" + name);
        }
        return names;
    };
    auto runHarness = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{SORVEL_RENAME_HARNESS};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runTool(argv, environment);
    };

    // One batch to its end shows how long a batch lasts, from its journal on, so that the kills fall
    // across all of it.
    fill();
    std::chrono::steady_clock::duration lasted{};
    {
        PeerProcess whole({SORVEL_RENAME_HARNESS, "rename", folder}, support / "rename.log", environment);
        // Also ends when the process does, so a run whose journal is never seen cannot keep this
        // loop going forever.
        while (!exists(journal) && whole.running()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto start = std::chrono::steady_clock::now();
        // The time runs until the process has exited, a little past the end of the batch, so some
        // of the kills may find the work already done.
        while (whole.running()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        lasted = std::chrono::steady_clock::now() - start;
    }
    // An undisturbed batch has to give the new names first; otherwise the comparisons after the
    // kills would mean nothing.
    ASSERT_EQ(listing(), renamed);

    std::random_device device;
    // Kept so that the trace of a failed run can name it. The same seed gives the same delays, but
    // not the same scheduling of the processes.
    const auto seed = device();
    std::mt19937 random(seed);
    // Both ends are included: 0 kills as soon as the journal is seen, and the largest value waits
    // as long as the measured batch lasted.
    std::uniform_int_distribution<std::int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(lasted).count());
    int endedOld = 0;
    int endedNew = 0;
    int interrupted = 0;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
        fill();
        const auto delay = std::chrono::microseconds(moment(random));
        {
            PeerProcess child({SORVEL_RENAME_HARNESS, "rename", folder}, support / "rename.log", environment);
            // The batch has begun once its journal is written.
            while (!exists(journal) && child.running()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Counted from the sight of the journal, the same starting point as the measurement
            // above, so the delays spread over the batch and not over the program's start.
            std::this_thread::sleep_for(delay);
            // Not reaped yet, so the number is still the child's.
            if (child.pid() > 0) {
                ::kill(child.pid(), SIGKILL);
            }
            // kill() returns before the process is gone. Recovery must not begin while the child
            // could still be renaming files in the same folder.
            while (child.running()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // A journal still on disk means the kill cut the batch short; without one it had already
        // ended, and recovery finds nothing to do.
        interrupted += exists(journal);
        auto recovered = runHarness({"recover"});
        ASSERT_EQ(recovered.status, 0) << recovered.output;
        const auto now = listing();
        // Whole maps are compared, names and contents, so one hidden name left over or one file
        // under a neighbour's name makes both comparisons false.
        endedOld += now == old;
        endedNew += now == renamed;
        ASSERT_TRUE(now == old || now == renamed)
            << "killed " << delay.count() << " us into the batch; " << now.size() << " names, "
            << recovered.output;
        EXPECT_EQ(recovered.output.find("notice:"), std::string::npos) << recovered.output;
        EXPECT_FALSE(exists(journal));
    }
    // If every kill came after the end of its batch, all checks above would pass without recovery
    // having done anything.
    EXPECT_GT(interrupted, 0) << "no kill fell inside a batch";
    // The three counts go into the test report and decide nothing, since how the runs divide
    // between old and new names varies with timing.
    RecordProperty("interrupted", interrupted);
    RecordProperty("endedOld", endedOld);
    RecordProperty("endedNew", endedNew);
}

TEST_F(NamingCommandTest, AJournalThatCannotBeTrustedIsSetAsideAndRenamesNothing)
{
    const auto& path = RenameJournal::shared().path();
    // The file the third text names as its hidden item. Following that entry would move it to
    // "../moved", out of the folder.
    writeFile(tree / "secret", "s");
    for (
        const auto& text : std::vector<std::string>{
            "{not json",
            R"({"pendingRenames":[{"batch":"not a uuid","folder":{"local":{"path":"/"}},"temporary":".sorvel-rename-x","original":"a"}]})",
            // Names that would leave the folder, or rename what is not ours, are never followed.
            nlohmann::json{{"pendingRenames",
                            {{{"batch", "5D0E26F1-0000-4000-8000-000000000001"},
                              {"folder", {{"local", {{"path", tree.path()}}}}},
                              {"temporary", "secret"},
                              {"original", "../moved"}}}}}
                .dump(),
        }) {
        SCOPED_TRACE(text);
        writeFile(path, text);
        ::unlink((path + ".bad").c_str());
        // This call is what reads the file and sets it aside, so it has to come before the checks
        // on the two paths. The third text is well-formed JSON with a valid batch ID and is
        // refused for its names alone.
        EXPECT_TRUE(RenameJournal::shared().entries().empty());
        // The copy from the round before was removed, so what is read here was set aside by the
        // call just above.
        EXPECT_EQ(readFile(path + ".bad"), text) << "kept for whoever wants to look";
        EXPECT_FALSE(exists(path));
    }
    // Checked once after all the texts, as none of them may have moved the file.
    EXPECT_TRUE(exists(tree / "secret"));
}

} // namespace
