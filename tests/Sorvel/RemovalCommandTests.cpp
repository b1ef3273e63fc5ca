// Move to Trash and permanent deletion as the panes start them: the alerts and their answers, the
// records, the desktop's own Trash (read back with gio) and the undo that brings items back.
#include <set>

#include <QLocale>
#include <gtest/gtest.h>

#include "Sorvel/Operations/DeletionCommands.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/DesktopTrash.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using Kind = OperationRecord::Kind;
using State = OperationRecord::State;

namespace {

// Whether this test program's own Trash holds, of the items below `folder`, those of `expected`: on
// disk at once, and in gio's listing once gvfsd's trash backend has seen the change.
::testing::AssertionResult trashHolds(const std::string& folder, const std::set<std::string>& expected,
                                      const std::string& what)
{
    // The added slash keeps a sibling with a longer name out: for the folder /tmp/a, /tmp/a/x
    // counts and /tmp/ab/x does not. The folder itself does not count either.
    auto below = [&](const std::string& path) { return path.starts_with(folder + "/"); };
    std::set<std::string> onDisk;
    const char* dataHome = std::getenv("XDG_DATA_HOME"); // the test program's own, in its scratch folder
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // string here.
    const auto disk = trashOnDisk(std::string(dataHome != nullptr ? dataHome : "") + "/Trash");
    for (const auto& path : disk.originalPaths()) {
        if (below(path)) {
            onDisk.insert(path);
        }
    }
    // The disk is compared first because it needs no waiting, and a mismatch ends the check before
    // gio is asked. Paths are held in a set, so two trashed items with the same original path
    // count as one.
    if (onDisk != expected) {
        return ::testing::AssertionFailure() << "the Trash on disk holds " << onDisk.size() << " of the items below "
                                             << folder << ", not " << what;
    }
    if (!disk.consistent()) {
        return ::testing::AssertionFailure() << "an item in the Trash on disk lacks its info file, or the other way";
    }
    // The same filter goes to gio, so items that other tests left in this Trash change neither
    // comparison.
    return gioListsInTheTrash(expected, what, {}, below);
}

// Each test starts a command on the center, then lets the event loop run until the records have
// ended. Members are destroyed in reverse order, so the center goes while the scratch folder it
// worked on is still there.
class RemovalCommandTest : public OperationsTest {
protected:
    // Expected titles hold grouped numbers such as "1,234", which depend on the default locale.
    // The old default has to be read before it is replaced, since QLocale() gives whatever default
    // is set at that moment.
    RemovalCommandTest()
    {
        previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // This also runs after a failed ASSERT, so neither the locale nor the setting reaches the next
    // test. The setting is removed rather than set to false, which leaves no stored value behind.
    ~RemovalCommandTest() override
    {
        QLocale::setDefault(previousLocale);
        SettingsStore::standard().remove(SettingsKey::confirmTrash);
    }

    FileItem file(const std::string& name, const std::string& content = "x")
    {
        writeFile(tree / name, content);
        return itemAt(tree / name);
    }
    // Runs the event loop until `count` records exist and all of them have ended.
    bool recordsEnded(std::size_t count)
    {
        return runEventsUntil([&] {
            // The count has to come first: all_of is true for an empty list, so without this check
            // the wait would end before the command had made its record.
            if (center.records().size() < count) {
                return false;
            }
            return std::all_of(center.records().begin(), center.records().end(),
                               [](const OperationRecord* r) { return r->state() != State::running; });
        });
    }

    QLocale previousLocale;
    ScratchDir tree;
    OperationCenter center;
    UndoChain chain;
    // A plain object stands for the window. The tests pass its address where questions may be
    // asked, and a null pointer where a command has no window to ask in.
    QObject sheetWindow;
};

TEST_F(RemovalCommandTest, TrashedItemsAreListedByGioAndBroughtBackByUndo)
{
    auto a = file("a.txt", "alpha");
    auto b = file("b.txt", "beta");
    // Both recorders are made before the command, so that they are there when its first entry and
    // change arrive.
    LogRecorder log;
    ChangeRecorder changes;
    center.trash({a, b}, &sheetWindow, &chain);
    ASSERT_TRUE(recordsEnded(1));
    auto* record = center.records().front();

    EXPECT_TRUE(questions.alerts.empty()) << "no question while general.confirmTrash is off";
    EXPECT_EQ(record->kind(), Kind::trash);
    EXPECT_EQ(record->title(), "Moving 2 items to the Trash");
    EXPECT_EQ(record->state(), State::succeeded);
    EXPECT_EQ(record->summary(), "2 items moved to the Trash");
    EXPECT_EQ(sounds, std::vector<QString>{"Purr"});
    EXPECT_TRUE(trashHolds(tree.path(), {tree / "a.txt", tree / "b.txt"}, "a.txt and b.txt"));
    // One command writes two entries under the same action: the first at the start with the paths
    // joined by a bar, the second at the end with the number of items trashed.
    auto ends = log.withAction("trash");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].params->at("paths"), tree / "a.txt|" + tree / "b.txt");
    EXPECT_EQ(ends[1].params->at("trashed"), "2");
    // The change names one folder for each item and does not merge equal ones, so two files from
    // the same folder give that folder twice.
    EXPECT_EQ(changes.changes.back()->folders, (std::vector<FileLocation>{FileLocation::local(tree.path()),
                                                                          FileLocation::local(tree.path())}));

