// Drag and drop in the file list: what a drag carries, where a drop goes, which drops the rules refuse
// and whether they copy or move, spring-loaded folders, and the rows that unfold again once a drag is
// over. Also the drop rules, the location type on drag data and the end of drags on their own.
#include <QMimeData>
#include <QUrl>

#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/FileList/DropLogic.h"
#include "Sorvel/FileList/SpringLoader.h"
#include "SorvelCore/Local/UnifiedApplications.h"
#include "tests/Sorvel/FileListTestSupport.h"

namespace sorvel::testing {
namespace {

using app::DragOperation;
using app::DragOperations;
using app::DropInfo;
namespace DropLogic = app::DropLogic;
namespace FilePasteboard = app::FilePasteboard;

// Builds drag data without going through QMimeData, so a test sets locations and allowed
// operations directly. The copy and move keys keep their defaults; a test that needs a key held
// sets it on the returned value.
DropInfo dragOf(std::vector<FileLocation> locations, DragOperations allowed = DragOperations::all())
{
    DropInfo info;
    info.locations = std::move(locations);
    info.allowed = allowed;
    return info;
}

class FileListDragDropTest : public FileListTest {
protected:
    void SetUp() override
    {
        makeFolder(dir / "Folder");
        writeText(dir / "Folder/inner.txt", "inner");
        writeText(dir / "notes.txt", "notes");
        writeText(dir / "zeta.txt", "zeta");
        makeFolder(dir / "elsewhere");
        writeText(dir / "elsewhere/dropped.txt", "dropped");
        showList();
        // Folder/inner.txt gets a row once its folder is expanded and its children have arrived,
        // so the set-up waits for that row. Tests that aim at it would otherwise ask for the place
        // of a row that does not exist yet.
        table().expand(rowOf("Folder"));
        ASSERT_TRUE(reloadedWith("Folder/inner.txt"));
    }
    // In viewport coordinates, and worked out on each call, because rows move when a folder folds
    // or unfolds.
    QPoint centreOf(const std::string& name) { return table().visualRect(rowOf(name)).center(); }
    // Four pixels above the viewport's lower edge. This relies on the fixture having few enough
    // rows to leave that strip empty.
    QPoint belowTheRows() { return {40, table().viewport()->height() - 4}; }
};

TEST_F(FileListDragDropTest, AFolderDraggedWithItsChildGivesOneURL)
{
    pane->setSelection({at("Folder"), at("Folder/inner.txt")});
    // The child is passed before its parent, so the result cannot depend on meeting the parent
    // first. Dragging Folder already carries inner.txt, hence one URL, one location and a logged
    // count of 1.
    auto data = list->dragData({rowOf("Folder/inner.txt"), rowOf("Folder")});
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), dir / "Folder");
    EXPECT_EQ(FilePasteboard::locations(*data), std::vector<FileLocation>{at("Folder")});
    auto started = log.withMessage("Drag started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].params->at("count"), "1");
    EXPECT_EQ(started[0].params->at("pane"), "0");
    EXPECT_TRUE(app::DragOutCoordinator::shared().dragStartedAt);

    pane->setSelection({at("zeta.txt"), at("notes.txt")});
    // The rows go in as zeta, notes and must come out as notes, zeta: neither the order of the
    // selection nor that of the argument decides.
    data = list->dragData({rowOf("zeta.txt"), rowOf("notes.txt")});
    ASSERT_EQ(data->urls().size(), 2);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), dir / "notes.txt") << "in the list's order";
    // The coordinator is shared by the whole process, so the drag is closed here. Ending with no
    // operation is what writes the line about a drag without a drop.
    app::DragOutCoordinator::shared().dragEnded({}, DragOperation::none);
    EXPECT_EQ(log.withMessage("Drag ended without a drop").size(), 1u);
}

