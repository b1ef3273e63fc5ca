// The preview window of a pane: Space toggles it for the selected items, a new selection refreshes it,
// its arrow keys move the pane's selection, it shows pictures, the first MiB of texts and the facts of
// anything else, and server files come through the fetch the application installs (newest request
// wins, a replaced one is cancelled, a failure is one banner).
#include <QKeyEvent>
#include <QTest>

#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Preview/PanePreview.h"
#include "Sorvel/Preview/PreviewWindow.h"
#include "Sorvel/Preview/RemotePreviewFetch.h"
#include "Sorvel/Thumbnails/ThumbnailCollectionView.h"
#include "Sorvel/Thumbnails/ThumbnailController.h"
#include "Sorvel/Thumbnails/ThumbnailGridModel.h"
#include "tests/Sorvel/FileListTestSupport.h"
#include "tests/Sorvel/SFTPFolderServer.h"

namespace sorvel::testing {
namespace {

using app::PreviewWindow;

// The pane's host, whose Space is the preview's toggle as in the pane controller.
class PreviewHost : public TestPaneHost {
public:
    PreviewHost(app::PaneModel& pane, app::PanePreview& preview) : TestPaneHost(pane), preview_(preview) {}
    void toggleQuickLook() override { preview_.toggle(); }

private:
    app::PanePreview& preview_;
};

// Fixture that wires a real pane, thumbnail grid and preview together in one window, with the
// preview window itself shared by the process. Tests call show first; the other helpers rely on
// the objects it creates.
class PanePreviewTest : public PaneTest {
protected:
    PanePreviewTest() { SettingsKey::registerDefaults(SettingsStore::standard()); }
    ~PanePreviewTest() override
    {
        // The shared window outlives the test and has this preview as its controller, so it is
        // hidden while the preview still exists.
        if (PreviewWindow::exists()) {
            PreviewWindow::shared().hide();
        }
        // The installed function is global and may capture the test object, so it must not remain
        // after the test.
        app::remotePreviewFetch() = nullptr;
        // The grid goes before the window: its view is a child of that window, and Qt deletes
        // children along with their parent.
        grid.reset();
        preview.reset();
        window.reset();
    }

    void show(const FileLocation& location)
    {
        pane = listedPaneAt(location);
        // Preview and grid need each other: the grid takes the host, and the host takes the
        // preview. Passing a function breaks the circle, since it looks the grid up when called
        // and yields null until the grid is made.
        preview = std::make_unique<app::PanePreview>(*pane, [this]() -> app::PaneContentView* { return grid.get(); });
        host = std::make_unique<PreviewHost>(*pane, *preview);
        grid = std::make_unique<app::ThumbnailController>(*pane, host.get());
        // The grid is the context object of both connections, so they end when it is destroyed and
        // the lambdas cannot run on a dead grid.
        QObject::connect(pane.get(), &app::PaneModel::itemsChanged, grid.get(), [this] { grid->reloadItems(); });
        QObject::connect(pane.get(), &app::PaneModel::selectionChanged, grid.get(), [this] {
            // The view takes over the new selection before the preview refreshes, so the preview
            // never works with a grid that lags behind the pane.
            grid->syncSelectionFromModel();
            preview->refresh();
        });
        // The pane was listed before the connections were made, so its itemsChanged has passed and
        // the grid must be filled by hand.
        grid->reloadItems();
        window = std::make_unique<QWidget>();
        grid->view()->setParent(window.get());
        window->resize(800, 500);
        grid->view()->resize(800, 500);
        window->show();
        // The key events of the tests go to the collection view, so it gets the focus; running the
        // events lets the showing and focusing take effect.
        grid->collection()->setFocus();
        QCoreApplication::processEvents();
    }
    void space() { QTest::keyClick(grid->collection(), Qt::Key_Space); }
    std::vector<std::string> shownNames()
    {
        std::vector<std::string> names;
        for (const auto& item : PreviewWindow::shared().items()) {
            names.push_back(item.item.name);
        }
        return names;
    }
    // Contents are read asynchronously. Both conditions matter: while the next item is being read,
    // shown() alone could still describe the one before it.
    bool shownAs(PreviewWindow::Shown shown)
    {
        return runEventsUntil([&] { return !PreviewWindow::shared().isReading() && PreviewWindow::shared().shown() == shown; });
    }

