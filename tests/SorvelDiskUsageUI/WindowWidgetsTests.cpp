// The widgets of the result view measured and read as a user sees them: the category bar's segment
// widths and legend columns, its figures below and above 1 %, the change cell's dash, red "+" and green
// "−", and the outline row's menu (three entries, four with expand or collapse, the first three
// disabled where a row has no path), and the growth list of a second scan whose rows reveal their
// folder in the outline.
#include <QAccessible>
#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QToolTip>
#include <gtest/gtest.h>

#include "SorvelDiskUsageUI/Model/CategorySegments.h"
#include "SorvelDiskUsageUI/Views/CategoryBarView.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/GrowthListView.h"
#include "SorvelDiskUsageUI/Views/OutlineLine.h"
#include "SorvelDiskUsageUI/Views/OutlinePaneView.h"
#include "SorvelDiskUsageUI/Views/OutlineRowModel.h"
#include "tests/SorvelDiskUsageUI/UITestSupport.h"

namespace sorvel::diskusage::testing {
namespace {

// Feeds small hand-made inputs to the result view's widgets and compares what they show with exact
// figures, texts and tones. The first two tests call static layout and text helpers directly. The
// others build a tree with DiskTreeBuilder, hand it to the fixture's source through scanResult,
// scan it to the end and then read the view that sits on the model. Control also runs the other
// way: a press on a bar segment or a click on a growth row must change the model's state. The scan
// result has to be in place before a scan starts, since the scan gets its tree from it.
TEST(CategoryBarWidgets, SegmentWidthsLegendColumnsAndFigures)
{
    const std::vector<CategorySegment> segments{
        {FileCategory::videos, 500, 0.5}, {FileCategory::images, 300, 0.3}, {FileCategory::audio, 200, 0.2}};
    // The widths share 400 of the 403 px, with 3 px left out: 0.5 × 400 = 200, 0.3 × 400 = 120 and
    // 0.2 × 400 = 80.
    EXPECT_EQ(CategoryBar::segmentWidths(segments, 403), (std::vector<double>{200, 120, 80}));
    // A tiny share still shows 2 px; a segment without bytes none.
    const std::vector<CategorySegment> tiny{{FileCategory::videos, 999, 0.999}, {FileCategory::images, 1, 0.001},
                                            {FileCategory::audio, 0, 0}};
    // By its share of 0.001 the middle segment would get about a tenth of a pixel here, so 2.0 can
    // only come from a minimum width. Zero bytes must not get that minimum.
    const auto widths = CategoryBar::segmentWidths(tiny, 103);
    EXPECT_EQ(widths[1], 2.0);
    EXPECT_EQ(widths[2], 0.0);

    struct Columns {
        int width;
        int columns;
    };
    // The widths sit on both sides of each step: 347 still holds one column and 348 two, 525 still
    // two and 526 three. A change of one pixel in the column or spacing sizes shows up here.
    for (const auto& [width, columns] : {Columns{100, 1}, Columns{347, 1}, Columns{348, 2}, Columns{525, 2},
                                         Columns{526, 3}}) {
        EXPECT_EQ(CategoryBar::legendColumns(width), columns) << width;
    }

    // Below 1 % the figure keeps one decimal, so 0.004 reads 0.4%; from there up it is a whole
    // number, so 0.12 reads 12%.
    const QString small = CategoryBar::legendFigures({FileCategory::images, 4'000'000, 0.004});
    const QString large = CategoryBar::legendFigures({FileCategory::images, 120'000'000, 0.12});
    EXPECT_TRUE(small.endsWith(QStringLiteral("0.4%"))) << small.toStdString();
    EXPECT_TRUE(large.endsWith(QStringLiteral("12%"))) << large.toStdString();
    EXPECT_FALSE(large.endsWith(QStringLiteral(".0%"))) << large.toStdString();
}

TEST(OutlineWidgets, TheChangeCellShowsADashARedPlusAndAGreenMinus)
{
    // No earlier value and no change are different cases: nullopt leaves the cell blank, while 0
    // gives the em dash.
    EXPECT_TRUE(OutlineLine::deltaText(std::nullopt).text.isEmpty());
    const auto same = OutlineLine::deltaText(0);
    EXPECT_EQ(same.text, QStringLiteral("\u2014"));
    EXPECT_EQ(same.tone, OutlineLine::DeltaText::Tone::secondary);
    const auto grew = OutlineLine::deltaText(52'428'800);
    EXPECT_TRUE(grew.text.startsWith(QLatin1Char('+'))) << grew.text.toStdString();
    EXPECT_EQ(grew.tone, OutlineLine::DeltaText::Tone::grew);
    const auto shrank = OutlineLine::deltaText(-4096);
    // U+2212 is the typographic minus sign, not the ASCII hyphen, so a plain number format of
    // -4096 would not pass.
    EXPECT_TRUE(shrank.text.startsWith(QChar(0x2212))) << shrank.text.toStdString();
    EXPECT_EQ(shrank.tone, OutlineLine::DeltaText::Tone::shrank);
    EXPECT_NE(DiskUsageStyle::red(), DiskUsageStyle::green());
}

class OutlineMenu : public ModelFixture {};

TEST_F(OutlineMenu, RowsWithAPathOfferTheirActionsAndFoldersTheirExpansion)
{
    DiskTreeBuilder b("data", "/data");
    NodeID folder = b.addDirectory(b.root(), "photos", NodeKind::directory, FileCategory::images);
    b.addOwnFiles(folder, 100, 100, 100, 1, 0, FileCategory::images);
    NodeID file = b.addFile(b.root(), "movie.mkv", 5000, 5000, 5000, FileCategory::videos);
    // A pseudo row stands for space that belongs to no folder or file, which is why it has no path
    // for the menu to act on.
    b.addPseudo(b.root(), NodeKind::hidden, "Hidden Space", 10, FileCategory::other);
    auto tree = std::move(b).build();
    source->scanResult = [tree](const ScanPlan& plan) {
        return ScanResult(tree, plan, ScanStats{}, std::chrono::system_clock::now());
    };
    auto model = makeModel(std::string("/data"));
    ASSERT_TRUE(scanToEnd(*model));
    // Folding is off so that the small entries of this tree keep rows of their own for rowOf to
    // find.
    model->setNoiseFoldingEnabled(false);
    OutlineListView list(*model);

    // Reads a row's menu as pairs of text and enabled state, in order and without separators. The
    // menu is made without a parent, so the unique_ptr is its owner and deletes it on return; the
    // texts are copied out before that.
    auto entries = [&](const OutlineRow& row) {
        std::unique_ptr<QMenu> menu(list.makeMenu(row, nullptr));
        std::vector<std::pair<std::string, bool>> found;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                found.emplace_back(action->text().toStdString(), action->isEnabled());
            }
        }
        return found;
    };
    // Returns a copy of the first row of the given kind, narrowed to one node if a node is passed.
    // A miss is recorded with ADD_FAILURE because the fatal assertions need a function that
    // returns void; the default row then lets the test run on.
    auto rowOf = [&](RowKind::Case kind, std::optional<NodeID> node = std::nullopt) {
        for (const auto& row : model->rows()) {
            if (row.kind.kind == kind && (!node || row.id.node == *node)) {
                return row;
            }
        }
        ADD_FAILURE() << "no such row";
        return OutlineRow{};
    };
    using Entries = std::vector<std::pair<std::string, bool>>;
    const std::string reveal = DiskUsageUILocalization::string("menu.reveal");
    const std::string open = DiskUsageUILocalization::string("menu.openInPane");
    const std::string copy = DiskUsageUILocalization::string("menu.copyPath");
    // The folder is still closed after the scan, so its fourth entry is expand. Comparing whole
    // lists fixes the order and the number of entries as well as their state.
    EXPECT_EQ(entries(rowOf(RowKind::Case::directory, folder)),
              (Entries{{reveal, true}, {open, true}, {copy, true}, {DiskUsageUILocalization::string("a11y.expand"), true}}));
    EXPECT_EQ(entries(rowOf(RowKind::Case::file, file)), (Entries{{reveal, true}, {open, true}, {copy, true}}));
    EXPECT_EQ(entries(rowOf(RowKind::Case::hidden)), (Entries{{reveal, false}, {open, false}, {copy, false}}));
    // The root is open: its menu collapses it.
    EXPECT_EQ(entries(model->rows()[0]).back(), std::make_pair(DiskUsageUILocalization::string("a11y.collapse"), true));
}