TEST_F(FileListDragDropTest, DropsGoIntoTheFolderUnderThePointerOrThePanesFolder)
{
    // The points are functions, so that each is worked out at the moment it is used. A pointer
    // over a file means the folder that file lies in: inner.txt leads to Folder, notes.txt to the
    // pane's folder, as does the empty space below the rows.
    const std::vector<std::pair<std::function<QPoint()>, std::string>> cases{
        {[&] { return centreOf("Folder"); }, "Folder"},
        {[&] { return centreOf("Folder/inner.txt"); }, "Folder"},
        {[&] { return centreOf("notes.txt"); }, ""},
        {[&] { return belowTheRows(); }, ""},
    };
    const auto dropped = dragOf({at("elsewhere/dropped.txt")});
    for (const auto& [point, folder] : cases) {
        host->drops.clear();
        // The two calls have to agree, since the first answers while the drag hovers and the
        // second takes the drop. That the host holds exactly one drop after both shows that
        // validating hands nothing over.
        EXPECT_EQ(list->validateDrop(dropped, point()), DragOperation::move) << folder;
        EXPECT_EQ(list->acceptDrop(dropped, point()), DragOperation::move) << folder;
        ASSERT_EQ(host->drops.size(), 1u) << folder;
        EXPECT_EQ(host->drops[0].destination, at(folder));
        EXPECT_EQ(host->drops[0].locations, dropped.locations);
        EXPECT_FALSE(host->drops[0].copy) << "within one volume a drop moves";
        EXPECT_TRUE(app::DragOutCoordinator::shared().internalDropAt);
    }
}

TEST_F(FileListDragDropTest, DropsTheRulesRefuseAreNotTaken)
{
    // The points can be taken once here, as a refused drop changes no rows. The second case fails
    // because inner.txt stands for Folder, so Folder would land in itself; the third because
    // zeta.txt stands for the pane's folder, where notes.txt already lies.
    const std::vector<std::pair<std::string, std::pair<DropInfo, QPoint>>> cases{
        {"a folder onto itself", {dragOf({at("Folder")}), centreOf("Folder")}},
        {"a folder onto its own file", {dragOf({at("Folder")}), centreOf("Folder/inner.txt")}},
        {"items into the folder they lie in", {dragOf({at("notes.txt")}), centreOf("zeta.txt")}},
        {"nothing the list can read", {dragOf({}), centreOf("Folder")}},
    };
    for (const auto& [what, drag] : cases) {
        EXPECT_EQ(list->validateDrop(drag.first, drag.second), DragOperation::none) << what;
        // Accepting is held to the same rules as hovering, and a refused drop must not reach the
        // host at all.
        EXPECT_EQ(list->acceptDrop(drag.first, drag.second), DragOperation::none) << what;
    }
    EXPECT_TRUE(host->drops.empty());
}

TEST_F(FileListDragDropTest, AGenericDropCopiesUnlessTheMoveKeyIsHeld)
{
    // The three flags are copy, move and generic in that order, so this source offers generic
    // alone. The answer to the drag is then generic with or without the key, and the copy flag
    // handed to the host is what tells the two drops apart.
    auto generic = dragOf({at("elsewhere/dropped.txt")}, DragOperations{false, false, true});
    EXPECT_EQ(list->acceptDrop(generic, centreOf("Folder")), DragOperation::generic);
    generic.moveKey = true;
    EXPECT_EQ(list->acceptDrop(generic, centreOf("Folder")), DragOperation::generic);
    ASSERT_EQ(host->drops.size(), 2u);
    EXPECT_TRUE(host->drops[0].copy);
    EXPECT_FALSE(host->drops[1].copy);
}

TEST_F(FileListDragDropTest, TheApplicationsViewTakesDropsIntoTheUsersApplicationsFolder)
{
    // An invalid index stands for a pointer over no row, which means the pane's own folder.
    auto [row, location] = list->dropTarget(QModelIndex());
    EXPECT_EQ(location, at(""));
    pane->navigate(FileLocation::applications());
    // The applications view is not a folder on disk that could take files, so the target becomes
    // the first of the default application roots, again with no row to highlight.
    std::tie(row, location) = list->dropTarget(QModelIndex());
    EXPECT_FALSE(row.isValid());
    EXPECT_EQ(location, FileLocation::local(core::UnifiedApplications::defaultRoots().front()));
}

