// The thumbnail grid of a pane: tile sizes, the selection both ways, keys, Shift spans, clicks, the
// context menu, inline rename (checked as in the list, kept across reloads), drags out and drops.
#include <algorithm>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/FileList/DragOutCoordinator.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/SpringLoader.h"
#include "Sorvel/Thumbnails/ThumbnailCollectionView.h"
#include "Sorvel/Thumbnails/ThumbnailController.h"
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"
#include "Sorvel/Thumbnails/ThumbnailItem.h"
#include "tests/Sorvel/FileListTestSupport.h"

namespace sorvel::testing {
namespace {

using app::DragOperation;
using app::DragOperations;
using app::DropInfo;

// Every operation is allowed, so when a test sees such a drag refused, the reason lies in the drop
// rules and not in what the source permits. An empty list stands for a drag without locations.
DropInfo dragOf(std::vector<FileLocation> locations)
{
    DropInfo info;
    info.locations = std::move(locations);
    info.allowed = DragOperations::all();
    return info;
}

// Runs the real grid over a real folder. A PaneModel lists the scratch folder, the
// ThumbnailController shows it, and a TestPaneHost records what the grid asks of its surroundings:
// opening, menus, renames and drops. Tests send Qt events to the view or change the model, then
// compare the model's selection, the view's selection, the host's records and the log. Changes on
// disk arrive through the event loop, so tests wait for them with runEventsUntil.
class ThumbnailGridTest : public PaneTest {
protected:
    ThumbnailGridTest() { SettingsKey::registerDefaults(SettingsStore::standard()); }
    ~ThumbnailGridTest() override
    {
        // Left to themselves, members go in reverse order of declaration: the window first, and
        // with it the view it parents, while the controller still exists. The resets turn that
        // round. The pane and the host, which the controller was built on, go last.
        grid.reset();
        window.reset();
        // The standard store is shared by the whole process, so a size set by one test must not
        // reach the next.
        SettingsStore::standard().remove(SettingsKey::thumbnailSize);
    }

    void SetUp() override
    {
        // The names "a.b", "a.b.txt" and "a" are there for the rename test, which needs a folder
        // with a dot, a file with two dots and a file with none.
        makeFolder(dir / "Folder");
        makeFolder(dir / "a.b");
        for (const char* name : {"a", "a.b.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt"}) {
            writeText(dir / name, name);
        }
        // Gives the drop tests a file that does not already lie in the pane's folder; dropping one
        // that does is refused.
        makeFolder(dir / "elsewhere");
        writeText(dir / "elsewhere/dropped.txt", "dropped");
        showGrid();
    }

    void showGrid()
    {
        pane = listedPaneAt(at(""));
        host = std::make_unique<TestPaneHost>(*pane);
        grid = std::make_unique<app::ThumbnailController>(*pane, host.get());
        // The wiring the pane controller makes between its model and its content.
        QObject::connect(pane.get(), &app::PaneModel::itemsChanged, grid.get(), [this] { grid->reloadItems(); });
        // The grid is the context object of both connections, so they end with it and cannot call
        // into a deleted controller.
        QObject::connect(pane.get(), &app::PaneModel::selectionChanged, grid.get(),
                         [this] { grid->syncSelectionFromModel(); });
        // The pane was filled before the connections were made, so the first load is asked for by
        // hand.
        grid->reloadItems();
        window = std::make_unique<QWidget>();
        grid->view()->setParent(window.get());
        // The size is part of what the tests rely on: with tiles of 120 × 146 the eleven entries
        // take two rows, which leaves the bottom right corner empty for the clicks on empty space.
        grid->view()->resize(900, 600);
        window->resize(900, 600);
        window->show();
        window->activateWindow();
        // The grid needs the keyboard focus, because a click on a name starts a rename only when
        // the grid already had it.
        view().setFocus();
        QCoreApplication::processEvents();
    }

