// New folder, rename and batch rename over real folders, the rename journal that outlives a batch cut
// short between its two phases, and what the next start does with it.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/RenameJournal.h"
#include "Sorvel/Panes/PaneModel.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;

namespace {

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    auto listed = runTool({"sh", "-c", "cd \"$1\" && ls -A | LC_ALL=C sort", "sh", folder});
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    return names;
}

class NamingCommandTest : public OperationsTest {
protected:
    NamingCommandTest() { ::unlink(RenameJournal::shared().path().c_str()); }

    FileLocation at(const std::string& name) { return FileLocation::local(tree / name); }
    FileItem file(const std::string& name, const std::string& content)
    {
        writeFile(tree / name, content);
        return itemAt(tree / name);
    }
    // Runs the event loop until the next directories-changed notification, or a banner.
    bool settled(const ChangeRecorder& changes, std::size_t before)
    {
        return runEventsUntil([&] { return changes.changes.size() > before || !banners.reports.empty(); });
    }
    bool undoAll()
    {
        auto step = chain.undo();
        return step && runEventsUntil([&] { return step->isFinished(); }) && step->value().has_value();
    }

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
    ASSERT_TRUE(runEventsUntil([&] { return pane.generation() >= 1 && !pane.isLoading(); }));
    std::vector<FileLocation> handed;
    ChangeRecorder changes;
    for (int i = 0; i < 2; ++i) {
        center.createFolder(FileLocation::local(tree.path()), &pane, &chain, [&](const FileLocation& made) {
            ASSERT_EQ(changes.changes.size(), handed.size() + 1) << "announced before it is handed on";
            handed.push_back(made);
        });
        ASSERT_TRUE(runEventsUntil([&] { return handed.size() == static_cast<std::size_t>(i + 1); }));
    }
    ASSERT_TRUE(runEventsUntil([&] { return pane.selection() == LocationSet{at("untitled folder 2")}; }))
        << "selected in the pane once its listing shows it";
    EXPECT_EQ(handed, (std::vector<FileLocation>{at("untitled folder"), at("untitled folder 2")}));
    EXPECT_EQ(changes.changes.back()->folders, std::vector<FileLocation>{FileLocation::local(tree.path())});
    EXPECT_EQ(changes.changes.back()->select, std::unordered_set<FileLocation>{at("untitled folder 2")});
    EXPECT_EQ(chain.undoActionName(), "New Folder");
    ASSERT_TRUE(undoAll());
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
    auto report = file("report.txt", "r");
    ChangeRecorder changes;
    LogRecorder log;
    center.rename(report, "", &chain);
    center.rename(report, "report.txt", &chain);

    center.rename(report, "   ", &chain);
    ASSERT_TRUE(settled(changes, 0));
    EXPECT_EQ(log.withAction("operation.rename").size(), 2u) << "only the blank name reached the engine";
    ASSERT_EQ(banners.reports.size(), 1u);
    EXPECT_EQ(banners.reports[0].title, QString::fromUtf8("Cannot rename \u201creport.txt\u201d"));
    EXPECT_EQ(banners.reports[0].stage, TransferIssue::Stage::rename);
    EXPECT_TRUE(exists(tree / "report.txt"));

    const auto before = changes.changes.size();
    center.rename(report, "Report.txt", &chain);
    ASSERT_TRUE(runEventsUntil([&] { return changes.changes.size() > before; }));
    EXPECT_EQ(namesIn(tree.path()), std::vector<std::string>{"Report.txt"}) << "a change of case is a rename";
    EXPECT_EQ(changes.changes.back()->select, std::unordered_set<FileLocation>{at("Report.txt")});
    EXPECT_EQ(chain.undoActionName(), "Rename");
    ASSERT_TRUE(undoAll());
    EXPECT_EQ(namesIn(tree.path()), std::vector<std::string>{"report.txt"});
}