// Through the view's own drag events, as the window system delivers them: the list takes a drag that
// enters where it cannot be dropped, so that it is still asked once the pointer reaches a folder.
TEST_F(FileListDragDropTest, ADragEnteringWhereItCannotDropIsFollowedToAFolderThatTakesIt)
{
    QMimeData data;
    FilePasteboard::write({at("notes.txt")}, data, true);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QWidget* viewport = table().viewport();

    QDragEnterEvent enter(centreOf("zeta.txt"), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    // Qt sends move events to a widget that accepted the enter event, so refusing here would end
    // the matter for the list. The ignored drop action still says that nothing can be dropped at
    // this spot.
    EXPECT_TRUE(enter.isAccepted()) << "notes.txt lies in that folder already, yet the drag is followed";
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);

    // The same point and data as the enter event, with the opposite answer: a refused move does
    // not stop later moves from arriving, so it can report the truth.
    QDragMoveEvent refused(centreOf("zeta.txt"), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDragMoveEvent over(centreOf("Folder"), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &over);
    EXPECT_TRUE(over.isAccepted());
    EXPECT_EQ(over.dropAction(), Qt::MoveAction);

    // The drop repeats the point of the last move and goes through the list's event handling, so
    // the host's record shows that location data, target folder and operation survive the whole
    // way from the QMimeData.
    QDropEvent drop(QPointF(centreOf("Folder")), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(host->drops.size(), 1u);
    EXPECT_EQ(host->drops[0].destination, at("Folder"));
    EXPECT_EQ(host->drops[0].locations, std::vector<FileLocation>{at("notes.txt")});
    EXPECT_FALSE(host->drops[0].copy);

    // A drag that carries nothing the list can read is refused where it enters.
    QMimeData text;
    // Text alone gives neither the program's own location data nor file URLs, so there are no
    // locations to drop anywhere and no reason to follow the drag.
    text.setText(QStringLiteral("just words"));
    QDragEnterEvent words(centreOf("Folder"), offered, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &words);
    EXPECT_FALSE(words.isAccepted());
}

TEST_F(FileListDragDropTest, HoveringOverAFolderSpringsItOpenWhileTheButtonIsDown)
{
    // 0.05 seconds keeps the waits below short. The settings store is shared by the process, which
    // is why the key is removed again at the end.
    SettingsStore::standard().set(app::SpringLoader::delayKey, 0.05);
    const auto dropped = dragOf({at("elsewhere/dropped.txt")});
    // validateDrop also tells the spring loader what the pointer is over, so these calls stand for
    // the moves of a drag.
    list->validateDrop(dropped, centreOf("notes.txt"));
    EXPECT_FALSE(list->springLoader().target()) << "a file row does not spring open";
    list->validateDrop(dragOf({at("Folder")}), centreOf("Folder"));
    EXPECT_FALSE(list->springLoader().target()) << "nor a folder the drop rules refuse";

    // Without the button down the timer runs out and opens nothing.
    list->validateDrop(dropped, centreOf("Folder"));
    EXPECT_EQ(list->springLoader().target(), at("Folder"));
    // No longer being armed is the sign that the timer has run out; only then does an unchanged
    // location mean that the folder was not opened.
    ASSERT_TRUE(runEventsUntil([&] { return !list->springLoader().isArmed(); }));
    EXPECT_EQ(pane->location(), at(""));

    // The drag leaves before the second half, so the next hover over Folder begins anew instead of
    // continuing the last one.
    list->dragLeft();
    // The press is sent to the window, so the point is mapped from the viewport to window
    // coordinates. It lies below the rows so that the press touches no item.
    const QPoint empty = table().viewport()->mapTo(window.get(), belowTheRows());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, empty);
    // The press goes to the QWindow so that the application-wide button state changes. This makes
    // sure of it before the hover depends on it.
    ASSERT_TRUE(QGuiApplication::mouseButtons().testFlag(Qt::LeftButton));
    list->validateDrop(dropped, centreOf("Folder"));
    ASSERT_TRUE(runEventsUntil([&] { return pane->location() == at("Folder"); }));
    // The button state belongs to the whole application, so a press without its release would
    // carry over into later tests.
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, empty);
    // Springing open is an ordinary navigation: the folder that was left is on the back stack, and
    // the way back stays open.
    EXPECT_EQ(pane->backStack().back(), at(""));
    auto opened = log.withMessage("Spring-loaded folder opened");
    // One entry, although the timer ran out twice: the first time, with no button down, logged
    // nothing.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].params->at("path"), at("Folder").path());
    SettingsStore::standard().remove(app::SpringLoader::delayKey);
}