// What the outline and the category bar give assistive technologies and the pointer: the disclosure's
// and the unreadable marker's labels, the marker's tooltip over the lock alone, and the bar's segments
// as buttons whose press is a click on them.
class DiskUsageLabels : public ModelFixture {
protected:
    // Scans a tree with an unreadable folder that has no children, a folder with one file and a
    // file beside them, and returns the model ready to be shown. Tests must call it first, because
    // it also fills the two node members.
    std::unique_ptr<DiskUsageViewModel> scanned()
    {
        DiskTreeBuilder b("data", "/data");
        locked = b.addDirectory(b.root(), "locked", NodeKind::directory, FileCategory::other);
        b.markUnreadable(locked);
        photos = b.addDirectory(b.root(), "photos", NodeKind::directory, FileCategory::images);
        b.addFile(photos, "a.jpg", 3000, 3000, 3000, FileCategory::images);
        b.addFile(b.root(), "movie.mkv", 5000, 5000, 5000, FileCategory::videos);
        auto tree = std::move(b).build();
        // The tree is captured by value because the source keeps this function after scanned() has
        // returned and its local is gone.
        source->scanResult = [tree](const ScanPlan& plan) {
            return ScanResult(tree, plan, ScanStats{}, std::chrono::system_clock::now());
        };
        auto model = makeModel(std::string("/data"));
        EXPECT_TRUE(scanToEnd(*model));
        model->setNoiseFoldingEnabled(false);
        return model;
    }
    // Both are set by scanned() and let a test find a row by its node instead of by its position
    // or name.
    NodeID locked;
    NodeID photos;
};