    app::ThumbnailCollectionView& view() { return *grid->collection(); }
    QWidget* viewport() { return view().viewport(); }
    // Negative when the name has no tile; tests wait on that sign to see an item arrive or go.
    int rowOf(const std::string& name) { return grid->tiles().row(at(name)); }
    QModelIndex tileOf(const std::string& name) { return grid->tiles().index(rowOf(name)); }
    QPoint centreOf(const std::string& name) { return grid->tileRect(at(name)).center(); }
    QPoint onName(const std::string& name) { return view().nameArea(tileOf(name)).center(); }
    // Goes through the model, so the grid learns of it by the selectionChanged connection and not
    // by a click.
    void selectOnly(const std::string& name) { pane->setSelection(app::LocationSet{at(name)}); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&view(), key, modifiers); }
    void click(const std::string& name, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, centreOf(name));
    }
    // What the model holds, in contrast to gridSelection(), which asks the view. Reading both
    // shows whether a change has crossed from one side to the other.
    std::vector<std::string> selectedNames()
    {
        std::vector<std::string> names;
        for (const auto& item : app::selectedItems(*pane)) {
            names.push_back(item.name);
        }
        return names;
    }
    std::vector<std::string> gridSelection()
    {
        std::vector<std::string> names;
        for (int row : view().selectedRows()) {
            names.push_back(grid->tiles().item(row)->name);
        }
        return names;
    }
    // Null while no rename is open, so finishWith() may be called only after a rename has started.
    QLineEdit* field() { return grid->renameField(); }
    void finishWith(Qt::Key key)
    {
        QTest::keyClick(field(), key);
        QCoreApplication::processEvents();
    }
    void startRenaming(const std::string& name)
    {
        selectOnly(name);
        press(Qt::Key_F2);
        // A failed ASSERT leaves this helper alone; the calling test goes on.
        ASSERT_NE(field(), nullptr) << name;
    }

    std::unique_ptr<app::PaneModel> pane;
    std::unique_ptr<TestPaneHost> host;
    std::unique_ptr<app::ThumbnailController> grid;
    std::unique_ptr<QWidget> window;
};

TEST_F(ThumbnailGridTest, TilesAreSizedByTheThumbnailSettingWithinItsBounds)
{
    struct Case {
        SettingValue stored;
        QSize tile;
        double thumbnail;
    };
    // The setting is held between 48 and 256, and a value that is not a number gives 96. A tile is
    // the thumbnail plus 24 across and 50 down: 20 becomes 48, hence 72 × 98.
    const std::vector<Case> cases{
        {20.0, {72, 98}, 48},    {1000.0, {280, 306}, 256},       {96.0, {120, 146}, 96},
        {130.0, {154, 180}, 130}, {std::string("big"), {120, 146}, 96},
    };
    for (const auto& c : cases) {
        SettingsStore::standard().set(SettingsKey::thumbnailSize, c.stored);
        grid->reloadItems();
        EXPECT_EQ(grid->itemSize(), c.tile) << c.thumbnail;
        EXPECT_EQ(grid->thumbnailSize(), c.thumbnail);
        EXPECT_EQ(grid->tileRect(at("b.txt")).size(), c.tile);
        // Tiles sit 10 points apart side by side, and 12 points in from the grid's edge.
        const QRect first = grid->tileRect(grid->tiles().item(0)->location);
        const QRect second = grid->tileRect(grid->tiles().item(1)->location);
        // QRect::right() is the last column inside the rectangle, one less than left plus width,
        // hence the extra 1.
        EXPECT_EQ(second.left() - first.right() - 1, 10);
        // tileRect() counts from the viewport; mapping to the view includes any margin between the
        // two.
        EXPECT_EQ(viewport()->mapTo(&view(), first.topLeft()), QPoint(12, 12));
    }
}

TEST_F(ThumbnailGridTest, TilesAskForThumbnailsAtTheGridsSizeAndFoldersAskForNone)
{
    // Below the lower bound, so the request has to be for 48, the size in use, and not for the
    // stored 20.
    SettingsStore::standard().set(SettingsKey::thumbnailSize, 20.0);
    const std::string picture = dir / "picture.png";
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
    ASSERT_TRUE(runEventsUntil([&] { return rowOf("picture.png") >= 0; }));
    // A copy, because the loop below runs events, and a reload may replace the items behind the
    // pointer.
    auto item = *grid->tiles().item(rowOf("picture.png"));
    viewport()->repaint();
    auto& icons = app::IconProvider::shared();
    // Asked again on each round until the provider has the picture at hand; the empty callback is
    // enough, since only the returned value is looked at.
    ASSERT_TRUE(runEventsUntil([&] { return icons.thumbnail(item, 48, [](const QPixmap&) {}).has_value(); }))
        << "a tile asks for a thumbnail of 48 points, and gets it";
    const FileItem folder = *grid->tiles().item(rowOf("Folder"));
    EXPECT_FALSE(icons.thumbnailPending(app::IconProvider::thumbnailKey(folder, 48)));
}