TEST_F(FileListDragDropTest, RowsUnfoldAgainOnceADragIsOver)
{
    makeFolder(dir / "Second");
    writeText(dir / "Second/child.txt", "child");
    pane->reload(true);
    ASSERT_TRUE(reloadedWith("Second"));
    const auto dropped = dragOf({at("elsewhere/dropped.txt")});
    // The three ways in which a drag can be over for the list. Each has to clear the hovered row
    // and catch up on the unfolding that was held back.
    const std::vector<std::pair<const char*, std::function<void()>>> endings{
        {"a drop", [&] { list->acceptDrop(dropped, centreOf("notes.txt")); }},
        {"the end of the list's own drag", [&] { list->dragEnded({}, DragOperation::copy); }},
        {"the drag leaving", [&] { list->dragLeft(); }},
    };
    for (const auto& [what, end] : endings) {
        // Hovering over notes.txt is what puts the list into the state of a drag in progress; the
        // rows stay as they are until one of the endings runs.
        list->validateDrop(dropped, centreOf("notes.txt"));
        EXPECT_EQ(list->dragHoverNode(), at("notes.txt"));
        pane->expand(at("Second"));
        // The pane records the expansion and the children load even during the drag, so the wait
        // is for the child's row to exist. The table alone holds back, which the next expectation
        // checks.
        ASSERT_TRUE(runEventsUntil([&] { return rowOf("Second/child.txt").isValid(); })) << what;
        EXPECT_FALSE(table().isExpanded(rowOf("Second"))) << "nothing unfolds while a drag hovers";
        end();
        EXPECT_FALSE(list->dragHoverNode()) << what;
        // Checked straight after the ending, without running events, so the unfolding has to
        // happen within that call.
        EXPECT_TRUE(table().isExpanded(rowOf("Second"))) << what;
        // The next round has to begin with Second folded, or the expectation that it stays folded
        // during the drag would fail at once.
        pane->collapse(at("Second"));
        list->childrenLoaded(at("Second"));
    }
}

TEST(SpringLoader, SettingsTurnItOffAndSetItsDelay)
{
    auto& settings = SettingsStore::standard();
    std::vector<FileLocation> opened;
    // The test never runs the event loop, so no timer can fire: it looks at arming and targets
    // alone, and the list of opened folders must still be empty at the end.
    app::SpringLoader loader([&](const FileLocation& location) { opened.push_back(location); });
    EXPECT_TRUE(app::SpringLoader::isEnabled()) << "on when the setting is absent";
    EXPECT_EQ(app::SpringLoader::delay(), 0.5);
    // Zero and negative delays fall back to the default, so 0.0 and -1.0 both give 0.5, while 1.2
    // is used as stored.
    const std::vector<std::pair<double, double>> delays{{0.0, 0.5}, {-1.0, 0.5}, {1.2, 1.2}};
    for (const auto& [stored, used] : delays) {
        settings.set(app::SpringLoader::delayKey, stored);
        EXPECT_EQ(app::SpringLoader::delay(), used) << stored;
    }
    loader.hover(FileLocation::local("/a"));
    EXPECT_TRUE(loader.isArmed());
    loader.hover(FileLocation::local("/a"));
    EXPECT_TRUE(loader.isArmed()) << "the same folder keeps the timer";
    loader.hover(std::nullopt);
    EXPECT_FALSE(loader.isArmed());
    // The setting is turned off while the loader already exists, so it has to be looked up at the
    // time of the hover. A hover while it is off neither arms the timer nor keeps a target.
    settings.set(app::SpringLoader::enabledKey, false);
    loader.hover(FileLocation::local("/b"));
    EXPECT_FALSE(loader.isArmed());
    EXPECT_FALSE(loader.target());
    settings.remove(app::SpringLoader::enabledKey);
    settings.remove(app::SpringLoader::delayKey);
    EXPECT_TRUE(opened.empty());
}

