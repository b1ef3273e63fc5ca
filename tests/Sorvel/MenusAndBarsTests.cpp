// The pane's menus and bars in a real window over real folders: the item and background context menus,
// Open With against what gio itself lists for a private desktop, opening several folders when this
// program is the folder application, the breadcrumb's collapse order, and the status bar's texts.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "Sorvel/Pane/BatchRenameSheet.h"
#include "Sorvel/Pane/BreadcrumbView.h"
#include "Sorvel/Pane/FileMenus.h"
#include "Sorvel/Pane/PaneViewController.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainToolbar.h"
#include "Sorvel/Window/MainWindowController.h"
#include "Sorvel/Window/StatusBar.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelCore/OpenWith/OpenWithPreferences.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "tests/Sorvel/ShellTestSupport.h"

namespace sorvel::testing {
namespace {

using app::Command;
using app::PaneViewController;

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// calling test is marked failed but runs on. An existing file is truncated, and the text is on
// disk once the QFile goes out of scope.
void write(const std::string& path, const std::string& text)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path;
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// Output ending in a newline yields a last, empty line, which callers have to skip. The wait is
// limited to 60 seconds.
QStringList runLines(const QString& program, const QStringList& arguments)
{
    QProcess process;
    startPeer(process, program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
}

// A desktop of the test's own, made before anything asks GIO about applications (each test runs in
// a process of its own): the fixture entries in the user's applications folder, their MIME cache,
// and the fixture mimeapps.list as the user's.
struct PrivateDesktop {
    // Without folderDefault the fixture's own default for folders stays. Construct this before
    // paneWith, since that launches the application, which must already see the changed
    // environment.
    explicit PrivateDesktop(const std::string& root, const std::string& folderDefault = "")
    {
        const std::string fixtures = std::string(SORVEL_FIXTURES_DIR) + "/desktop/";
        // mkdir makes one level at a time, so "/data" has to come before "/data/applications".
        for (auto folder : {"/data", "/data/applications", "/config", "/system"}) {
            ::mkdir((root + folder).c_str(), 0755);
        }
        for (auto id : {"sorvel-test-editor", "sorvel-test-viewer", "sorvel-test-files"}) {
            QFile::copy(QString::fromStdString(fixtures + id + ".desktop"),
                        QString::fromStdString(root + "/data/applications/" + id + ".desktop"));
        }
        // The program's own entry claims folders, so it can be chosen as their default. Its Exec
        // is /bin/true, so launching it through the desktop would do nothing.
        write(root + "/data/applications/" + core::OwnDesktopEntry::desktopID,
              "[Desktop Entry]\nType=Application\nName=Sorvel\nExec=/bin/true %U\nMimeType=inode/directory;\n");
        QFile list(QString::fromStdString(fixtures + "mimeapps.list"));
        list.open(QIODevice::ReadOnly);
        auto text = QString::fromUtf8(list.readAll()).toStdString();
        if (!folderDefault.empty()) {
            // The fixture has to contain this exact line: when find returns npos,
            // std::string::replace throws out_of_range. Only the desktop ID changes, and the
            // closing semicolon is put back.
            const std::string line = "inode/directory=sorvel-test-files.desktop;";
            text.replace(text.find(line), line.size(), "inode/directory=" + folderDefault + ";");
        }
        write(root + "/config/mimeapps.list", text);
        // The tool builds the MIME cache from the MimeType lines of the desktop files, so it runs
        // after the last of them is written.
        QProcess::execute(QStringLiteral("/usr/bin/update-desktop-database"),
                          {QString::fromStdString(root + "/data/applications")});
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root + "/system:/usr/share").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }
};

// What gio answers for a type: the default first, then the other registered applications in its order.
std::vector<std::string> gioOrder(const QString& type)
{
    // The order starts with the default application, if gio names one, followed by the registered
    // ones. The headings are matched by their English wording.
    std::vector<std::string> order;
    QString section;
    for (const auto& line : runLines(QStringLiteral("/usr/bin/gio"), {QStringLiteral("mime"), type})) {
        if (line.startsWith(QLatin1String("Default application for"))) {
            // The ID follows the last colon and space, so a line ending in ": x.desktop" yields
            // "x.desktop". Two is the length of that separator.
            order.push_back(line.mid(line.lastIndexOf(QLatin1String(": ")) + 2).toStdString());
        } else if (!line.isEmpty() && !line.startsWith(QLatin1Char('\t'))) {
            // A line that is neither empty nor indented by a tab opens a new section. Indented
            // lines count only under the "Registered" heading, so entries of other sections are
            // passed over.
            section = line;
        } else if (section.startsWith(QLatin1String("Registered")) && line.size() > 1) {
            auto id = line.mid(1).toStdString();
            // gio can list the default again among the registered applications. Skipping the
            // repeat keeps it in first place and keeps the IDs unique, as the comparison with the
            // menu needs.
            if (std::find(order.begin(), order.end(), id) == order.end()) {
                order.push_back(id);
            }
        }
    }
    return order;
}

// Hidden actions are left out and separators become "-", so a test can compare a menu's titles,
// order and grouping as one list. Separators are added without asking whether they are visible.
QStringList titlesOf(const QMenu& menu)
{
    QStringList titles;
    for (auto* action : menu.actions()) {
        if (action->isSeparator()) {
            titles << QStringLiteral("-");
        } else if (action->isVisible()) {
            titles << action->text();
        }
    }
    return titles;
}

// The first action with exactly this text wins, hidden or not, and null means there is none.
// Submenus are not searched: their items are reached through the action's own menu().
QAction* find(const QMenu& menu, const QString& title)
{
    for (auto* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

// The desktop ID is what remains of the object name after the prefix:
// "openwith.app.sorvel-test-viewer.desktop" gives "sorvel-test-viewer.desktop". The item ending in
// "other" stands for no listed application and is dropped, and the menu's order is kept.
std::vector<std::string> applicationsIn(const QMenu& menu, const QString& prefix)
{
    std::vector<std::string> ids;
    for (auto* action : menu.actions()) {
        if (action->objectName().startsWith(prefix) && action->objectName() != prefix + QStringLiteral("other")) {
            ids.push_back(action->objectName().mid(prefix.size()).toStdString());
        }
    }
    return ids;
}

// Tests call paneWith first, as it creates the files and launches the program, and then itemsNamed
// on the pane it returns. Anything the program has to find at launch, such as a private desktop,
// must be set up before paneWith.
class MenusTest : public ShellTest {
protected:
    // A window at the scratch folder, which holds `names` (those ending in "/" are folders).
    PaneViewController& paneWith(const std::vector<std::string>& names)
    {
        for (const auto& name : names) {
            if (name.ends_with('/')) {
                ::mkdir((dir / name.substr(0, name.size() - 1)).c_str(), 0755);
            } else {
                // Every file holds one byte, so the size of a selection in bytes equals its number
                // of files. The status summary test relies on this.
                write(dir / name, "x");
            }
        }
        launch();
        auto& pane = static_cast<PaneViewController&>(primary().activePane());
        pane.model().navigate(local(dir.path()));
        EXPECT_TRUE(showing(pane.model(), local(dir.path())));
        // The listing may arrive after the location has changed, so the wait is for the item
        // count. Each name must therefore be one that the pane lists, or the count is never
        // reached.
        EXPECT_TRUE(runEventsUntil([&] { return pane.model().items().size() == names.size(); }));
        return pane;
    }
    // Selects the items so named; the pane's selected items, as its views hand them to the menus.
    app::ItemList itemsNamed(PaneViewController& pane, std::initializer_list<std::string> names)
    {
        // A name that matches no item is passed over silently, so a test that depends on all of
        // them should check the size of the result.
        app::LocationSet selection;
        for (const auto& name : names) {
            for (const auto& item : pane.model().items()) {
                if (item.name == name) {
                    selection.insert(item.location);
                }
            }
        }
        // This replaces the pane's earlier selection and leaves the new one in place, which is
        // what commands performed on the pane afterwards work on.
        pane.model().setSelection(selection);
        return pane.model().selectedItems();
    }
};

TEST_F(MenusTest, ItemMenusFollowWhatIsSelected)
{
    auto& pane = paneWith({"a/", "b/", "notes.txt", "data.bin", "pack.zip"});
    struct Case {
        std::initializer_list<std::string> selected;
        QStringList present;
        QStringList absent;
    };
    // The three selections are one folder, two folders, and files with an archive among them. One
    // folder can open in a new tab but offers no Open With. "Extract" appears although only one of
    // the three files is an archive, and the counts in the titles follow the selection.
    const Case cases[] = {
        {{"a"}, {"Open", "Open in New Tab", "Show in File Manager", "Compress “a”", "Tags", "Move to Trash"},
         {"Open With", "Extract", "Remove Tags", "Show Origin…", "Delete…"}},
        {{"a", "b"}, {"Open With", "Compress 2 Items", "Delete Permanently…"}, {"Open in New Tab", "Extract"}},
        {{"notes.txt", "data.bin", "pack.zip"}, {"Open With", "Extract", "Compress 3 Items"}, {"Open in New Tab"}},
    };
    for (const auto& c : cases) {
        auto items = itemsNamed(pane, c.selected);
        // A misspelt or unlisted name would shorten the list and test the wrong menu.
        ASSERT_EQ(items->size(), c.selected.size());
        auto menu = pane.contextMenu(*items);
        ASSERT_NE(menu, nullptr);
        const auto titles = titlesOf(*menu);
        for (const auto& title : c.present) {
            EXPECT_TRUE(titles.contains(title)) << title.toStdString() << " in " << titles.join('|').toStdString();
        }
        for (const auto& title : c.absent) {
            EXPECT_FALSE(titles.contains(title)) << title.toStdString() << " in " << titles.join('|').toStdString();
        }
        // A present "Extract" must occur exactly once, even in a mixed selection; an absent one
        // counts 0, which the expression also accepts.
        EXPECT_EQ(titles.count(QStringLiteral("Extract")), titles.contains(QStringLiteral("Extract")) ? 1 : 0);
        EXPECT_TRUE(find(*menu, QStringLiteral("Open"))->font().bold());
        EXPECT_TRUE(find(*menu, QStringLiteral("Open"))->isEnabled());
    }
    // The pane's validation decides the enabling: two folders side by side may be renamed together.
    auto menu = pane.contextMenu(*itemsNamed(pane, {"a", "b"}));
    auto* rename = find(*menu, QStringLiteral("Rename 2 Items…"));
    ASSERT_NE(rename, nullptr);
    EXPECT_TRUE(rename->isEnabled());
    EXPECT_FALSE(find(*menu, QStringLiteral("Move to Other Pane"))->isEnabled()) << "one pane shown";
}

TEST_F(MenusTest, TheBackgroundMenuCarriesTheFolderCommandsWithTheirMarks)
{
    auto& pane = paneWith({"notes.txt"});
    // Hidden files are switched on so that the mark of "Show Hidden Files" is checked in its set
    // state below.
    pane.model().setShowHidden(true);
    auto menu = pane.contextMenu(*app::emptyItems());
    // An empty item list asks for the background menu. The whole list is compared, so a new, moved
    // or regrouped command has to be entered here too.
    EXPECT_EQ(titlesOf(*menu), (QStringList{"New Folder", "Paste", "-", "as List", "as Thumbnails",
                                            "Show Hidden Files", "-", "Show in File Manager",
                                            "Diagnose Write Access…", "Properties", "Copy Path"}));
    EXPECT_TRUE(find(*menu, QStringLiteral("as List"))->isChecked());
    EXPECT_FALSE(find(*menu, QStringLiteral("as Thumbnails"))->isChecked());
    EXPECT_TRUE(find(*menu, QStringLiteral("Show Hidden Files"))->isChecked());
    // Choosing an item carries its command out on the pane.
    find(*menu, QStringLiteral("New Folder"))->trigger();
    // The folder held one file, so a count of two means that the new folder was made and has
    // reached the listing.
    EXPECT_TRUE(runEventsUntil([&] { return pane.model().items().size() == 2; }));
}

TEST_F(MenusTest, TagsMenuMarksTagsEveryItemCarriesAndKeysOnlyTheColours)
{
    auto& pane = paneWith({"notes.txt"});
    // The tag is put on copies in a listing of their own, so neither the file on disk nor the
    // pane's items are changed.
    auto copies = itemsNamed(pane, {"notes.txt"})->copies();
    // Name and colour disagree on purpose: a menu that matched by colour would mark the blue tag
    // and leave "Red" unmarked.
    copies.front().tags = {FinderTag{"Red", TagColor::blue}};
    const auto items = app::itemsOf(app::makeListing(std::move(copies)));
    auto menu = app::FileMenus::tagsMenu(&pane, *items);
    auto* red = find(*menu, QStringLiteral("Red"));
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(red->isChecked()) << "the name decides, not the colour";
    // The main menu's keys: Ctrl+1 and Ctrl+0 belong to the view modes and the main window.
    EXPECT_EQ(red->shortcut(), QKeySequence(Qt::ALT | Qt::Key_1));
    EXPECT_FALSE(find(*menu, QStringLiteral("Gray"))->isChecked());
    EXPECT_EQ(find(*menu, QStringLiteral("Remove All Tags"))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_0));
    auto context = pane.contextMenu(*items);
    // The item now carries a tag, so the command to remove tags appears; the untagged folder in
    // the selection test above must not show it.
    EXPECT_TRUE(titlesOf(*context).contains(QStringLiteral("Remove Tags")));
}

TEST_F(MenusTest, OpenWithListsWhatGioListsInItsOrderAndRecordsAChoice)
{
    ScratchDir desktop;
    // The private desktop has to exist before paneWith launches the program and before gio is
    // asked, so that both answer from the same entries.
    PrivateDesktop fixture(desktop.path());
    auto& pane = paneWith({"notes.txt", "noextension"});
    const auto expected = gioOrder(QStringLiteral("text/plain"));
    ASSERT_GE(expected.size(), 2u) << "the fixture registers two text applications";
    // With the viewer as the system default, choosing the editor further down really changes the
    // first place.
    ASSERT_EQ(expected.front(), "sorvel-test-viewer.desktop");

    auto items = itemsNamed(pane, {"notes.txt"});
    auto menu = app::FileMenus::openWithMenu(*items, &pane);
    EXPECT_EQ(applicationsIn(*menu, QStringLiteral("openwith.app.")), expected);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Test Viewer (default)"));
    auto* always = find(*menu, QStringLiteral("Always Open With"));
    ASSERT_NE(always, nullptr);
    EXPECT_EQ(applicationsIn(*always->menu(), QStringLiteral("openwith.always.")), expected);
    EXPECT_EQ(always->menu()->findChild<QAction*>(QStringLiteral("openwith.reset")), nullptr) << "no choice yet";
    // A name without an extension gives no type under which a choice could be kept, so the "Always
    // Open With" submenu is missing as well.
    EXPECT_EQ(app::FileMenus::openWithType(*itemsNamed(pane, {"noextension"})), std::nullopt);
    EXPECT_EQ(find(*app::FileMenus::openWithMenu(*itemsNamed(pane, {"noextension"}), &pane),
                   QStringLiteral("Always Open With")),
              nullptr);

    // Always Open With the editor: it comes first from now on, and the reset item names gio's default.
    core::OpenWithPreferences::shared().set("sorvel-test-editor.desktop", "text/plain");
    // The menu is built anew because the preference was set after the first one was made. The
    // items can be used again.
    menu = app::FileMenus::openWithMenu(*items, &pane);
    auto order = applicationsIn(*menu, QStringLiteral("openwith.app."));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "sorvel-test-editor.desktop");
    // Only the first place is fixed once a choice is made. The sets show that no application was
    // lost or added, whatever the order of the rest.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), std::set<std::string>(expected.begin(), expected.end()));
    always = find(*menu, QStringLiteral("Always Open With"));
    // The reset item is found by object name because its title contains the name of the default
    // application.
    auto* reset = always->menu()->findChild<QAction*>(QStringLiteral("openwith.reset"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Use System Default (Test Viewer)"));
    reset->trigger();
    // Resetting removes the stored choice instead of storing the system default as a new one.
    EXPECT_EQ(core::OpenWithPreferences::shared().appID("text/plain"), std::nullopt);
}

TEST_F(MenusTest, SeveralFoldersOpenInTabsWhenThisProgramOpensFolders)
{
    ScratchDir desktop;
    // Making the program's own entry the default for folders is what lets opensFoldersItself
    // answer true.
    PrivateDesktop fixture(desktop.path(), core::OwnDesktopEntry::desktopID);
    auto& pane = paneWith({"a/", "b/", "notes.txt"});
    ASSERT_TRUE(app::PaneFileCommands::opensFoldersItself());
    // The call is made for the selection it leaves on the pane, which openSelection then opens.
    auto items = itemsNamed(pane, {"a", "b"});
    pane.perform(Command::openSelection, {});
    auto* window = primary().window();
    // Three tabs are the one the window started with plus one for each of the two folders.
    ASSERT_TRUE(runEventsUntil([&] { return window->tabs().size() == 3; }));
    // A set is enough here, as the order in which the tabs appear is not part of the check.
    std::set<std::string> shown;
    for (auto* tab : window->tabs()) {
        shown.insert(tab->activePane().model().location().path());
    }
    EXPECT_TRUE(shown.contains(dir / "a") && shown.contains(dir / "b"));
}

TEST(Breadcrumb, SegmentsCollapseNearestTheRootFirstAsTheBarNarrows)
{
    app::BreadcrumbView bar;
    std::vector<std::string> visited;
    // The bar only reports where the user wants to go. Nothing here moves it in answer, so later
    // clicks still work on the same path.
    bar.onNavigate = [&](const FileLocation& location) { visited.push_back(location.path()); };
    bar.titleProvider = [](const FileLocation& location) {
        return location.path() == "/" ? QStringLiteral("Computer") : QString::fromStdString(location.name());
    };
    bar.setLocation(FileLocation::local("/Users/me/Documents/Letters"));
    // Qt holds back resize events for a hidden widget, so the bar must be shown before the widths
    // below can take effect on its layout.
    bar.show();
    // The path has four names and the root in front of them: five buttons, with a separator
    // between each two neighbours.
    ASSERT_EQ(bar.buttons().size(), 5u);
    EXPECT_EQ(bar.separators().size(), 4u);
    EXPECT_TRUE(bar.buttons().back()->font().bold());
    EXPECT_FALSE(bar.buttons().front()->font().bold());
    EXPECT_EQ(bar.buttons()[2]->toolTip(), QStringLiteral("/Users/me"));

    std::vector<std::vector<std::string>> seen;
    // Narrowing in steps of two pixels passes through each stage of the collapse, and a state is
    // recorded only when it differs from the one before.
    for (int width = 900; width >= 60; width -= 2) {
        bar.resize(width, 24);
        std::vector<std::string> collapsed;
        for (const auto& location : bar.collapsed()) {
            collapsed.push_back(location.name());
        }
        if (seen.empty() || seen.back() != collapsed) {
            seen.push_back(collapsed);
        }
        EXPECT_EQ(bar.overflowButton()->isVisibleTo(&bar), !collapsed.empty());
        // The last segment may shrink to minimumLastWidth but no further. A name that needs less
        // than that is only held to its own size hint plus two pixels.
        EXPECT_GE(bar.buttons().back()->width(), std::min(app::BreadcrumbView::minimumLastWidth,
                                                          bar.buttons().back()->sizeHint().width() + 2));
    }
    // The root and the current folder never collapse, even at 60 pixels; the segments between them
    // go one at a time, starting next to the root.
    const std::vector<std::vector<std::string>> order = {
        {}, {"Users"}, {"Users", "me"}, {"Users", "me", "Documents"}};
    EXPECT_EQ(seen, order);
    // The overflow menu lists them root side first; the ancestry menu goes from here to the root.
    EXPECT_EQ(titlesOf(*bar.overflowMenu()), (QStringList{"Users", "me", "Documents"}));
    auto ancestry = bar.ancestryMenu();
    EXPECT_EQ(titlesOf(*ancestry), (QStringList{"Letters", "Documents", "me", "Users", "Computer"}));
    find(*ancestry, QStringLiteral("me"))->trigger();
    bar.buttons().front()->click();
    EXPECT_EQ(visited, (std::vector<std::string>{"/Users/me", "/"}));

    bar.setLocation(FileLocation::local("/"));
    // At the root there is a single segment, with nothing to separate and nothing to collapse.
    EXPECT_EQ(bar.buttons().size(), 1u);
    EXPECT_TRUE(bar.separators().empty());
    EXPECT_FALSE(bar.overflowButton()->isVisibleTo(&bar));
    bar.setLocation(FileLocation::applications());
    // The applications folder is shown below the root like an ordinary path, which gives two
    // components.
    ASSERT_EQ(bar.components().size(), 2u);
    EXPECT_EQ(bar.components().front(), FileLocation::local("/"));
}

TEST_F(MenusTest, ThePaneHeaderShowsTheBreadcrumbOfItsFolder)
{
    auto& pane = paneWith({"a/"});
    auto* bar = pane.breadcrumb();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->components().back(), local(dir.path()));
    // The last button is the shown folder itself, so the one before it leads to the parent.
    bar->buttons()[bar->buttons().size() - 2]->click();
    EXPECT_TRUE(showing(pane.model(), *local(dir.path()).parent()));
    EXPECT_FALSE(log.withMessage("Breadcrumb click").empty());
}

TEST_F(MenusTest, TheStatusSummaryCountsOneItemAloneAndGroupsLargeCounts)
{
    std::vector<std::string> names;
    // More than a thousand items are needed to bring the thousands separator into both the total
    // and the selected count.
    for (int index = 0; index < 1234; ++index) {
        names.push_back("file " + std::to_string(index));
    }
    auto& pane = paneWith(names);
    app::StatusBarModel status;
    status.update(pane.model());
    EXPECT_EQ(status.summary(), QStringLiteral("1,234 items"));
    app::LocationSet selection;
    for (int index = 0; index < 1200; ++index) {
        selection.insert(local(dir / names[index]));
    }
    pane.model().setSelection(selection);
    status.update(pane.model());
    // The 1,200 selected files hold one byte each, so the size in parentheses is that of 1,200
    // bytes.
    EXPECT_EQ(status.summary(), QStringLiteral("1,234 items — 1,200 selected (%1)")
                                    .arg(QString::fromStdString(Format::bytes(1200))));

    ScratchDir single;
    // The file is empty so that the selected size is zero, the case in which the summary leaves
    // the size out.
    write(single / "only.txt", "");
    pane.model().navigate(local(single.path()));
    ASSERT_TRUE(showing(pane.model(), local(single.path())));
    status.update(pane.model());
    EXPECT_EQ(status.summary(), QStringLiteral("1 item"));
    pane.model().setSelection({local(single / "only.txt")});
    status.update(pane.model());
    EXPECT_EQ(status.summary(), QStringLiteral("1 item — 1 selected")) << "no size, no parenthesis";
}

TEST_F(MenusTest, TheToolbarCarriesItsItemsInOrderAndTheFilterFollowsTyping)
{
    auto& pane = paneWith({"abc.txt", "abd.txt", "other.txt"});
    auto* toolbar = primary().toolbar();
    ASSERT_NE(toolbar, nullptr);
    // The identifiers include items that are not visible, which is why "diskUsage" is in the list
    // although it is hidden.
    EXPECT_EQ(toolbar->identifiers(),
              (QStringList{"toggleSidebar", "navigation", "enclosing", "viewMode", "dualPane", "newFolder", "tags",
                           "connect", "operations", "diskUsage", "search"}));
    EXPECT_FALSE(toolbar->item(QStringLiteral("diskUsage"))->isVisible()) << "shown only when the user asks";
    EXPECT_TRUE(toolbar->item(QStringLiteral("search"))->isVisible());

    auto* field = toolbar->filterField();
    field->setFocus();
    std::vector<QString> seen;
    QObject::connect(&pane.model(), &app::PaneModel::filterTextChanged, [&] { seen.push_back(pane.model().filterText()); });
    QTest::keyClicks(field, QStringLiteral("abc"));
    // Each keystroke must reach the model at once and only once, with no events run in between.
    EXPECT_EQ(seen, (std::vector<QString>{"a", "ab", "abc"}));
    // The filter text changes immediately, but the visible items may follow later, so they are
    // waited for.
    EXPECT_TRUE(runEventsUntil([&] { return pane.model().visibleItems().size() == 1; }));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(pane.model().filterText(), QStringLiteral("abc")) << "Return keeps the filter";
    // The focus is set again because Return may have moved it out of the field. Escape then has to
    // clear the field and the model's filter together.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(pane.model().filterText().isEmpty());
    EXPECT_TRUE(runEventsUntil([&] { return pane.model().visibleItems().size() == 3; }));
}

TEST_F(MenusTest, HistoryMenusListTheTwentyNearestPlacesAndJumpThere)
{
    std::vector<std::string> folders;
    // Twenty-five folders leave more than twenty places behind the last one, so the menu's limit
    // comes into play.
    for (int index = 0; index < 25; ++index) {
        folders.push_back("f" + std::to_string(index) + "/");
    }
    auto& pane = paneWith(folders);
    auto& model = pane.model();
    for (int index = 0; index < 25; ++index) {
        model.navigate(local(dir / ("f" + std::to_string(index))));
        // Each folder has to be shown before the next navigation, so that the history holds them
        // all in order.
        ASSERT_TRUE(showing(model, local(dir / ("f" + std::to_string(index)))));
    }
    auto* toolbar = primary().toolbar();
    ASSERT_TRUE(toolbar->backButton()->isEnabled());
    EXPECT_FALSE(toolbar->forwardButton()->isEnabled());
    QMenu back;
    toolbar->fillHistoryMenu(back, true);
    ASSERT_EQ(back.actions().size(), 20);
    EXPECT_EQ(back.actions().front()->text(), QStringLiteral("f23")) << "one step back first";
    // The action's data is the number of steps to go back, starting at 1 for the nearest place.
    EXPECT_EQ(back.actions().front()->data().toInt(), 1);
    // Index 4 is the fifth entry, five steps back from f24, which lands on f19. The forward menu
    // then holds the five places f20 to f24, nearest first.
    back.actions()[4]->trigger();
    ASSERT_TRUE(showing(model, local(dir / "f19")));
    QMenu forward;
    toolbar->fillHistoryMenu(forward, false);
    ASSERT_EQ(forward.actions().size(), 5);
    EXPECT_EQ(forward.actions().back()->text(), QStringLiteral("f24"));

    // Back by the button logs and moves one step; the enclosing menu goes up and selects where it came from.
    toolbar->backButton()->click();
    ASSERT_TRUE(showing(model, local(dir / "f18")));
    EXPECT_EQ(log.withMessage("Toolbar navigation").size(), 1u);
    QMenu enclosing;
    toolbar->fillEnclosingMenu(enclosing);
    ASSERT_FALSE(enclosing.actions().empty());
    // The nearest enclosing folder comes first and the root last. Full paths are compared through
    // the tooltips.
    EXPECT_EQ(enclosing.actions().front()->toolTip(), QString::fromStdString(dir.path()));
    EXPECT_EQ(enclosing.actions().back()->toolTip(), QStringLiteral("/"));
    enclosing.actions().front()->trigger();
    ASSERT_TRUE(showing(model, local(dir.path())));
    // Going up selects the folder that was just left. The selection may come only with the new
    // listing, so it is waited for.
    EXPECT_TRUE(runEventsUntil([&] { return model.selection().contains(local(dir / "f18")); }));
    model.navigate(local("/"));
    ASSERT_TRUE(showing(model, local("/")));
    toolbar->fillEnclosingMenu(enclosing);
    // The same menu held at least two entries before, so a single one shows that filling it clears
    // the old entries first. The root has nothing above it, and its one item is disabled.
    ASSERT_EQ(enclosing.actions().size(), 1);
    EXPECT_FALSE(enclosing.actions().front()->isEnabled());
}

// The items exist only in memory, so the sheet can be tested without a window or real files. The
// flag makes all of them folders or all of them regular files.
std::vector<FileItem> namedItems(std::initializer_list<std::string> names, bool folders = false)
{
    std::vector<FileItem> items;
    for (const auto& name : names) {
        FileItem item;
        item.name = name;
        item.location = FileLocation::local("/folder/" + name);
        item.kind = folders ? FileKind::directory : FileKind::regular;
        items.push_back(item);
    }
    return items;
}

TEST(BatchRenameSheet, TheStatusShowsTheFirstNameOrTheFirstProblemAndRenameFollowsIt)
{
    using Mode = app::BatchRenameSheet::Mode;
    struct Case {
        const char* what;
        Mode mode;
        QString first;
        QString second;
        bool refusesColon;
        bool folders;
        QString status;
        bool canRename;
    };
    // A QString keeps its length, so the NUL stays inside the name and must also come back
    // unchanged in the message.
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // Replacing "a" by "b" turns a.txt into b.txt while the other item stays b.txt, hence the
    // clash; "A" differs from the old name by case alone and is allowed. With nothing typed no
    // name changes, so Rename stays off. The folder cases search for the whole name "a.txt", which
    // makes the replacement the whole new name.
    const Case cases[] = {
        {"nothing typed", Mode::replace, "", "", false, false, "Example: a.txt", false},
        {"letter case alone", Mode::replace, "a", "A", false, false, "Example: A.txt", true},
        {"two the same", Mode::replace, "a", "b", false, false, "Several items would be named “b.txt”.", false},
        {"a hidden namesake", Mode::replace, "a", ".h", false, false, "An item named “.h.txt” already exists in this folder.", false},
        {"slash", Mode::replace, "a", "x/y", false, false, "“x/y.txt” contains “/” or “:”.", false},
        {"colon where allowed", Mode::replace, "a", "x:y", false, false, "Example: x:y.txt", true},
        {"colon where refused", Mode::replace, "a", "x:y", true, false, "“x:y.txt” contains “/” or “:”.", false},
        {"dot dot", Mode::replace, "a.txt", "..", false, true, "“..” is not a valid name.", false},
        {"a NUL", Mode::replace, "a.txt", nul, false, true, QStringLiteral("“%1” is not a valid name.").arg(nul), false},
        {"empty", Mode::replace, "a.txt", "", false, true, "A new name would be empty.", false},
        {"added before", Mode::add, "new ", "", false, false, "Example: new a.txt", true},
        {"numbered", Mode::format, "Photo", "", false, false, "Example: Photo 1.txt", true},
    };
    for (const auto& c : cases) {
        // The names already in the folder include the items themselves and ".h.txt", which is not
        // among the items to rename but still blocks its name.
        app::BatchRenameSheet sheet(namedItems({"a.txt", "b.txt"}, c.folders), {"a.txt", "b.txt", ".h.txt"},
                                    core::BatchRename::NameRules{c.refusesColon});
        sheet.setMode(c.mode);
        switch (c.mode) {
        case Mode::replace:
            sheet.findField()->setText(c.first);
            sheet.replacementField()->setText(c.second);
            break;
        case Mode::add:
            sheet.additionField()->setText(c.first);
            // Index 1 puts the text before the name, which gives "new a.txt"; index 0 puts it
            // after the name and ahead of the extension.
            sheet.placementField()->setCurrentIndex(1);
            break;
        case Mode::format:
            sheet.formatField()->setText(c.first);
            break;
        }
        EXPECT_EQ(sheet.statusText(), c.status) << c.what;
        EXPECT_EQ(sheet.renameButton()->isEnabled(), c.canRename) << c.what;
    }
    // Each mode keeps its fields when the user comes back to it; the first number stays in its range.
    app::BatchRenameSheet sheet(namedItems({"a.txt", "b.txt"}), {}, {});
    sheet.findField()->setText(QStringLiteral("a"));
    sheet.setMode(Mode::format);
    sheet.startField()->setValue(-4);
    // The field limits the value itself: -4 becomes 0 and 5000000 becomes 999999.
    EXPECT_EQ(sheet.startField()->value(), 0);
    sheet.startField()->setValue(5000000);
    EXPECT_EQ(sheet.startField()->value(), 999999);
    sheet.setMode(Mode::replace);
    // The sheet went from replace to format and back, and the text typed first must still be
    // there.
    EXPECT_EQ(sheet.findField()->text(), QStringLiteral("a"));
}

TEST_F(MenusTest, RenamingSeveralItemsAsksTheSheetWithTheHiddenNamesAndRenamesThem)
{
    auto& pane = paneWith({"one.txt", "two.txt"});
    // The hidden file is written after paneWith, which waits for exactly two items. The test does
    // not add it to the pane's list, so the sheet has to learn its name from elsewhere.
    write(dir / ".one.txt", "hidden");
    itemsNamed(pane, {"one.txt", "two.txt"});
    std::vector<QString> statuses;
    // The sheet is modal, so perform may not return until it is closed. A timer keeps firing
    // inside the sheet's event loop and can fill it in from there.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* sheet = qobject_cast<app::BatchRenameSheet*>(QApplication::activeModalWidget());
        // Ticks before the sheet opens or after it has closed find no such widget and do nothing.
        // The cast also gives null for any other modal widget.
        if (sheet == nullptr) {
            return;
        }
        sheet->setMode(app::BatchRenameSheet::Mode::add);
        // A dot placed before the name turns one.txt into .one.txt, which is the hidden file's
        // name.
        sheet->placementField()->setCurrentIndex(1);
        sheet->additionField()->setText(QStringLiteral("."));
        statuses.push_back(sheet->statusText());
        EXPECT_FALSE(sheet->renameButton()->isEnabled()) << "the hidden namesake counts";
        // Back at index 0 the text goes behind the stem, so one.txt becomes one-c.txt, which is
        // free. The button is then enabled and the click below renames both files.
        sheet->placementField()->setCurrentIndex(0);
        sheet->additionField()->setText(QStringLiteral("-c"));
        statuses.push_back(sheet->statusText());
        sheet->renameButton()->click();
    });
    driver.start(20);
    pane.perform(Command::renameSelection, {});
    // The new names are looked for on disk, not in the pane, and both must be there before the
    // timer stops.
    EXPECT_TRUE(runEventsUntil([&] { return ::access((dir / "one-c.txt").c_str(), F_OK) == 0 &&
                                            ::access((dir / "two-c.txt").c_str(), F_OK) == 0; }));
    driver.stop();
    // Exactly two statuses show that the sheet was filled in once and did not open a second time.
    EXPECT_EQ(statuses, (std::vector<QString>{"An item named “.one.txt” already exists in this folder.",
                                              "Example: one-c.txt"}));
}

} // namespace
} // namespace sorvel::testing