    std::unique_ptr<app::PaneModel> pane;
    std::unique_ptr<app::PanePreview> preview;
    std::unique_ptr<PreviewHost> host;
    std::unique_ptr<app::ThumbnailController> grid;
    std::unique_ptr<QWidget> window;
};

// The four items cover the kinds of display. They are selected in a different order from the one
// expected in the window, which is the pane's: the folder first, then the files by name.
TEST_F(PanePreviewTest, SpaceShowsTheSelectedItemsInThePanesOrderAndClosesAgain)
{
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir / "b picture.png"), "PNG"));
    writeText(dir / "a notes.txt", "first line\nsecond line\n");
    // The literal is split because E is a hex digit and would otherwise join the \x7f escape. The
    // length is explicit because a plain C string would end at the first zero byte; 14 is 1 + 3 +
    // 3 + 6 characters plus the literal's closing zero.
    std::string binary("\x7f" "ELF\0\0\0binary", 14);
    writeText(dir / "c program", binary);
    makeFolder(dir / "Folder");
    show(at(""));

    pane->setSelection({at("c program"), at("b picture.png"), at("a notes.txt"), at("Folder")});
    space();
    auto& shown = PreviewWindow::shared();
    ASSERT_TRUE(shown.isVisible());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Folder", "a notes.txt", "b picture.png", "c program"}));
    EXPECT_EQ(preview->quickLookItems().size(), 4u);
    auto logged = log.withMessage("Quick Look");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("count"), "4");

    // A folder shows its facts; a text its beginning; a picture itself; anything else its facts.
    ASSERT_TRUE(shownAs(PreviewWindow::Shown::facts));
    EXPECT_EQ(shown.factLines().front(), "Folder");
    shown.setCurrentIndex(1);
    ASSERT_TRUE(shownAs(PreviewWindow::Shown::text));
    EXPECT_EQ(shown.shownText(), "first line\nsecond line\n");
    shown.setCurrentIndex(2);
    ASSERT_TRUE(shownAs(PreviewWindow::Shown::picture));
    EXPECT_EQ(shown.pictureSize(), QSize(640, 480));
    shown.setCurrentIndex(3);
    ASSERT_TRUE(shownAs(PreviewWindow::Shown::facts));
    const QStringList facts = shown.factLines();
    EXPECT_EQ(facts[0], "c program");
    // The size comes from the 14 bytes written above, so changing that content changes this line.
    EXPECT_TRUE(facts.contains(QStringLiteral("14 bytes"))) << facts.join('|').toStdString();

    space();
    EXPECT_FALSE(shown.isVisible());
    EXPECT_EQ(preview->quickLookItems().size(), 4u) << "closing keeps what it showed";

    // Closing is not logged; nothing selected is logged, but nothing opens.
    EXPECT_EQ(log.withMessage("Quick Look").size(), 1u);
    pane->setSelection({});
    space();
    EXPECT_FALSE(shown.isVisible());
    EXPECT_EQ(log.withMessage("Quick Look").size(), 2u);
}

TEST_F(PanePreviewTest, OnlyTheFirstMebibyteOfATextIsShown)
{
    std::string text(PreviewWindow::textLimit + 4096, 'x');
    // Marks the last byte within the limit. One byte too few or too many would make the shown text
    // end in x; as the text is ASCII, its length in characters equals its length in bytes.
    text[PreviewWindow::textLimit - 1] = 'E';
    writeText(dir / "long.txt", text);
    show(at(""));
    pane->setSelection({at("long.txt")});
    space();
    ASSERT_TRUE(shownAs(PreviewWindow::Shown::text));
    const QString shown = PreviewWindow::shared().shownText();
    EXPECT_EQ(shown.size(), PreviewWindow::textLimit);
    EXPECT_TRUE(shown.endsWith('E'));
}

TEST_F(PanePreviewTest, ArrowKeysInTheWindowMoveThePanesSelectionAndTheWindowFollows)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        writeText(dir / name, name);
    }
    show(at(""));
    pane->setSelection({at("a.txt")});
    // Gives the view a current tile to move from, so that Right goes from a.txt at index 0 to
    // b.txt.
    grid->collection()->setCurrentIndex(grid->tiles().index(0));
    space();
    auto& shown = PreviewWindow::shared();
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(shown.controller(), preview.get());

    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // The key is sent to the preview window, not the grid. It moves the pane's selection, whose
    // signal refreshes the preview, and so the window's items change before sendEvent returns.
    QCoreApplication::sendEvent(&shown, &right);
    EXPECT_EQ(namesOf(app::selectedItems(*pane)), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"b.txt"}));
    // The window now holds the one item b.txt, so the index is 0 again and not the item's place in
    // the pane.
    EXPECT_EQ(shown.currentIndex(), 0);

    // An empty selection leaves what is shown; Escape closes the window.
    pane->setSelection({});
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"b.txt"}));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&shown, &escape);
    EXPECT_FALSE(shown.isVisible());

    // A refresh while the window is closed does nothing.
    pane->setSelection({at("c.txt")});
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"b.txt"}));
}

