// The file list over a real pane of a scratch folder: its columns and cell texts, the selection in
// both directions, unfolding, sorting, the column menu, the keys and clicks that go to the pane, and
// type-to-select.
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

#include "Sorvel/FileList/DateDisplay.h"
#include "Sorvel/FileList/FileListColumn.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Format/Format.h"
#include "tests/Sorvel/FileListTestSupport.h"

namespace sorvel::testing {
namespace {

using app::FileListColumn;
using app::FileListModel;

// Unlike the rename fixture, SetUp only fills the scratch folder and shows nothing. Each test
// calls showList() itself, after it has written its own files and changed the settings or palette
// that the list must see from the start.
class FileListViewTest : public FileListTest {
protected:
    void SetUp() override
    {
        // The folder comes first: an ofstream does not create missing directories, so writing
        // inner.txt without it would fail with no error.
        makeFolder(dir / "Folder");
        writeText(dir / "Folder/inner.txt", "inner");
        writeText(dir / "report.final.pdf", std::string(1234, 'x'));
        writeText(dir / "notes.txt", "notes");
    }
    // Asks the model for the title, not the header for what it paints, so a title shortened to fit
    // its section still reads whole here.
    QString header(FileListColumn column)
    {
        return list->rows().headerData(app::FileListColumns::index(column), Qt::Horizontal).toString();
    }
    bool hidden(FileListColumn column) { return table().header()->isSectionHidden(app::FileListColumns::index(column)); }
    // A name without a row gives an invalid index, and its data reads as an empty text. A check
    // for an empty cell therefore proves something only once another check has shown that the row
    // exists.
    QString cell(const std::string& name, FileListColumn column)
    {
        return rowOf(name).siblingAtColumn(app::FileListColumns::index(column)).data().toString();
    }
};

TEST_F(FileListViewTest, DefaultColumnsTheirTextsAndCells)
{
    showList();
    const std::vector<std::pair<FileListColumn, const char*>> titles{
        {FileListColumn::name, "Name"}, {FileListColumn::modified, "Date Modified"}, {FileListColumn::created, "Date Created"},
        {FileListColumn::size, "Size"}, {FileListColumn::kind, "Kind"},          {FileListColumn::origin, "Origin"}};
    for (const auto& [column, title] : titles) {
        EXPECT_EQ(header(column).toStdString(), title);
        // With no saved hidden columns only "Date Created" is hidden; "Origin" shows for a local folder.
        EXPECT_EQ(hidden(column), column == FileListColumn::created) << title;
    }
    // The shown defaults add up to 300 + 150 + 80 + 130 + 170 = 830, which fits the 900 pixel
    // list, so the name keeps its full 300.
    EXPECT_EQ(table().header()->sectionSize(0), 300);
    // The mask keeps the check to the horizontal bit, so a vertical alignment flag given along
    // with it does not matter.
    EXPECT_EQ(list->rows().headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);

    // The expected date is read back from the disk and put through the same formatter as the cell,
    // so the check depends neither on when the test runs nor on how dates are worded.
    auto report = core::LocalFileProvider::shared().stat(at("report.final.pdf"));
    EXPECT_EQ(cell("report.final.pdf", FileListColumn::name), "report.final.pdf");
    EXPECT_EQ(cell("report.final.pdf", FileListColumn::size).toStdString(), Format::bytes(1234));
    EXPECT_EQ(cell("report.final.pdf", FileListColumn::modified), app::DateDisplay::format(*report.modified));
    EXPECT_EQ(cell("Folder", FileListColumn::size), QStringLiteral("\u2014"));
    EXPECT_EQ(cell("report.final.pdf", FileListColumn::origin), QString());
    // Folder answers that it has children before it was ever unfolded and while inner.txt has no
    // row yet; the view needs that answer to offer the unfolding at all.
    EXPECT_TRUE(list->rows().hasChildren(rowOf("Folder")));
    EXPECT_FALSE(list->rows().hasChildren(rowOf("notes.txt")));
}

// Worked for 490: 490/830 of the defaults would leave the size 47, below its minimum, so it is
// held at 50. The other four share 440 of their 750: 176, 88 and 76, rounded down, and the last
// column takes the remaining 100. At 340 the name and the kind reach their minimums in the same
// way, leaving 56 and 64 to the date and the origin.
TEST(FileListColumns, DefaultWidthsGiveWayInProportionDownToTheirMinimums)
{
    using C = FileListColumn;
    // The order matters: widths and needs are matched to these columns by position, and the last
    // one takes the pixels lost to rounding. At 700 the first four get 253, 126, 67 and 109, which
    // leaves 145.
    const std::vector<C> shown{C::name, C::modified, C::size, C::kind, C::origin}; // 300 150 80 130 170
    struct Case {
        int available;
        std::vector<int> widths;
    };
    // 490 is a pane's list in a window of the default width with both panes shown: the name keeps its
    // share of it instead of sitting at its minimum.
    const Case cases[] = {
        {1000, {300, 150, 80, 130, 170}}, {830, {300, 150, 80, 130, 170}}, {700, {253, 126, 67, 109, 145}},
        {490, {176, 88, 50, 76, 100}},    {340, {120, 56, 50, 50, 64}},    {100, {120, 50, 50, 50, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::FileListColumns::fittedWidths(shown, c.available), c.widths) << c.available;
        const auto widths = app::FileListColumns::fittedWidths(shown, c.available);
        int total = 0;
        for (int w : widths) {
            total += w;
        }
        // The widths may overflow the list only once every column is at its minimum, 120 for the
        // name and 50 for each of the other four, 320 in all. Room beyond the defaults is left
        // unused: at 1000 the total stays 830.
        EXPECT_LE(total, std::max(c.available, 120 + 4 * 50)) << c.available;
    }
    // Where a date needs 140 and a size 76: they give way only down to that, the others make the rest
    // of the room, and only a list narrower than that cuts them too.
    const std::vector<int> needed{0, 140, 76, 0, 0};
    const Case needing[] = {
        {1000, {300, 150, 80, 130, 170}},
        {490, {137, 140, 76, 58, 79}},
        {400, {120, 116, 64, 50, 50}},
        {100, {120, 50, 50, 50, 50}},
    };
    for (const auto& c : needing) {
        EXPECT_EQ(app::FileListColumns::fittedWidths(shown, c.available, needed), c.widths) << c.available;
    }
}

// A new pane in a window's half: every column it shows ends inside the list, until the user sizes one.
TEST_F(FileListViewTest, ColumnsAtTheirDefaultsFitTheListUntilTheUserSizesOne)
{
    showList();
    auto* header = table().header();
    // The right edge of the rightmost visible column, in viewport coordinates. It takes the
    // largest edge of all sections instead of the last section's, so it holds for any order of the
    // columns; hidden ones are skipped.
    const auto lastEdge = [&] {
        int edge = 0;
        for (auto column : app::FileListColumns::all) {
            const int section = app::FileListColumns::index(column);
            if (!header->isSectionHidden(section)) {
                edge =
                    std::max(edge, header->sectionViewportPosition(section) + header->sectionSize(section));
            }
        }
        return edge;
    };
    for (int width : {900, 520, 440}) {
        window->resize(width, 600);
        list->view()->resize(width, 600);
        // The viewport may be narrower than the view by a frame or a scroll bar, hence a bound and
        // not an exact width.
        ASSERT_TRUE(runEventsUntil([&] { return table().viewport()->width() <= width; }))
            << "the list at " << width;
        QCoreApplication::processEvents();
        EXPECT_LE(lastEdge(), table().viewport()->width()) << "a column is cut at " << width;
        EXPECT_GE(header->sectionSize(0), app::FileListColumns::minimumWidth(FileListColumn::name));
    }
    // Stands in for a user's drag, which both records a width in the pane and resizes the section.
    // At 900 the defaults fit again, so a list that still fitted its columns would put the name
    // back to 300.
    pane->setColumnWidths({{"name", 400.0}});
    header->resizeSection(0, 400);
    window->resize(900, 600);
    list->view()->resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), 400) << "a width the user chose stands";
}

// A pane in a window of the default 1180 pixels with both panes shown, in English and in French: a
// time of today and a size of three digits show whole (a cell keeps 5 pixels on each side of its
// text), their room taken from the wider columns, and a title longer than its column ends with an
// ellipsis instead of being cut mid-word.
TEST_F(FileListViewTest, TodaysTimesAndSizesShowWholeAtTheDefaultWidthInEitherLanguage)
{
    // 999 is the largest size of three digits, and 23:59 below gives a late time that still
    // belongs to the current day.
    writeText(dir / "petit.bin", std::string(999, 'x'));
    const auto late = QDateTime(QDate::currentDate(), QTime(23, 59)).toSecsSinceEpoch();
    // utimensat takes the access time first and the modification time second; both are set, and
    // only the second feeds the date column.
    const timespec times[2] = {{late, 0}, {late, 0}};
    ::utimensat(AT_FDCWD, (dir / "petit.bin").c_str(), times, 0);
    // A default-constructed QLocale is a copy of the current default one, kept here to be put back
    // at the end of the test.
    const QLocale previous;
    for (auto language : {"en", "fr"}) {
        // The language is set before showList() so that the titles and cell texts of the new list,
        // and the widths they need, are all made in it.
        SettingsStore::standard().set(SettingsKey::languageOverride, std::string(language));
        app::LanguageOverride::apply(SettingsStore::standard(), {"en"});
        showList();
        constexpr int paneWidth = 480;
        window->resize(paneWidth, 600);
        list->view()->resize(paneWidth, 600);
        ASSERT_TRUE(runEventsUntil([&] { return table().viewport()->width() <= paneWidth; })) << language;
        QCoreApplication::processEvents();
        auto* header = table().header();
        for (auto column : {FileListColumn::modified, FileListColumn::size}) {
            const QString text = cell("petit.bin", column);
            const int width = header->sectionSize(app::FileListColumns::index(column));
            EXPECT_LE(table().fontMetrics().horizontalAdvance(text) + 2 * 5, width)
                << language << ": “" << text.toStdString() << "” in " << width << " px";
        }
        // Formatting with an empty argument leaves just the fixed words before the time, in the
        // current language. This works as a prefix because the placeholder stands at the end of
        // the text.
        EXPECT_TRUE(cell("petit.bin", FileListColumn::modified).startsWith(app::L("Today, %@", QString())))
            << cell("petit.bin", FileListColumn::modified).toStdString();
        // The name keeps room for its names: it gives way with the others, not down to its minimum first.
        EXPECT_GE(header->sectionSize(app::FileListColumns::index(FileListColumn::name)),
                  app::FileListColumns::minimumWidth(FileListColumn::name) + 10)
            << language;
        // Narrowed by hand, the date's title ends with an ellipsis within its label.
        const int date = app::FileListColumns::index(FileListColumn::modified);
        // At 70 pixels the section has too little room for the date's title in either language, so
        // the shortening has to happen.
        header->resizeSection(date, 70);
        // The cast is unchecked: the table's header must be a FileListHeader. Its option carries
        // the title as it will be drawn, already shortened, while the model still returns the
        // whole one.
        const auto option = static_cast<app::FileListHeader*>(header)->sectionOption(date);
        const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        EXPECT_TRUE(option.text.endsWith(QChar(0x2026))) << option.text.toStdString();
        EXPECT_LE(option.fontMetrics.horizontalAdvance(option.text), label.width()) << option.text.toStdString();
        // The list goes before the window, as in the fixture's destructor, and both go before the
        // next showList() replaces the pane and the host that this list was built on.
        list.reset();
        window.reset();
    }
    // The settings store and the language are shared by the whole test process, so a value left
    // here would change the texts that later tests compare. The default locale is put back last,
    // after the language was applied again.
    SettingsStore::standard().remove(SettingsKey::languageOverride);
    app::LanguageOverride::apply(SettingsStore::standard(), {"en"});
    QLocale::setDefault(previous);
}

// Each case builds a list straight from a snapshot, without the fixture's showList(), and looks at
// the header as the constructor left it.
TEST_F(FileListViewTest, SavedColumnsAndTheOriginRules)
{
    struct Case {
        std::vector<std::string> hiddenColumns;
        bool originSetting;
        std::vector<FileListColumn> hidden;
    };
    // A saved list of hidden columns replaces the default one instead of adding to it: with only
    // "size" saved, the creation date shows. The origin is hidden when the setting is off or when
    // its name is among the saved ones.
    const std::vector<Case> cases{
        {{}, false, {FileListColumn::created, FileListColumn::origin}},
        {{"size"}, true, {FileListColumn::size}},
        {{"kind", "origin"}, true, {FileListColumn::kind, FileListColumn::origin}},
    };
    for (const auto& c : cases) {
        SettingsStore::standard().set(SettingsKey::showOriginColumn, c.originSetting);
        app::PaneSnapshot snapshot;
        snapshot.location = at("");
        snapshot.hiddenColumns = c.hiddenColumns;
        // One width above the name's default, which must stand, and one below the minimum, which
        // must be raised.
        snapshot.columnWidths = {{"name", 410.0}, {"modified", 10.0}};
        auto saved = std::make_unique<app::PaneModel>(0, snapshot);
        saved->setPersists(false);
        // The model, the host and the list are declared in this order so that they are destroyed
        // in reverse: the list refers to the other two until it is gone.
        TestPaneHost savedHost(*saved);
        app::FileListController savedList(*saved, &savedHost);
        auto* shown = savedList.table()->header();
        for (auto column : app::FileListColumns::all) {
            bool expected = std::find(c.hidden.begin(), c.hidden.end(), column) != c.hidden.end();
            EXPECT_EQ(shown->isSectionHidden(app::FileListColumns::index(column)), expected)
                << app::FileListColumns::identifier(column) << " with " << c.hiddenColumns.size() << " saved";
        }
        EXPECT_EQ(shown->sectionSize(0), 410);
        EXPECT_EQ(shown->sectionSize(1), 50) << "a saved width below the minimum is raised to it";
    }
    SettingsStore::standard().remove(SettingsKey::showOriginColumn);
}

TEST_F(FileListViewTest, KindAndSizeTexts)
{
    // Builds an item from plain values; nothing exists at /x, as the texts are made from the item
    // alone without touching the disk.
    auto item = [](std::string name, FileKind kind, std::optional<std::string> description = std::nullopt) {
        FileItem::Init init;
        init.location = FileLocation::local("/x/" + name);
        init.name = name;
        init.kind = kind;
        init.kindDescription = std::move(description);
        return FileItem(std::move(init));
    };
    // Without a description the last extension is used, in capitals. A leading dot starts no
    // extension and a trailing dot leaves an empty one, so both names fall back to "Document". A
    // description, where there is one, wins over the extension: x.pdf shows "PDF document" and not
    // "PDF".
    const std::vector<std::pair<FileItem, const char*>> kinds{
        {item("a", FileKind::directory), "Folder"},
        {item("archive.TAR.gz", FileKind::regular), "GZ"},
        {item(".profile", FileKind::regular), "Document"},
        {item("trailing.", FileKind::regular), "Document"},
        {item("Report.Pdf", FileKind::regular), "PDF"},
        {item("x.pdf", FileKind::regular, "PDF document"), "PDF document"},
        // The type comments of shared-mime-info begin in lower case; the list begins them in capitals.
        {item("x.txt", FileKind::regular, "plain text document"), "Plain text document"},
        {item("x.fr", FileKind::regular, "\u00e9criture"), "\u00c9criture"},
    };
    for (const auto& [shown, expected] : kinds) {
        EXPECT_EQ(FileListModel::kindText(shown).toStdString(), expected) << shown.name;
    }
    // A package shows its size like a file, whereas a plain folder shows a dash. The dash also
    // stands for a file whose size is not known, so that it is not mistaken for an empty one.
    FileItem package = item("App.app", FileKind::package);
    package.size = 4096;
    EXPECT_EQ(FileListModel::sizeText(package).toStdString(), Format::bytes(4096));
    EXPECT_EQ(FileListModel::sizeText(item("no-size", FileKind::regular)), QStringLiteral("\u2014"));
}

TEST_F(FileListViewTest, OriginTexts)
{
    FileItem::Init init;
    init.location = FileLocation::local("/x/download.zip");
    // A quarantine value with neither a source address nor a program: the cell still shows the
    // shield, and the missing parts read "Unknown" and "?".
    init.origin = FileOrigin{{}, std::string("0081;5f000000;;"), std::nullopt, std::nullopt};
    FileItem quarantined(init);
    EXPECT_EQ(FileListModel::originText(quarantined), QStringLiteral("\U0001F6E1 Unknown"));
    EXPECT_EQ(FileListModel::originToolTip(quarantined), QStringLiteral("Quarantined by ?"));

    // With addresses the cell shows only the host, while the tooltip lists each address on its own
    // line in the given order and then the program that set the quarantine.
    init.origin = FileOrigin{{"https://example.org/files/a.zip", "https://example.org/"}, std::string("q"),
                             std::string("Firefox"), std::nullopt};
    FileItem fromBrowser(init);
    EXPECT_EQ(FileListModel::originText(fromBrowser), QStringLiteral("\U0001F6E1 example.org"));
    EXPECT_EQ(FileListModel::originToolTip(fromBrowser),
              QStringLiteral("https://example.org/files/a.zip\nhttps://example.org/\nQuarantined by Firefox"));
}

TEST_F(FileListViewTest, SelectionFollowsTheModelAndTheTable)
{
    showList();
    pane->setSelection({at("notes.txt"), at("Folder")});
    // Asking for the rows by column 0 gives one index for each selected row, not one for each
    // cell.
    auto selected = table().selectionModel()->selectedRows(0);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_TRUE(table().selectionModel()->isRowSelected(rowOf("notes.txt").row(), {}));

    // Selects in the table as a click would. The pane is checked right after, without running the
    // event loop, so the change must reach it within the signal.
    table().selectionModel()->select(rowOf("report.final.pdf"),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(pane->selection(), app::LocationSet{at("report.final.pdf")});
}

TEST_F(FileListViewTest, TheSelectionIsMutedWhileAnotherWidgetHasTheKeyboard)
{
    // A desktop palette whose inactive selection is the accent colour, as X11 desktops give it.
    const QPalette before = QApplication::palette();
    // With both colours equal in the application's palette, only a list that sets a muted colour
    // of its own can pass.
    QPalette desktop = before;
    desktop.setColor(QPalette::Inactive, QPalette::Highlight, desktop.color(QPalette::Active, QPalette::Highlight));
    QApplication::setPalette(desktop);
    // Restores the palette in a destructor because a failed ASSERT returns from the test early,
    // and the palette belongs to the whole application.
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{before};
    showList();
    auto* field = new QLineEdit(window.get());
    // At the bottom of the 600 pixel window the field stays clear of the rows whose colour is
    // sampled.
    field->move(0, 580);
    field->show();
    selectOnly("notes.txt");
    const QRect row = table().visualRect(rowOf("notes.txt"));
    // A point of the selected row's background, right of the name text.
    const QPoint sample(table().viewport()->width() / 2, row.center().y());
    // Which of the two colours the background is nearer (the style shades its fill a little).
    const auto background = [&] {
        QCoreApplication::processEvents();
        const QColor seen = table().viewport()->grab().toImage().pixelColor(sample);
        const auto distance = [&](const QColor& to) {
            return std::abs(seen.red() - to.red()) + std::abs(seen.green() - to.green()) +
                   std::abs(seen.blue() - to.blue());
        };
        const QColor accent = table().palette().color(QPalette::Active, QPalette::Highlight);
        const QColor muted = table().palette().color(QPalette::Inactive, QPalette::Highlight);
        return distance(accent) < distance(muted) ? std::string("accent") : std::string("muted");
    };
    // Focus and the active colours both depend on the window being active, which the window system
    // may grant only some time after show().
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    table().setFocus();
    EXPECT_EQ(background(), "accent");

    // The field lives in the same window, which stays active: the muting must follow the table's
    // focus and not just the window's state.
    field->setFocus();
    EXPECT_EQ(background(), "muted");

    // A menu over the list leaves its keyboard where it is: the accent stays.
    table().setFocus();
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    // popup() returns at once, where exec() would wait for a choice and never reach the check.
    menu.popup(window->mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(background(), "accent");
    menu.close();
}

TEST_F(FileListViewTest, UnfoldingAsksTheModelAndSurvivesAReload)
{
    showList();
    QModelIndex folder = rowOf("Folder");
    table().expand(folder);
    // The pane knows of the unfolding at once, but the folder's contents are listed later, so
    // their row has to be waited for below.
    EXPECT_TRUE(pane->expanded().contains(at("Folder")));
    EXPECT_EQ(log.withMessage("Folder unfolded").back().params->at("deep"), "false");
    ASSERT_TRUE(reloadedWith("Folder/inner.txt"));
    EXPECT_EQ(rowOf("Folder/inner.txt").parent(), rowOf("Folder"));

    pane->reload(true);
    ASSERT_TRUE(waitForListings(*pane, 2));
    // A row's index does not outlive a change of the rows, so rowOf() is asked again after the
    // reload instead of reusing the earlier index.
    ASSERT_TRUE(runEventsUntil([&] { return rowOf("Folder/inner.txt").isValid(); }));
    EXPECT_TRUE(table().isExpanded(rowOf("Folder")));

    // Folding takes the children's rows out at once: the next two checks run without a turn of the
    // event loop.
    table().collapse(rowOf("Folder"));
    EXPECT_FALSE(pane->expanded().contains(at("Folder")));
    EXPECT_FALSE(rowOf("Folder/inner.txt").isValid());
}

TEST_F(FileListViewTest, AltUnfoldsDeeplyWithTheBudget)
{
    // Made before the list is shown, so that the first listing of Folder already holds a level to
    // unfold further.
    makeFolder(dir / "Folder/Deeper");
    showList();
    // Through the window, as the keyboard's events arrive: that is where the modifier state is kept.
    QTest::keyPress(window->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    table().expand(rowOf("Folder"));
    // Alt is released only after expand(), which has to see it held. The modifier state is global,
    // and a key left down would turn later unfoldings into deep ones.
    QTest::keyRelease(window->windowHandle(), Qt::Key_Alt, Qt::NoModifier);
    // The first entry is the one the expand() call caused; the folders opened beneath it may add
    // entries of their own.
    EXPECT_EQ(log.withMessage("Folder unfolded").front().params->at("deep"), "true");
    // The deeper folder can be unfolded only after Folder's listing has arrived, so the model is
    // waited for first and then the view.
    ASSERT_TRUE(runEventsUntil([&] { return pane->expanded().contains(at("Folder/Deeper")); }));
    ASSERT_TRUE(runEventsUntil([&] { return rowOf("Folder/Deeper").isValid() && table().isExpanded(rowOf("Folder/Deeper")); }));
}

TEST_F(FileListViewTest, HeaderClickSortsWithTheColumnsFirstDirection)
{
    showList();
    // Moving the sort indicator sends the signal that a click on the header would. Exactly one log
    // entry shows that the change does not come back from the pane as a second sort.
    table().header()->setSortIndicator(app::FileListColumns::index(FileListColumn::size), Qt::DescendingOrder);
    EXPECT_EQ(pane->sort().key, SortKey::size);
    EXPECT_FALSE(pane->sort().ascending);
    auto sorted = log.withMessage("Sort changed");
    ASSERT_EQ(sorted.size(), 1u);
    EXPECT_EQ(sorted[0].params->at("key"), "size");
    EXPECT_EQ(sorted[0].params->at("ascending"), "false");
    // A header's first click takes the column's own direction.
    EXPECT_EQ(list->rows().headerData(1, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(), Qt::DescendingOrder);
    EXPECT_EQ(list->rows().headerData(4, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(), Qt::AscendingOrder);
}

TEST_F(FileListViewTest, ColumnMenuTogglesAndRecordsTheHiddenColumns)
{
    showList();
    QMenu menu;
    list->fillColumnMenu(menu);
    QStringList titles;
    for (auto* item : menu.actions()) {
        titles << item->text();
    }
    // The name has no entry, so this menu cannot hide it.
    EXPECT_EQ(titles, (QStringList{"Date Modified", "Date Created", "Size", "Kind", "Origin"}));
    EXPECT_FALSE(menu.actions()[1]->isChecked());
    menu.actions()[2]->trigger();
    EXPECT_TRUE(hidden(FileListColumn::size));
    // The record holds the full set of hidden columns, with the one hidden by default, because a
    // saved list replaces the default. With "size" alone the creation date would reappear when the
    // pane is restored.
    EXPECT_EQ(pane->hiddenColumns(), (std::vector<std::string>{"created", "size"}));
    auto logged = log.withMessage("Column visibility");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("column"), "size");
    EXPECT_EQ(logged[0].params->at("hidden"), "true");
}

TEST_F(FileListViewTest, KeysAndClicksThatGoToThePane)
{
    showList();
    selectOnly("notes.txt");
    QTest::keyClick(&table(), Qt::Key_Tab);
    // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier. Both directions ask for the
    // same switch, hence the count of 2.
    QTest::keyClick(&table(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(host->switches, 2);
    QTest::keyClick(&table(), Qt::Key_Space);
    EXPECT_EQ(host->quickLooks, 1);
    QTest::keyClick(&table(), Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(host->opened.size(), 1u);
    EXPECT_EQ(namesOf(host->opened[0]), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(pane->selection(), app::LocationSet{at("notes.txt")}) << "Ctrl+Down opens, it does not move";

    doubleClick(onName(rowOf("Folder")));
    ASSERT_EQ(host->doubleClicked.size(), 1u);
    EXPECT_EQ(host->doubleClicked[0].name, "Folder");
    EXPECT_FALSE(table().isExpanded(rowOf("Folder"))) << "a double click opens, it does not unfold";
    // Five pixels above the bottom of the viewport, well below the few rows of this folder.
    doubleClick(QPoint(50, table().viewport()->height() - 5));
    EXPECT_EQ(host->doubleClicked.size(), 1u) << "below the rows a double click opens nothing";
    // Only that the clicks activated the pane matters; a double click sends several mouse events,
    // so the exact count is left open.
    EXPECT_GT(host->activations, 0);
}

TEST_F(FileListViewTest, TypeToSelectMatchesRawNames)
{
    // With extensions switched off, a search that used the displayed names could not match
    // "notes.t" further down.
    SettingsStore::standard().set(SettingsKey::showExtensions, false);
    showList();
    // Keys typed within the interval add up; the interval is set so that no machine's pace matters.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(600000);
    QTest::keyClicks(&table(), "rep");
    EXPECT_EQ(pane->selection(), app::LocationSet{at("report.final.pdf")});
    // An interval of 0 makes the N start a new search instead of extending "rep". The long
    // interval then returns so that the remaining letters add up to "notes.t".
    QApplication::setKeyboardInputInterval(0);
    QTest::keyClick(&table(), Qt::Key_N);
    QApplication::setKeyboardInputInterval(600000);
    QTest::keyClicks(&table(), "otes.t");
    QApplication::setKeyboardInputInterval(interval);
    EXPECT_EQ(pane->selection(), app::LocationSet{at("notes.txt")}) << "the extension takes part";

    // A row that is current but not selected (a click below the rows clears the selection and keeps
    // the current row) is the match when no other row matches.
    table().selectionModel()->clearSelection();
    // Both conditions are needed for the case to mean anything: with a row still selected, or
    // another row current, the final check could pass for a different reason.
    ASSERT_TRUE(pane->selection().empty());
    ASSERT_EQ(table().currentIndex().siblingAtColumn(0), rowOf("notes.txt"));
    // Again 0, so that this N stands alone and is not added to the earlier "notes.t", which would
    // match nothing.
    QApplication::setKeyboardInputInterval(0);
    QTest::keyClick(&table(), Qt::Key_N);
    QApplication::setKeyboardInputInterval(interval);
    EXPECT_EQ(pane->selection(), app::LocationSet{at("notes.txt")}) << "the current row alone matches";
    SettingsStore::standard().remove(SettingsKey::showExtensions);
}

TEST_F(FileListViewTest, ListingChangesReachTheViewAsRowRanges)
{
    showList();
    // The spies are made after the list was filled, so they count only what the changes below
    // cause.
    QSignalSpy inserted(&list->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list->rows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&list->rows(), &QAbstractItemModel::modelReset);
    pane->setSelection({at("report.final.pdf")});

    writeText(dir / "new.txt", "new");
    pane->reload(true);
    ASSERT_TRUE(reloadedWith("new.txt"));
    ASSERT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row; equal first
    // and last mean that exactly one row was announced.
    EXPECT_EQ(inserted[0][1].toInt(), rowOf("new.txt").row());
    EXPECT_EQ(inserted[0][2].toInt(), rowOf("new.txt").row());
    EXPECT_EQ(reset.size(), 0);
    // The selection belongs to the file and not to a row number, so it must hold when rows come in
    // around it.
    EXPECT_TRUE(table().selectionModel()->isRowSelected(rowOf("report.final.pdf").row(), {}));

    ::unlink((dir / "notes.txt").c_str());
    pane->reload(true);
    ASSERT_TRUE(runEventsUntil([&] { return !rowOf("notes.txt").isValid(); }));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(reset.size(), 0);

    // A new order cannot be told in ranges: the rows are reset, and the unfolded folders come back.
    table().expand(rowOf("Folder"));
    ASSERT_TRUE(reloadedWith("Folder/inner.txt"));
    pane->setSort(SortDescriptor{SortKey::name, false, false});
    ASSERT_TRUE(runEventsUntil([&] { return reset.size() == 1; }));
    EXPECT_TRUE(table().isExpanded(rowOf("Folder")));
    EXPECT_TRUE(rowOf("Folder/inner.txt").isValid());
}

TEST_F(FileListViewTest, ScatteredChangesMoveTheRowsInOneLayoutAndKeepTheCurrentRowAndTheUnfoldedFolders)
{
    // Files that come between every two shown: more ranges than row signals are worth.
    const int pairs = static_cast<int>(FileListModel::maxRangesPerSync) + 10;
    for (int i = 0; i < pairs; ++i) {
        writeText(dir / ("n-" + std::to_string(2 * i) + ".txt"), "");
    }
    showList();
    table().expand(rowOf("Folder"));
    ASSERT_TRUE(reloadedWith("Folder/inner.txt"));
    pane->setSelection({at("n-10.txt"), at("notes.txt")});
    // NoUpdate moves the current row without touching the two selected ones, so that the current
    // row and the selection are checked separately.
    table().selectionModel()->setCurrentIndex(rowOf("n-10.txt"), QItemSelectionModel::NoUpdate);
    QSignalSpy reset(&list->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy layout(&list->rows(), &QAbstractItemModel::layoutChanged);

    for (int i = 0; i < pairs; ++i) {
        writeText(dir / ("n-" + std::to_string(2 * i + 1) + ".txt"), "");
    }
    ::unlink((dir / "n-4.txt").c_str());
    // One reload after all the files were written and one removed, so that every change reaches
    // the model in a single sync.
    pane->reload(true);
    ASSERT_TRUE(reloadedWith("n-" + std::to_string(2 * pairs - 1) + ".txt"));
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(layout.size(), 1);
    EXPECT_FALSE(rowOf("n-4.txt").isValid());
    // There are 2 * pairs numbered files less n-4.txt, and then Folder, notes.txt and
    // report.final.pdf. rowCount() counts the top level only, so the unfolded inner.txt is not
    // among them.
    EXPECT_EQ(list->rows().rowCount(), 2 * pairs - 1 + 3);
    EXPECT_EQ(table().currentIndex().siblingAtColumn(0), rowOf("n-10.txt"));
    EXPECT_TRUE(table().isExpanded(rowOf("Folder")));
    EXPECT_TRUE(rowOf("Folder/inner.txt").isValid());
    for (const char* name : {"n-10.txt", "notes.txt"}) {
        EXPECT_TRUE(table().selectionModel()->isRowSelected(rowOf(name).row(), {})) << name;
    }
    // An unselected new neighbour shows that the selection moved with its rows and did not spread
    // over those that came between.
    EXPECT_FALSE(table().selectionModel()->isRowSelected(rowOf("n-11.txt").row(), {}));
    // The rows read the new listing's entries.
    EXPECT_EQ(list->rows().item(rowOf("n-1.txt")), &pane->items()[static_cast<std::size_t>(rowOf("n-1.txt").row())]);
}

TEST(DateDisplay, RelativeDaysFollowTheDayThatCountsAsToday)
{
    const QDate day(2024, 3, 15);
    // Built in local time, as it is shown, so the time zone of the machine does not matter. 12:05
    // also reads the same on a 12-hour and a 24-hour clock.
    const QDateTime noon(day, QTime(12, 5), Qt::LocalTime);
    const Date date{std::chrono::milliseconds(noon.toMSecsSinceEpoch())};
    // The date stays 15 March 2024 and the day that counts as today moves: seen from the 16th it
    // is yesterday, from the 14th tomorrow. An empty word stands for a day too far off for one,
    // here 14 April, where the year must appear instead.
    const std::vector<std::pair<QDate, QString>> cases{
        {day, QStringLiteral("Today")},
        {day.addDays(1), QStringLiteral("Yesterday")},
        {day.addDays(-1), QStringLiteral("Tomorrow")},
        {day.addDays(30), QString()},
        {day, QStringLiteral("Today")},
    };
    // Texts are kept once made: each day asked twice, and the first one again after the others.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [today, word] : cases) {
            const QString shown = app::DateDisplay::format(date, today);
            EXPECT_TRUE(shown.contains(QStringLiteral("12:05"))) << shown.toStdString();
            if (word.isEmpty()) {
                EXPECT_TRUE(shown.contains(QStringLiteral("2024")) && !shown.contains(QStringLiteral("Today")))
                    << shown.toStdString();
            } else {
                EXPECT_TRUE(shown.startsWith(word)) << shown.toStdString() << " on " << today.toString().toStdString();
            }
        }
    }
}

} // namespace
} // namespace sorvel::testing