TEST_F(ThumbnailGridTest, TheSelectionFollowsTheModelAndClicksReachTheModel)
{
    // Given as c, b but read back as b, c: both sides report in tile order.
    pane->setSelection({at("c.txt"), at("b.txt")});
    EXPECT_EQ(gridSelection(), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"b.txt", "c.txt"}))
        << "setting the grid from the model writes nothing back";

    // Children of a folder unfolded in the list are no tiles: nothing is selected, nothing scrolls.
    view().verticalScrollBar()->setValue(0);
    // The model may hold locations that have no tile here. The grid must pass over them and not
    // fall back to some other tile.
    pane->setSelection({at("Folder/child")});
    EXPECT_TRUE(gridSelection().empty());
    EXPECT_EQ(view().verticalScrollBar()->value(), 0);

    click("d.txt");
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"d.txt"}));
    click("f.txt", Qt::ControlModifier);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"d.txt", "f.txt"}));
    // Five pixels in from the bottom right corner, where no tile reaches.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(viewport()->width() - 5, viewport()->height() - 5));
    EXPECT_TRUE(selectedNames().empty()) << "a click on empty space clears the selection";
    EXPECT_GE(host->activations, 1);
}

TEST_F(ThumbnailGridTest, ShiftSpansFromTheLastPlainClickAndCtrlShiftAddsTheSpan)
{
    // Tiles are in the pane's order: folders first, then by name.
    click("b.txt");
    click("e.txt", Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"b.txt", "c.txt", "d.txt", "e.txt"}));
    // The span is measured from b.txt again and replaces the earlier one, so d.txt and e.txt drop
    // out.
    click("c.txt", Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"b.txt", "c.txt"})) << "the anchor stays where it was";
    click("a", Qt::ControlModifier);
    click("g.txt", Qt::ControlModifier);
    EXPECT_EQ(view().anchor(), rowOf("g.txt"));
    // The span runs backwards from the anchor g.txt to e.txt and is added to a, b.txt and c.txt;
    // d.txt lies in neither and stays out.
    click("e.txt", Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"a", "b.txt", "c.txt", "e.txt", "f.txt", "g.txt"}));

    // Without an anchor, a Shift-click is an ordinary click, and sets the anchor.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(viewport()->width() - 5, viewport()->height() - 5));
    // The click on empty space cleared the anchor along with the selection, which is what makes
    // the next Shift-click an ordinary one.
    EXPECT_FALSE(view().anchor());
    click("d.txt", Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"d.txt"}));
    EXPECT_EQ(view().anchor(), rowOf("d.txt"));
}