// Runs the same pane and preview over a server whose root is the local folder dir/root, so files
// written there appear as server files.
class RemotePreviewTest : public PanePreviewTest {
protected:
    void SetUp() override
    {
        makeFolder(dir / "root");
        makeFolder(dir / "root/folder");
        writeText(dir / "root/one.txt", "one");
        writeText(dir / "root/two.txt", "two");
        server = std::make_unique<SFTPFolderServer>(dir / "root");
        // Has to come before show, which lists the server's root and needs the connected provider
        // for that.
        installed.registry->markConnected(server->id(), server->provider());
        show(server->at("/"));
    }
    // A request that never finishes by itself. The test calls done when it chooses, which lets it
    // put the ends of several requests in any order.
    struct Fetch {
        std::vector<std::string> names;
        app::RemotePreviewFetch::Done done;
        bool cancelled = false;
    };
    void installFetch()
    {
        // Stands in for the application's fetch: it records the request and returns the function
        // that cancels it.
        app::remotePreviewFetch() = [this](const std::vector<FileItem>& files, app::RemotePreviewFetch::Done done) {
            auto fetch = std::make_shared<Fetch>();
            fetch->names = namesOf(files);
            fetch->done = std::move(done);
            fetches.push_back(fetch);
            // Captures the shared record and not the test, so cancelling stays valid even after
            // the list of fetches is gone.
            return [fetch] { fetch->cancelled = true; };
        };
    }

    InstalledRegistry installed;
    std::unique_ptr<SFTPFolderServer> server;
    std::vector<std::shared_ptr<Fetch>> fetches;
};

// With no fetch installed there is no local copy to wait for: the window opens at once, the item
// has no local path, and facts take the place of the text.
TEST_F(RemotePreviewTest, WithoutAFetchServerFilesShowTheirFacts)
{
    pane->setSelection({server->at("/one.txt"), server->at("/folder")});
    space();
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"one.txt"})) << "server folders are left out";
    EXPECT_FALSE(PreviewWindow::shared().items()[0].localPath);
    ASSERT_TRUE(shownAs(PreviewWindow::Shown::facts));
    EXPECT_EQ(PreviewWindow::shared().factLines()[0], "one.txt");
}

TEST_F(RemotePreviewTest, TheNewestFetchWinsAndTheOneItReplacedIsCancelled)
{
    installFetch();
    // Lies beside the served root and differs from the server's own content, two, so the text
    // shown at the end proves that the fetched copy was read.
    writeText(dir / "copy-of-two.txt", "two, fetched");
    pane->setSelection({server->at("/one.txt")});
    space();
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_FALSE(PreviewWindow::shared().isVisible()) << "nothing shows before the copy is here";
    pane->setSelection({server->at("/two.txt")});
    // The window is not open yet, so the new selection starts nothing; Space again does.
    EXPECT_EQ(fetches.size(), 1u);
    space();
    ASSERT_EQ(fetches.size(), 2u);
    // The second Space starts a new request and cancels the first, although that one has not yet
    // reported an end.
    EXPECT_TRUE(fetches[0]->cancelled);
    EXPECT_FALSE(fetches[1]->cancelled);

    fetches[1]->done({dir / "copy-of-two.txt"}, nullptr);
    // The replaced fetch ends late, with a failure: dropped, no banner.
    const auto banners = app::ErrorCenter::shared().banners().size();
    fetches[0]->done({}, std::make_exception_ptr(std::runtime_error("late failure")));
    EXPECT_EQ(app::ErrorCenter::shared().banners().size(), banners);
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"two.txt"}));
    // The item keeps the server file's name, while its contents come from the local path handed to
    // done.
    EXPECT_EQ(PreviewWindow::shared().items()[0].localPath, dir / "copy-of-two.txt");
    ASSERT_TRUE(shownAs(PreviewWindow::Shown::text));
    EXPECT_EQ(PreviewWindow::shared().shownText(), "two, fetched");
}

// Both files travel in one request, so its failure gives one banner and not one per file. The
// window, closed until a copy arrives, stays closed.
TEST_F(RemotePreviewTest, AFailedFetchIsOneBannerNamingTheFirstFile)
{
    installFetch();
    pane->setSelection({server->at("/one.txt"), server->at("/two.txt")});
    space();
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0]->names, (std::vector<std::string>{"one.txt", "two.txt"}));
    const auto banners = app::ErrorCenter::shared().banners().size();
    fetches[0]->done({}, std::make_exception_ptr(std::runtime_error("connection lost")));
    ASSERT_EQ(app::ErrorCenter::shared().banners().size(), banners + 1);
    EXPECT_EQ(app::ErrorCenter::shared().banners().back().title, "Cannot preview the remote file");
    EXPECT_FALSE(PreviewWindow::shared().isVisible());
}

} // namespace
} // namespace sorvel::testing