TEST(DropLogic, OperationsByTheRules)
{
    ScratchDir tmp;
    // The cases across volumes need a folder on another device than the temporary one; /dev/shm is
    // a file system of its own on Linux.
    ScratchDir shm("/dev/shm");
    const QUuid server = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    auto local = [](const std::string& path) { return FileLocation::local(path); };
    auto remote = [](QUuid id, const std::string& path) { return FileLocation::remote(id, path); };
    ::mkdir((tmp / "a").c_str(), 0755);
    ::mkdir((tmp / "a/b").c_str(), 0755);
    ::mkdir((tmp / "a/bc").c_str(), 0755);
    ::mkdir((tmp / "dest").c_str(), 0755);

    struct Case {
        const char* what;
        DropInfo info;
        FileLocation destination;
        DragOperation expected;
    };
    // Takes the drag data by value, so each case alters its own copy.
    auto with = [](DropInfo info, bool copyKey, bool moveKey) {
        info.copyKey = copyKey;
        info.moveKey = moveKey;
        return info;
    };
    // Refusals come first, and no key lifts them. Nesting goes by path components: a/b is no
    // parent of a/bc, though the text begins alike. Being already there refuses a drop only if it
    // holds for every item, so a/b together with dest still moves into a. Otherwise one volume or
    // one server means move and anything else copy, unless a key decides. The server folder shares
    // its path with the local one, yet is a different place, so it copies. Last, what the source
    // allows limits the choice: a move becomes generic or copy.
    const std::vector<Case> cases{
        {"onto itself", dragOf({local(tmp / "a")}), local(tmp / "a"), DragOperation::none},
        {"onto itself with the copy key", with(dragOf({local(tmp / "a")}), true, false), local(tmp / "a"), DragOperation::none},
        {"into its own subfolder", with(dragOf({local(tmp / "a")}), false, true), local(tmp / "a/b"), DragOperation::none},
        {"the root into anything", dragOf({local("/")}), local(tmp / "dest"), DragOperation::none},
        {"onto a sibling whose name it begins", dragOf({local(tmp / "a/b")}), local(tmp / "a/bc"), DragOperation::move},
        {"all already there", dragOf({local(tmp / "a/b"), local(tmp / "a/bc")}), local(tmp / "a"), DragOperation::none},
        {"one from elsewhere", dragOf({local(tmp / "a/b"), local(tmp / "dest")}), local(tmp / "a"), DragOperation::move},
        {"the copy key within a volume", with(dragOf({local(tmp / "a/b")}), true, false), local(tmp / "dest"), DragOperation::copy},
        {"across volumes", dragOf({local(shm.path())}), local(tmp / "dest"), DragOperation::copy},
        {"the move key across volumes", with(dragOf({local(shm.path())}), false, true), local(tmp / "dest"), DragOperation::move},
        {"an unreadable volume counts as the same", dragOf({local(tmp / "gone")}), local(tmp / "dest"), DragOperation::move},
        {"within one server", dragOf({remote(server, "/x/file")}), remote(server, "/y"), DragOperation::move},
        {"between servers", dragOf({remote(server, "/x/file")}), remote(other, "/y"), DragOperation::copy},
        {"a server folder onto its local namesake", dragOf({remote(server, tmp / "a")}), local(tmp / "a/b"), DragOperation::copy},
        {"from a server to a local folder", dragOf({remote(server, "/x")}), local(tmp / "dest"), DragOperation::copy},
        {"a source that allows only generic", dragOf({local(tmp / "a/b")}, {false, false, true}), local(tmp / "dest"), DragOperation::generic},
        {"a source that allows only copy", dragOf({local(tmp / "a/b")}, {true, false, false}), local(tmp / "dest"), DragOperation::copy},
        {"no locations", dragOf({}), local(tmp / "dest"), DragOperation::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DropLogic::operation(c.info, c.destination), c.expected) << c.what;
    }
    // The second argument is the move key. It matters for a generic drop, which copies without it
    // and moves with it, while a move never counts as a copy.
    EXPECT_TRUE(DropLogic::copies(DragOperation::generic, false));
    EXPECT_FALSE(DropLogic::copies(DragOperation::generic, true));
    EXPECT_FALSE(DropLogic::copies(DragOperation::move, false));
}