TEST_F(ThumbnailGridTest, KeysRenamePreviewSwitchAndOpen)
{
    selectOnly("b.txt");
    press(Qt::Key_Space);
    EXPECT_EQ(host->quickLooks, 1);
    press(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(host->quickLooks, 1) << "Space with a modifier is the grid's own";
    press(Qt::Key_Tab);
    // Qt reports Shift+Tab as Key_Backtab with Shift still set, so that modifier must not block
    // the switch, whereas Alt must.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(host->switches, 2);
    press(Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(host->switches, 2);
    press(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(host->opened.size(), 1u);
    EXPECT_EQ(namesOf(host->opened[0]), (std::vector<std::string>{"b.txt"}));
    pane->setSelection({});
    press(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(host->opened.size(), 2u);
    // With nothing selected the request still reaches the host, carrying an empty list.
    EXPECT_TRUE(host->opened[1].empty());

    // F2: one item is renamed in place, two or more go to the batch rename, none does nothing.
    press(Qt::Key_F2);
    EXPECT_EQ(field(), nullptr);
    pane->setSelection({at("b.txt"), at("c.txt")});
    press(Qt::Key_F2);
    EXPECT_EQ(host->batchRenames, 1);
    EXPECT_EQ(field(), nullptr);
    for (auto modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        selectOnly("b.txt");
        press(Qt::Key_F2, modifier);
        EXPECT_EQ(field(), nullptr) << "F2 with a modifier renames nothing";
    }
    press(Qt::Key_F2);
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(grid->renamingLocation(), at("b.txt"));
    finishWith(Qt::Key_Escape);

    // Return, and Enter on the keypad, open what is selected as a double click does.
    press(Qt::Key_Return);
    // Keypad keys carry KeypadModifier, which must not count as a modifier held by the user.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(field(), nullptr);
    // Two openings came from Ctrl+Down above, so these are the third and fourth.
    ASSERT_EQ(host->opened.size(), 4u);
    EXPECT_EQ(namesOf(host->opened[2]), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(namesOf(host->opened[3]), (std::vector<std::string>{"b.txt"}));
}

TEST_F(ThumbnailGridTest, ARenameStartsWithTheBaseNameSelected)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a.b", "a.b"},          // a folder: the whole name
        {"a.b.txt", "a.b"},      // a file: up to its extension
        {"a", "a"},              // a file without one
    };
    for (const auto& [name, selected] : cases) {
        startRenaming(name);
        EXPECT_EQ(field()->text().toStdString(), name);
        EXPECT_EQ(field()->selectedText().toStdString(), selected) << name;
        finishWith(Qt::Key_Escape);
        EXPECT_FALSE(grid->renamingLocation());
    }
    // Entries are in the order of the cases, so index 0 is the folder "a.b" and index 2 the file
    // "a".
    auto started = log.withMessage("Inline rename started");
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].params->at("path"), at("a.b").path());
    EXPECT_EQ(started[0].params->at("view"), "thumbnails");
    auto cancelled = log.withMessage("Inline rename cancelled");
    ASSERT_EQ(cancelled.size(), 3u);
    EXPECT_EQ(cancelled[2].params->at("path"), at("a").path());
    EXPECT_TRUE(host->renames.empty()) << "Escape renames nothing";
}

TEST_F(ThumbnailGridTest, RenamesAreCheckedAsInTheListAndSentWhenChanged)
{
    // One more than the 255 bytes that common Linux file systems allow for a name.
    const std::string tooLong(256, 'x');
    const std::vector<std::pair<std::string, bool>> cases{
        {"b.txt", false},   // unchanged: nothing is sent
        {"", false},        // refused from here on
        {"a/b.txt", false},
        {"..", false},
        {tooLong, false},
        {"renamed.txt", true},
    };
    for (const auto& [typed, sent] : cases) {
        // The accepted name is given to c.txt, so b.txt keeps its name and can serve all the other
        // cases.
        startRenaming(sent ? "c.txt" : "b.txt");
        const std::size_t before = host->renames.size();
        field()->setText(QString::fromStdString(typed));
        finishWith(Qt::Key_Return);
        EXPECT_EQ(host->renames.size(), before + (sent ? 1 : 0)) << typed.substr(0, 20);
        if (!sent && typed != "b.txt") {
            // Return keeps the field open with what was typed; the item keeps its name.
            EXPECT_TRUE(grid->renamingLocation()) << typed.substr(0, 20);
            EXPECT_EQ(field()->text().toStdString(), typed);
            finishWith(Qt::Key_Escape);
        }
        EXPECT_FALSE(grid->renamingLocation());
    }
    // The empty name, the one with a slash, "..", and the one that is too long; the unchanged name
    // ends the edit without counting as refused.
    EXPECT_EQ(log.withMessage("Inline rename refused").size(), 4u);
    EXPECT_TRUE(exists(dir / "b.txt"));
    EXPECT_TRUE(exists(dir / "renamed.txt")) << "the host's rename ran";
    EXPECT_FALSE(exists(dir / "c.txt"));

    // A name that differs only in its Unicode normalisation is a new name.
    const std::string composed = "caf\xC3\xA9.txt";    // é as one code point
    const std::string decomposed = "cafe\xCC\x81.txt"; // e and a combining acute accent
    writeText(dir / composed, "café");
    ASSERT_TRUE(runEventsUntil([&] { return rowOf(composed) >= 0; }));
    startRenaming(composed);
    field()->setText(QString::fromUtf8(decomposed.c_str()));
    finishWith(Qt::Key_Return);
    // The second after "renamed.txt". Both spellings look the same on screen, so a comparison that
    // normalised them would have taken this for an unchanged name.
    ASSERT_EQ(host->renames.size(), 2u);
    EXPECT_EQ(host->renames.back().name, decomposed);
}

TEST_F(ThumbnailGridTest, AnEditSurvivesAReloadWithItsTextAndSelectionAndEndsWhenItsItemGoes)
{
    startRenaming("b.txt");
    field()->setText("typed so far");
    // Three characters from index 2 of "typed so far" are "ped", a selection that neither a fresh
    // field nor a select-all would show.
    field()->setSelection(2, 3);
    // A new size changes the tiles' geometry as well, so the field has to survive more than a
    // plain refresh: 200 gives tiles of 224 × 250.
    SettingsStore::standard().set(SettingsKey::thumbnailSize, 200.0);
    grid->reloadItems();
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(grid->itemSize(), QSize(224, 250));
    EXPECT_EQ(grid->renamingLocation(), at("b.txt"));
    EXPECT_EQ(field()->text(), "typed so far");
    EXPECT_EQ(field()->selectedText(), "ped");
    EXPECT_EQ(log.withMessage("Inline rename started").size(), 1u) << "a resumed edit is not logged again";

    // Deleted on disk, not through the pane, which has to notice it while events run.
    ASSERT_EQ(::unlink((dir / "b.txt").c_str()), 0);
    ASSERT_TRUE(runEventsUntil([&] { return rowOf("b.txt") < 0; }));
    EXPECT_EQ(field(), nullptr);
    EXPECT_FALSE(grid->renamingLocation());
    EXPECT_TRUE(host->renames.empty()) << "an edit whose item went is dropped";
}

TEST_F(ThumbnailGridTest, AClickOnTheOneSelectedNameRenamesAfterTheDoubleClickInterval)
{
    // The name must belong to the sole selected item before the click; the click that selects an
    // item does not rename it.
    selectOnly("c.txt");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onName("c.txt"));
    // The click only starts the wait; the field appears once a second click can no longer make it
    // a double click.
    EXPECT_TRUE(view().renamePending());
    ASSERT_TRUE(runEventsUntil([&] { return field() != nullptr; }));
    EXPECT_EQ(grid->renamingLocation(), at("c.txt"));
    finishWith(Qt::Key_Escape);

    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Case> cases{
        {"on the picture, not the name", [&] { click("c.txt"); }},
        {"with a modifier", [&] { QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, onName("c.txt")); }},
        {"a double click",
         [&] {
             // The first click of the pair is sent by itself, so a rename is already pending when
             // the double click has to cancel it.
             QTest::mousePress(viewport(), Qt::LeftButton, {}, onName("c.txt"));
             QTest::mouseRelease(viewport(), Qt::LeftButton, {}, onName("c.txt"));
             QTest::mouseDClick(viewport(), Qt::LeftButton, {}, onName("c.txt"));
         }},
        {"moved 4 points", [&] {
             QTest::mousePress(viewport(), Qt::LeftButton, {}, onName("c.txt"));
             QTest::mouseRelease(viewport(), Qt::LeftButton, {}, onName("c.txt") + QPoint(4, 0));
         }},
        {"a key during the interval",
         [&] {
             QTest::mouseClick(viewport(), Qt::LeftButton, {}, onName("c.txt"));
             ASSERT_TRUE(view().renamePending());
             // Shift alone changes nothing in the grid, yet any key press has to end the wait.
             QTest::keyClick(&view(), Qt::Key_Shift);
         }},
    };
    for (const auto& c : cases) {
        // Each case starts afresh, since the one before may have changed the selection.
        selectOnly("c.txt");
        view().setFocus();
        c.act();
        EXPECT_FALSE(view().renamePending()) << c.what;
        EXPECT_EQ(field(), nullptr) << c.what;
    }
    ASSERT_EQ(host->doubleClicked.size(), 1u);
    EXPECT_EQ(host->doubleClicked[0].name, "c.txt");

    // The same click while another widget has the focus only focuses the grid.
    QLineEdit elsewhere(window.get());
    elsewhere.show();
    elsewhere.setFocus();
    selectOnly("c.txt");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onName("c.txt"));
    EXPECT_FALSE(view().renamePending());
}