    // The undo action was put on the chain that was passed to trash. The two files have different
    // contents, so the checks after it also show that each came back under its own name.
    ASSERT_EQ(chain.undoActionName(), "Move to Trash");
    auto undo = chain.undo();
    ASSERT_TRUE(runEventsUntil([&] { return undo->isFinished(); }));
    EXPECT_EQ(readFile(tree / "a.txt"), "alpha");
    EXPECT_EQ(readFile(tree / "b.txt"), "beta");
    EXPECT_TRUE(trashHolds(tree.path(), {}, "nothing after the undo"));
}

TEST_F(RemovalCommandTest, TheTrashQuestionIsAskedOnlyWhenSetAndWithAWindow)
{
    SettingsStore::standard().set(SettingsKey::confirmTrash, true);
    auto a = file("a.txt");
    // Answers are counted from firstButton, so adding 1 picks the second button, which is Cancel
    // in the list checked below.
    questions.responses = {Alert::firstButton + 1};
    LogRecorder log;
    center.trash({a}, &sheetWindow, &chain);
    ASSERT_TRUE(runEventsUntil([&] { return !questions.alerts.empty(); }));
    const auto& alert = questions.alerts.front();
    EXPECT_EQ(alert.message, QString::fromUtf8("Move \u201ca.txt\u201d to the Trash?"));
    EXPECT_EQ(alert.style, Alert::Style::warning);
    EXPECT_EQ(alert.buttons, (std::vector<Alert::Button>{{"Move to Trash", false}, {"Cancel", false}}));
    EXPECT_TRUE(center.records().empty()) << "Cancel leaves nothing behind";
    EXPECT_TRUE(log.withAction("trash").empty());
    EXPECT_TRUE(exists(tree / "a.txt"));

    // The setting is still on here. Only the missing window makes the difference: the item goes to
    // the Trash, and the number of alerts stays at one.
    center.trash({a}, nullptr, &chain);
    ASSERT_TRUE(recordsEnded(1));
    EXPECT_EQ(questions.alerts.size(), 1u) << "without a window nothing is asked";
    EXPECT_FALSE(exists(tree / "a.txt"));
}