TEST(DropLogic, KeysAndActionsOfADragEvent)
{
    QMimeData data;
    FilePasteboard::write({FileLocation::local("/a")}, data);
    // Control stands for copy and Shift for move. With the last argument false, the allowed
    // operations are just those of the event; with true, as below, a move is allowed although the
    // event offers a copy alone.
    auto info = DropInfo::from(data, Qt::CopyAction, Qt::ControlModifier, false);
    EXPECT_TRUE(info.copyKey);
    EXPECT_FALSE(info.moveKey);
    EXPECT_TRUE(info.allowed.copy);
    EXPECT_FALSE(info.allowed.move);
    info = DropInfo::from(data, Qt::CopyAction, Qt::ShiftModifier, true);
    EXPECT_TRUE(info.moveKey);
    EXPECT_TRUE(info.allowed.move) << "the program's own drags offer every operation";
}

TEST(FilePasteboard, OwnLocationsWinAndFileURLsAreTheFallback)
{
    const QUuid server = QUuid::createUuid();
    QMimeData serverOnly;
    // The same location is written twice and read back once.
    FilePasteboard::write({FileLocation::remote(server, "/srv/a"), FileLocation::remote(server, "/srv/a")}, serverOnly);
    EXPECT_FALSE(serverOnly.hasUrls()) << "a server item has no file URL";
    EXPECT_EQ(FilePasteboard::locations(serverOnly), std::vector<FileLocation>{FileLocation::remote(server, "/srv/a")});

    QMimeData broken;
    broken.setData(FilePasteboard::locationsType, "[{not json");
    // The first URL is reduced from /tmp/x/../y to /tmp/y and so equals the second. Both stay in
    // the result: the fallback does not drop duplicates.
    broken.setUrls({QUrl::fromLocalFile("/tmp/x/../y"), QUrl::fromLocalFile("/tmp/y")});
    EXPECT_EQ(FilePasteboard::locations(broken),
              (std::vector<FileLocation>{FileLocation::local("/tmp/y"), FileLocation::local("/tmp/y")}))
        << "own data that does not decode gives way to the URLs, standardised and in their order";

    QMimeData applications;
    // The applications view has a URL as well, so other programs get two. Reading back gives the
    // view itself and not the folder its URL names, because the program's own data comes first.
    FilePasteboard::write({FileLocation::applications(), FileLocation::local("/tmp/a b")}, applications);
    ASSERT_EQ(applications.urls().size(), 2);
    EXPECT_EQ(applications.urls()[1].toLocalFile(), "/tmp/a b");
    EXPECT_EQ(FilePasteboard::locations(applications)[0], FileLocation::applications());
}

} // namespace
} // namespace sorvel::testing