TEST_F(NamingCommandTest, ASwapGoesThroughHiddenNamesAndIsOneUndoStep)
{
    auto a = file("a", "first");
    auto b = file("b", "second");
    auto c = file("c", "third");
    auto d = file("d", "fourth");
    auto e = file("e", "fifth");
    ChangeRecorder changes;
    LogRecorder log;
    // Five items and four names: the fifth keeps its name; "d" to itself is no change.
    center.renameMany({a, b, c, d, e}, {"b", "a", "c2", "d"}, &chain);
    ASSERT_TRUE(settled(changes, 0));
    EXPECT_TRUE(banners.reports.empty());
    EXPECT_EQ(readFile(tree / "a"), "second");
    EXPECT_EQ(readFile(tree / "b"), "first");
    EXPECT_EQ(readFile(tree / "c2"), "third");
    EXPECT_EQ(namesIn(tree.path()), (std::vector<std::string>{"a", "b", "c2", "d", "e"}))
        << "nothing stays hidden";
    EXPECT_EQ(changes.changes.back()->select, (std::unordered_set<FileLocation>{at("a"), at("b"), at("c2")}));
    auto renamed = log.withMessage("Items renamed");
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].params->at("count"), "3");
    EXPECT_EQ(renamed[0].params->at("folder"), tree.path());
    std::size_t hidden = 0;
    for (const auto& event : log.withAction("operation.rename")) {
        hidden +=
            event.outcome == "succeeded" && event.params->at("newName").rfind(".sorvel-rename-", 0) == 0;
    }
    EXPECT_EQ(hidden, 3u) << "every item of the batch is parked first";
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
    const auto before = treeHash(tree.path());
    ChangeRecorder changes;
    LogRecorder log;
    center.renameMany({a, b, c}, {"b", "taken", "z"}, &chain);
    ASSERT_TRUE(runEventsUntil([&] { return !changes.changes.empty(); }));
    ASSERT_EQ(banners.reports.size(), 1u);
    EXPECT_EQ(banners.reports[0].title, "Cannot rename 3 items");
    EXPECT_EQ(banners.reports[0].location, FileLocation::local(tree.path()));
    EXPECT_EQ(treeHash(tree.path()), before) << "three hidden names and one new name undone";
    EXPECT_TRUE(changes.changes.back()->select.empty());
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
    writeFile(tree / hidden1, "one");
    writeFile(tree / hidden2, "two");
    writeFile(tree / "two.txt", "someone else's");
    // The third was renamed to its new name before the end: nothing of it is hidden any more.
    RenameJournal::shared().add({{batch, folder, hidden1, "one.txt"},
                                 {batch, folder, hidden2, "two.txt"},
                                 {batch, folder, hidden3, "three.txt"}});
    LogRecorder log;
    center.recoverInterruptedRenames();
    ASSERT_TRUE(runEventsUntil([&] { return !log.withMessage("Interrupted renames undone").empty(); }));

    EXPECT_EQ(readFile(tree / "one.txt"), "one");
    EXPECT_EQ(readFile(tree / "two.txt"), "someone else's") << "nothing is replaced";
    EXPECT_EQ(readFile(tree / hidden2), "two");
    ASSERT_TRUE(runEventsUntil([&] { return !banners.pushed.empty(); }));
    EXPECT_EQ(banners.pushed[0].title, QString::fromUtf8("\u201ctwo.txt\u201d could not get its name back"));
    EXPECT_NE(banners.pushed[0].message.indexOf(QString::fromStdString(hidden2)), -1)
        << "the user learns its name";
    EXPECT_TRUE(RenameJournal::shared().entries().empty()) << "each entry is handled once";
}

TEST_F(NamingCommandTest, AJournalThatCannotBeTrustedIsSetAsideAndRenamesNothing)
{
    const auto& path = RenameJournal::shared().path();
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
        EXPECT_TRUE(RenameJournal::shared().entries().empty());
        EXPECT_EQ(readFile(path + ".bad"), text) << "kept for whoever wants to look";
        EXPECT_FALSE(exists(path));
    }
    EXPECT_TRUE(exists(tree / "secret"));
}

} // namespace