TEST_F(ThumbnailGridTest, ReloadsReachTheGridAsRowRangesAndANewOrderResetsIt)
{
    QSignalSpy reset(&grid->tiles(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&grid->tiles(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&grid->tiles(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&grid->tiles(), &QAbstractItemModel::dataChanged);
    selectOnly("c.txt");

    writeText(dir / "bb.txt", "bb");
    writeText(dir / "e.txt", "a longer e");
    pane->reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return rowOf("bb.txt") >= 0; }));
    // A single inserted range whose first and last row are the same: the tiles around the new file
    // are not touched.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), rowOf("bb.txt"));
    EXPECT_EQ(inserted[0][2].toInt(), rowOf("bb.txt"));
    // e.txt grew: its tile is told of it (others may be too, since reading a file changes when it was read).
    EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [&](const QList<QVariant>& range) {
        return range[0].toModelIndex().row() <= rowOf("e.txt") && rowOf("e.txt") <= range[1].toModelIndex().row();
    }));
    EXPECT_EQ(gridSelection(), std::vector<std::string>{"c.txt"});

    ::unlink((dir / "d.txt").c_str());
    pane->reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return rowOf("d.txt") < 0; }));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(reset.size(), 0);
    // Compares addresses: the grid hands out the pane's own item at the same row, not a copy.
    EXPECT_EQ(grid->tiles().item(rowOf("c.txt")), &pane->items()[static_cast<std::size_t>(rowOf("c.txt"))]);

    // Scattered changes move the tiles in one change of layout; the selection stays on its tile.
    QSignalSpy layout(&grid->tiles(), &QAbstractItemModel::layoutChanged);
    // Ten more separate runs than the grid passes on one by one in a reload.
    const int pairs = static_cast<int>(app::ThumbnailGridModel::maxRangesPerReload) + 10;
    // Even numbers first: they stand side by side after g.txt, so they arrive as a run and cause
    // no change of layout.
    for (int i = 0; i < pairs; ++i) {
        writeText(dir / ("n-" + std::to_string(2 * i) + ".txt"), "");
    }
    pane->reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return rowOf("n-" + std::to_string(2 * pairs - 2) + ".txt") >= 0; }));
    // Each odd number falls behind its even neighbour, which makes as many separate runs as there
    // are files and passes the limit.
    for (int i = 0; i < pairs; ++i) {
        writeText(dir / ("n-" + std::to_string(2 * i + 1) + ".txt"), "");
    }
    pane->reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return rowOf("n-" + std::to_string(2 * pairs - 1) + ".txt") >= 0; }));
    EXPECT_EQ(layout.size(), 1);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(gridSelection(), std::vector<std::string>{"c.txt"});

    pane->setSort(SortDescriptor{SortKey::name, false, false});
    ASSERT_TRUE(runEventsUntil([&] { return reset.size() == 1; }));
    // Sorted downwards, the highest number comes first, which also shows that digits in names are
    // compared as numbers.
    EXPECT_EQ(grid->tiles().item(0)->name, "n-" + std::to_string(2 * pairs - 1) + ".txt");
}