TEST_F(DiskUsageLabels, TheOutlineSaysWhatItsDisclosureAndItsUnreadableMarkerDo)
{
    auto model = scanned();
    OutlineListView list(*model);
    list.resize(600, 300);
    list.show();
    // Lets the pending show and layout events run, so that the row rectangles asked for below are
    // those of a laid-out list.
    QCoreApplication::processEvents();
    const QString expand = QString::fromStdString(DiskUsageUILocalization::string("a11y.expand"));
    const QString collapse = QString::fromStdString(DiskUsageUILocalization::string("a11y.collapse"));
    const QString unreadable = QString::fromStdString(DiskUsageUILocalization::string("row.unreadable"));
    struct Case {
        std::optional<NodeID> node; // none: the root
        QString description;
    };
    const Case cases[] = {
        {std::nullopt, collapse},
        {photos, expand},
        {locked, expand + QStringLiteral(", ") + unreadable},
    };
    for (const auto& c : cases) {
        QModelIndex index;
        for (int r = 0; r < list.rows().rowCount(); ++r) {
            const auto row = list.rows().row(list.rows().index(r));
            // A case without a node means row 0, the root; otherwise the row is matched by its id.
            if (c.node ? row->id == RowID::forNode(*c.node) : r == 0) {
                index = list.rows().index(r);
            }
        }
        ASSERT_TRUE(index.isValid());
        const auto row = list.rows().row(index);
        // A row that cannot expand has no disclosure to describe, so the first part is cut off:
        // section(", ", 1) turns "expand, unreadable" into "unreadable", and a text without a
        // comma into an empty one.
        EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(),
                  row->isExpandable ? c.description : c.description.section(QStringLiteral(", "), 1))
            << row->name;
    }

    // The marker's tooltip shows over the lock; beside it, the row's own.
    const auto lockedIndex = list.rows().indexOf(RowID::forNode(locked));
    ASSERT_TRUE(lockedIndex.isValid());
    // The delegate is called directly, so the option that the view would normally fill in is made
    // by hand, with the row's real rectangle and the list's font.
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = list.visualRect(lockedIndex);
    // The lock's place is worked out with the layout helpers, from the row's depth and the callout
    // font, instead of fixed pixels; another font would put the lock elsewhere and the event below
    // beside it.
    const auto cells = OutlineLine::cells(option.rect, list.rows().row(lockedIndex)->depth, false);
    const auto lock =
        OutlineLine::nameLayout(*list.rows().row(lockedIndex), cells.name,
                                DiskUsageStyle::font(option.font, DiskUsageStyle::TextStyle::callout))
            .lock;
    ASSERT_TRUE(lock.has_value());
    auto* delegate = list.itemDelegate();
    QHelpEvent overLock(QEvent::ToolTip, lock->center(), list.viewport()->mapToGlobal(lock->center()));
    ASSERT_TRUE(delegate->helpEvent(&overLock, &list, option, lockedIndex));
    EXPECT_EQ(QToolTip::text(), unreadable);
    // A point just inside the top left corner of the name cell, clear of the lock, must bring up
    // the row's ordinary tooltip.
    QHelpEvent overName(QEvent::ToolTip, cells.name.topLeft() + QPoint(2, 4),
                        list.viewport()->mapToGlobal(cells.name.topLeft() + QPoint(2, 4)));
    delegate->helpEvent(&overName, &list, option, lockedIndex);
    EXPECT_EQ(QToolTip::text(), list.rows().tooltip(*list.rows().row(lockedIndex)));
    // The tooltip is shared by the whole process, so it is hidden here and cannot be read by a
    // later test.
    QToolTip::hideText();
}