TEST_F(RemovalCommandTest, ServerItemsAreAskedAboutApartAndNeverTakeLocalItemsWithThem)
{
    auto a = file("a.txt");
    auto b = file("b.txt");
    const auto server = QUuid::createUuid();
    // The server item stands between the two local ones, so the command has to gather a and b into
    // one record across it. The item is made from its location alone, without a server to list it.
    auto onServer = unlisted(FileLocation::remote(server, "/srv/report.pdf"));
    center.trash({a, onServer, b}, &sheetWindow, &chain);
    // Two records are awaited, one for the local items and one for the server item. Only the end
    // of the deletion matters here; its outcome is not checked.
    ASSERT_TRUE(recordsEnded(2));

    // The Trash question is off in this test, so the single alert is the one about the server
    // item.
    ASSERT_EQ(questions.alerts.size(), 1u);
    const auto& alert = questions.alerts.front();
    EXPECT_EQ(alert.message, QString::fromUtf8("Delete \u201creport.pdf\u201d permanently?"));
    EXPECT_EQ(
        alert.informative,
        QString::fromUtf8(
            "\u201creport.pdf\u201d is on a server, which has no Trash. This action cannot be undone."));
    EXPECT_EQ(alert.style, Alert::Style::critical);
    EXPECT_EQ(alert.buttons, (std::vector<Alert::Button>{{"Delete", true}, {"Cancel", false}}));

    OperationRecord* trashed = nullptr;
    OperationRecord* deleted = nullptr;
    // The conditional chooses which pointer is assigned, so the order of the records does not
    // matter. Two records of the same kind would leave the other pointer null and fail the
    // assertion below.
    for (auto* r : center.records()) {
        (r->kind() == Kind::trash ? trashed : deleted) = r;
    }
    ASSERT_TRUE(trashed && deleted);
    EXPECT_EQ(trashed->retryOrigin()->sources.size(), 2u);
    ASSERT_EQ(deleted->retryOrigin()->sources.size(), 1u);
    EXPECT_EQ(deleted->retryOrigin()->sources.front().location, onServer.location);
    EXPECT_EQ(deleted->serverID(), server);
    EXPECT_TRUE(trashHolds(tree.path(), {tree / "a.txt", tree / "b.txt"}, "a.txt and b.txt"));
}

TEST_F(RemovalCommandTest, ItemsOnAVolumeWithoutATrashAreDeletedOnlyAfterTheirOwnQuestion)
{
    // The desktop keeps no Trash in the memory-backed /dev/shm.
    ScratchDir memory("/dev/shm");
    SettingsStore::standard().set(SettingsKey::confirmTrash, true);
    auto inMemory = [&](const std::string& name) {
        writeFile(memory / name, "m");
        return itemAt(memory / name);
    };
    // Items from the two volumes alternate, so the split has to sort five items into three for the
    // Trash and two for deletion, not just cut the list in two.
    std::vector<FileItem> mixed{file("a"), inMemory("m1"), file("b"), inMemory("m2"), file("c")};
    const auto sentence =
        QString::fromUtf8("\u201cshm\u201d has no Trash: the items on it are deleted immediately.");

    // Cancel answers for the whole command: a, b and c stay as well, although they could have gone
    // to the Trash.
    questions.responses = {Alert::firstButton + 1};
    center.trash(mixed, &sheetWindow, &chain);
    ASSERT_TRUE(runEventsUntil([&] { return !questions.alerts.empty(); }));
    EXPECT_EQ(questions.alerts[0].message, "Delete 2 items immediately?");
    EXPECT_EQ(questions.alerts[0].informative,
              sentence + " The other items go to the Trash. This action cannot be undone.");
    EXPECT_EQ(questions.alerts[0].style, Alert::Style::critical);
    EXPECT_EQ(questions.alerts[0].buttons, (std::vector<Alert::Button>{{"Delete", true}, {"Cancel", false}}));
    EXPECT_TRUE(center.records().empty()) << "Cancel leaves nothing behind";

    // No answer is set up for this second question, and the deletion then goes ahead. The Trash
    // question is on, yet the alert about the two items covers the other three too.
    center.trash(mixed, &sheetWindow, &chain);
    ASSERT_TRUE(recordsEnded(2));
    EXPECT_EQ(questions.alerts.size(), 2u) << "the other items go to the Trash without a further question";
    // Records are listed newest first, so the deletion's record was made before the one for the
    // Trash.
    auto* trashed = center.records()[0];
    auto* deleted = center.records()[1];
    EXPECT_EQ(deleted->kind(), Kind::delete_);
    EXPECT_EQ(deleted->retryOrigin()->sources.size(), 2u);
    EXPECT_EQ(trashed->kind(), Kind::trash);
    EXPECT_EQ(trashed->title(), "Moving 3 items to the Trash");
    EXPECT_FALSE(exists(memory / "m1"));
    EXPECT_TRUE(trashHolds(tree.path(), {tree / "a", tree / "b", tree / "c"}, "a, b and c"));

    // With nothing left for the Trash, the sentence about the other items drops out, a single item
    // is named instead of counted, and only a deletion record is made.
    center.trash({inMemory("m3")}, &sheetWindow, &chain);
    ASSERT_TRUE(recordsEnded(3));
    EXPECT_EQ(questions.alerts.back().message, QString::fromUtf8("Delete \u201cm3\u201d immediately?"));
    EXPECT_EQ(questions.alerts.back().informative, sentence + " This action cannot be undone.");
    EXPECT_EQ(center.records().front()->kind(), Kind::delete_) << "and no trash record";
}