TEST_F(ThumbnailGridTest, TheContextMenuIsForTheTileUnderThePointer)
{
    pane->setSelection({at("b.txt"), at("c.txt")});
    auto menuAt = [&](QPoint point) {
        // Sent straight to the viewport, so no mouse press comes before it and the menu code alone
        // has to adjust the selection.
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport()->mapToGlobal(point));
        QCoreApplication::sendEvent(viewport(), &event);
    };
    menuAt(centreOf("c.txt"));
    ASSERT_EQ(host->menus.size(), 1u);
    EXPECT_EQ(namesOf(host->menus[0]), (std::vector<std::string>{"b.txt", "c.txt"})) << "a selected tile keeps them all";
    menuAt(centreOf("e.txt"));
    EXPECT_EQ(namesOf(host->menus[1]), (std::vector<std::string>{"e.txt"}));
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"e.txt"}));
    menuAt(QPoint(viewport()->width() - 5, viewport()->height() - 5));
    // Over empty space the menu is still asked for, with no items, and the selection is cleared.
    EXPECT_TRUE(host->menus[2].empty());
    EXPECT_TRUE(pane->selection().empty());
}

TEST_F(ThumbnailGridTest, DragsCarryTheTilesAndDropsGoIntoFolderTilesOrThePanesFolder)
{
    QModelIndexList tiles{tileOf("b.txt"), tileOf("c.txt"), tileOf("Folder")};
    auto data = grid->dragData(tiles);
    ASSERT_TRUE(data);
    // The locations keep the order in which the tiles were passed.
    EXPECT_EQ(app::FilePasteboard::locations(*data), (std::vector<FileLocation>{at("b.txt"), at("c.txt"), at("Folder")}));
    EXPECT_EQ(data->urls().size(), 3) << "local items carry their file URLs";
    auto started = log.withMessage("Drag started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].params->at("count"), "3");
    EXPECT_EQ(started[0].params->at("pane"), "0");
    EXPECT_TRUE(app::DragOutCoordinator::shared().dragStartedAt);

    const auto dropped = dragOf({at("elsewhere/dropped.txt")});
    EXPECT_NE(grid->validateDrop(dropped, centreOf("Folder")), DragOperation::none);
    EXPECT_NE(grid->acceptDrop(dropped, centreOf("Folder")), DragOperation::none);
    EXPECT_NE(grid->acceptDrop(dropped, centreOf("d.txt")), DragOperation::none);
    // Two, for the two accepted drops; validateDrop() only answers and leaves the host alone.
    ASSERT_EQ(host->drops.size(), 2u);
    EXPECT_EQ(host->drops[0].destination, at("Folder"));
    EXPECT_EQ(host->drops[1].destination, at("")) << "a file tile is no destination of its own";
    EXPECT_TRUE(app::DragOutCoordinator::shared().internalDropAt);

    // Refused: an item into the folder it lies in, a folder into itself, and a drag that carries no
    // locations (a promise of another program's).
    EXPECT_EQ(grid->acceptDrop(dragOf({at("b.txt")}), centreOf("d.txt")), DragOperation::none);
    EXPECT_EQ(grid->acceptDrop(dragOf({at("Folder")}), centreOf("Folder")), DragOperation::none);
    EXPECT_EQ(grid->acceptDrop(dragOf({}), centreOf("Folder")), DragOperation::none);
    EXPECT_EQ(host->drops.size(), 2u);
}

TEST_F(ThumbnailGridTest, HoveringOverAFolderTileSpringsItOpen)
{
    // A short delay keeps the wait for the spring brief. The fixture does not remove this key, so
    // the test does so at its end.
    SettingsStore::standard().set(app::SpringLoader::delayKey, 0.05);
    const auto dropped = dragOf({at("elsewhere/dropped.txt")});
    grid->validateDrop(dropped, centreOf("d.txt"));
    EXPECT_FALSE(grid->springLoader().target()) << "a file tile does not spring open";
    grid->validateDrop(dragOf({at("Folder")}), centreOf("Folder"));
    EXPECT_FALSE(grid->springLoader().target()) << "nor a folder the drop rules refuse";
    grid->validateDrop(dropped, centreOf("Folder"));
    EXPECT_EQ(grid->springLoader().target(), at("Folder"));
    // Leaves nothing armed, so the opening checked below must come from the second hover.
    grid->dragLeft();
    EXPECT_FALSE(grid->springLoader().isArmed()) << "leaving the grid cancels the spring";

    // The spring opens the folder while the button is down, with history.
    const QPoint empty = viewport()->mapTo(window.get(), QPoint(viewport()->width() - 5, viewport()->height() - 5));
    // Sent to the window and not to the widget, so that it passes through Qt's own window event
    // handling, where the state of the buttons is kept. The spot is empty, so no tile is pressed.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, empty);
    grid->validateDrop(dropped, centreOf("Folder"));
    ASSERT_TRUE(runEventsUntil([&] { return pane->location() == at("Folder"); }));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, empty);
    // The folder that was left is on top of the back stack, so the user can go back after a
    // spring.
    EXPECT_EQ(pane->backStack().back(), at(""));
    SettingsStore::standard().remove(app::SpringLoader::delayKey);
}

} // namespace
} // namespace sorvel::testing