TEST_F(DiskUsageLabels, TheBarsSegmentsAreButtonsThatClickTheSegment)
{
    auto model = scanned();
    CategoryBarView bar(*model);
    bar.resize(500, 80);
    bar.show();
    QCoreApplication::processEvents();
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(bar.strip());
    ASSERT_NE(strip, nullptr);
    // The strip has one accessible child per segment, in the same order, so an index into one is
    // an index into the other.
    ASSERT_EQ(strip->childCount(), static_cast<int>(model->segments().size()));
    for (int i = 0; i < strip->childCount(); ++i) {
        QAccessibleInterface* segment = strip->child(i);
        ASSERT_NE(segment, nullptr);
        const auto& shown = model->segments()[static_cast<std::size_t>(i)];
        EXPECT_EQ(segment->role(), QAccessible::Button);
        EXPECT_EQ(segment->text(QAccessible::Name), CategoryBar::tooltip(shown));
        EXPECT_EQ(strip->indexOfChild(segment), i);
        auto* action = segment->actionInterface();
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }
    // The segment is looked up by category, which keeps the test independent of the order in which
    // the model sorts its segments.
    const auto videos =
        std::find_if(model->segments().begin(), model->segments().end(),
                     [](const CategorySegment& s) { return s.category == FileCategory::videos; });
    ASSERT_NE(videos, model->segments().end());
    // The iterator's distance from the start is the child index, by the shared order checked
    // above.
    strip->child(static_cast<int>(videos - model->segments().begin()))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model->focusedCategory(), FileCategory::videos) << "the press is the segment's click";
}

class GrowthList : public ModelFixture {};

TEST_F(GrowthList, ASecondScanListsTheGrowerWhoseRowRevealsItAndNothingGrownSaysSo)
{
    // Only the size of the photo varies between trees; music stays at 3,000,000 bytes, so it must
    // never count as a grower.
    auto treeWith = [](std::int64_t photos) {
        DiskTreeBuilder b("data", "/data");
        NodeID folder = b.addDirectory(b.root(), "photos", NodeKind::directory, FileCategory::images);
        b.addFile(folder, "a.jpg", photos, photos, photos, FileCategory::images);
        NodeID other = b.addDirectory(b.root(), "music", NodeKind::directory, FileCategory::audio);
        b.addFile(other, "b.flac", 3'000'000, 3'000'000, 3'000'000, FileCategory::audio);
        return std::shared_ptr<const DiskTree>(std::move(b).build());
    };
    std::shared_ptr<const DiskTree> tree = treeWith(2'000'000);
    // Here the tree is captured by reference on purpose: assigning a new one to the variable below
    // changes what the next scan returns.
    source->scanResult = [&tree](const ScanPlan& plan) {
        return ScanResult(tree, plan, ScanStats{}, std::chrono::system_clock::now());
    };
    auto model = makeModel(std::string("/data"));
    // The list is made before the first scan, so what it shows later has to reach it through the
    // model's changes.
    GrowthListView list(*model);
    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_TRUE(list.title()->text().isEmpty()) << "no comparison after a first scan";

    // The photo grows by 52,428,800 bytes, which is 50 MiB. The root grows by as much, yet the
    // single row expected is the folder below it.
    tree = treeWith(2'000'000 + 52'428'800);
    ASSERT_TRUE(scanToEnd(*model));
    ASSERT_NE(model->diff(), nullptr);
    EXPECT_TRUE(list.title()->text().startsWith(QStringLiteral("Growth since "))) << list.title()->text().toStdString();
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rows()[0]->path(), "/data/photos");
    EXPECT_TRUE(list.emptyNote()->isHidden());
    list.rows()[0]->click();
    // The id is taken from the model's current tree, that of the second scan, since the click has
    // to reveal the folder there.
    const RowID photos = RowID::forNode(*model->tree()->node("/data/photos"));
    EXPECT_EQ(model->highlighted(), photos);
    EXPECT_EQ(model->scrollRequest()->row, photos);

    // A path that is no longer in the tree changes nothing.
    model->revealPath("/data/gone");
    EXPECT_EQ(model->highlighted(), photos);

    // The third scan returns the same tree as the second, so there is a comparison but no growth:
    // the rows go and the note appears.
    ASSERT_TRUE(scanToEnd(*model));
    EXPECT_TRUE(list.rows().empty());
    EXPECT_FALSE(list.emptyNote()->isHidden()) << "nothing grew";
    EXPECT_EQ(list.emptyNote()->text().toStdString(), DiskUsageUILocalization::string("growth.empty"));
}

} // namespace
} // namespace sorvel::diskusage::testing