TEST_F(RemovalCommandTest, PermanentDeletionAsksFirstAndLogsTwentyPaths)
{
    ::mkdir((tree / "folder").c_str(), 0755);
    auto folder = itemAt(tree / "folder");
    auto inside = file("folder/inner.txt");
    LogRecorder log;
    questions.responses = {Alert::firstButton + 1};
    // An item whose folder is also in the list is dropped before the question, so two items passed
    // in become one in the message.
    center.deletePermanently({folder, inside}, &sheetWindow);
    ASSERT_EQ(questions.alerts.size(), 1u);
    EXPECT_EQ(questions.alerts[0].message, QString::fromUtf8("Delete \u201cfolder\u201d permanently?"))
        << "the item inside the folder goes with it";
    EXPECT_EQ(questions.alerts[0].informative, "This action cannot be undone.");
    EXPECT_TRUE(center.records().empty());
    EXPECT_TRUE(log.withAction("deletePermanently").empty());

    // Without a window the deletion starts unasked. The title names the one item that was taken
    // up, while the summary counts what was removed: the folder and the file in it, so 2.
    center.deletePermanently({folder, inside}, nullptr);
    ASSERT_TRUE(recordsEnded(1));
    auto* record = center.records().front();
    EXPECT_EQ(record->title(), QString::fromUtf8("Deleting \u201cfolder\u201d"));
    EXPECT_EQ(record->state(), State::succeeded);
    EXPECT_EQ(record->summary(), "2 items deleted");
    EXPECT_FALSE(exists(tree / "folder"));
    EXPECT_FALSE(chain.canUndo()) << "a permanent deletion has no undo";

    std::vector<FileItem> many;
    for (int i = 0; i < 30; ++i) {
        many.push_back(file("f" + std::to_string(i)));
    }
    // performDelete takes no window and asks nothing, so thirty files give one more record
    // straight away.
    center.performDelete(many);
    ASSERT_TRUE(recordsEnded(2));
    // Entries 0 and 1 are the start and end of the folder's deletion, and the cancelled one wrote
    // none. Index 2 is therefore the start of this deletion.
    const auto started = log.withAction("deletePermanently").at(2);
    EXPECT_EQ(started.params->at("count"), "30");
    const auto& paths = started.params->at("paths");
    // Nineteen bars separate twenty paths. The list is cut there, while count still gives all
    // thirty.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), '|'), 19);
    EXPECT_EQ(center.records().front()->summary(), "30 items deleted");
}

TEST_F(RemovalCommandTest, DeletionTitles)
{
    // The remainder spreads the items over the folders: with one folder all are in f0, with two
    // they alternate between f0 and f1. The items are made from paths only, so nothing has to
    // exist on disk.
    auto items = [](int count, int folders) {
        std::vector<FileItem> list;
        for (int i = 0; i < count; ++i) {
            list.push_back(unlisted(
                FileLocation::local("/data/f" + std::to_string(i % folders) + "/x" + std::to_string(i))));
        }
        return list;
    };
    struct Case {
        Kind kind;
        std::vector<FileItem> items;
        QString title;
    };
    // One item is named and several are counted. A deletion also names the folder when all items
    // share it, as the 1,234 items in f0 do; spread over f0 and f1 they get no folder. The title
    // for the Trash leaves the folder out.
    for (const auto& c : std::vector<Case>{
             {Kind::trash, items(1, 1), QString::fromUtf8("Moving \u201cx0\u201d to the Trash")},
             {Kind::trash, items(1234, 2), "Moving 1,234 items to the Trash"},
             {Kind::delete_, items(1, 1), QString::fromUtf8("Deleting \u201cx0\u201d")},
             {Kind::delete_, items(1234, 1), QString::fromUtf8("Deleting 1,234 items from \u201cf0\u201d")},
             {Kind::delete_, items(1234, 2), "Deleting 1,234 items"},
         }) {
        EXPECT_EQ(DeletionCommands::deletionTitle(c.kind, c.items), c.title);
    }
}

} // namespace
