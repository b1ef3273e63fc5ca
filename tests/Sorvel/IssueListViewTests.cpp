// The problem list under a card: the rows it folds real issues into, its caps and overflow lines,
// the header count, the dimming of retried problems, the retry button, export and copy, and the
// coalescing of bursts of arriving issues into few redraws.
#include <map>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Transfers/IssueActionButtons.h"
#include "Sorvel/Transfers/IssueListView.h"
#include "Sorvel/Transfers/IssueRows.h"
#include "Sorvel/Transfers/TransferStyle.h"
#include "Sorvel/Transfers/WrappedLabel.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/TransfersTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using Kind = OperationRecord::Kind;
using State = OperationRecord::State;
using Stage = TransferIssue::Stage;

namespace {

class IssueListViewTest : public OperationsTest {
protected:
    IssueListViewTest()
        : record(QStringLiteral("t"), Kind::copy, OperationRecord::SamplerClock::manual([] { return 0.0; }))
    {
        operationServices().explanations = nullptr;
    }
    // `count` issues of one kind in one folder.
    void addIssues(int count, const std::string& folder, int errnoValue = EACCES, bool fatal = false)
    {
        for (int i = 0; i < count; ++i) {
            auto issue = TransferIssue::posix(errnoValue, Stage::writeDestination, folder + "/f" + std::to_string(i));
            issue.isFatal = fatal;
            record.add(issue);
        }
    }
    template <typename Row> std::vector<Row*> rowsOf(IssueListView& list)
    {
        std::vector<Row*> out;
        for (auto* row : list.rows()) {
            if (auto* typed = qobject_cast<Row*>(row)) {
                out.push_back(typed);
            }
        }
        return out;
    }

    OperationRecord record;
    IssueActionRecorder performer;
};

TEST_F(IssueListViewTest, RowsFoldAtFourAndTheHeaderCountsIssues)
{
    addIssues(3, "/d");
    IssueListView list(record);
    EXPECT_EQ(rowsOf<IssueRow>(list).size(), 3u);
    EXPECT_EQ(list.headerButton()->text(), "3 problems");

    addIssues(1, "/d/../d2");
    addIssues(1, "/d", EACCES);
    list.refresh();
    ASSERT_EQ(list.rows().size(), 2u) << "four like problems fold, the fifth in another folder stays";
    auto groups = rowsOf<IssueGroupRow>(list);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->nameLabel()->text(), "4 items in “d”");
    EXPECT_EQ(list.headerButton()->text(), "5 problems");
    EXPECT_EQ(list.rows()[0], groups[0]) << "the group stands where its key first appeared";
}

TEST_F(IssueListViewTest, MoreThanAHundredGroupsEndInAnOverflowLine)
{
    for (int folder = 0; folder < 100; ++folder) {
        addIssues(1, "/f" + std::to_string(folder));
    }
    IssueListView list(record);
    EXPECT_EQ(list.rows().size(), 100u);
    EXPECT_TRUE(list.overflowLine()->isHidden()) << "exactly 100 groups";
    addIssues(1, "/last");
    list.refresh();
    EXPECT_EQ(list.rows().size(), 100u);
    EXPECT_FALSE(list.overflowLine()->isHidden());
    EXPECT_EQ(list.overflowLine()->text(), "And 1 more — the export contains the full list.");

    list.headerButton()->click();
    EXPECT_TRUE(list.rows().empty());
    EXPECT_FALSE(list.exportButton()->isHidden());
    list.headerButton()->click();
    EXPECT_EQ(list.rows().size(), 100u);
}

TEST_F(IssueListViewTest, AGroupListsAHundredNamesAndTheRestInItsOverflowLine)
{
    addIssues(150, "/big");
    IssueListView list(record);
    auto groups = rowsOf<IssueGroupRow>(list);
    ASSERT_EQ(groups.size(), 1u);
    auto* group = groups[0];
    EXPECT_EQ(group->itemsButton()->text(), "Show the 150 Items");
    EXPECT_TRUE(group->memberLines().empty());
    group->itemsButton()->click();
    EXPECT_EQ(group->memberLines().size(), 100u);
    EXPECT_EQ(group->memberLines()[0]->text(), "f0");
    EXPECT_FALSE(group->overflowLine()->isHidden());
    EXPECT_EQ(group->overflowLine()->text(), "And 50 more — the export contains the full list.");
    EXPECT_EQ(group->itemsButton()->text(), "Hide the Items");

    // A new member keeps the row and its shown names.
    addIssues(1, "/big", EACCES);
    list.refresh();
    ASSERT_EQ(rowsOf<IssueGroupRow>(list).size(), 1u);
    EXPECT_EQ(rowsOf<IssueGroupRow>(list)[0], group);
    EXPECT_TRUE(group->showsItems());
}

TEST_F(IssueListViewTest, AGroupInTheRootFolderAndOneWithABlockingMember)
{
    addIssues(4, "");
    addIssues(3, "/g");
    addIssues(1, "/g", EACCES, true);
    IssueListView list(record);
    auto groups = rowsOf<IssueGroupRow>(list);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->nameLabel()->text(), "4 items in “/”");
    const auto red = symbolIcon(Symbol::xmarkOctagonFill, TransferColors::red(), 14).pixmap(14, 14).toImage();
    EXPECT_EQ(groups[1]->symbolLabel()->pixmap().toImage(), red);
    EXPECT_NE(groups[0]->symbolLabel()->pixmap().toImage(), red);
}

TEST_F(IssueListViewTest, RetriedProblemsDimAndAGroupOnlyOnceAllItsMembersAre)
{
    addIssues(4, "/g");
    addIssues(1, "/single");
    record.setState(State::failed);
    IssueListView list(record);
    auto* group = rowsOf<IssueGroupRow>(list).at(0);
    auto* single = rowsOf<IssueRow>(list).at(0);
    const bool groupHadActions = !group->actionButtons()->isHidden();

    record.markRetried({record.issues()[0].id(), record.issues()[4].id()});
    list.refresh();
    EXPECT_FALSE(group->dimmed());
    EXPECT_TRUE(group->retriedLabel()->isHidden());
    EXPECT_EQ(!group->actionButtons()->isHidden(), groupHadActions) << "keeps its remedies while some are open";
    EXPECT_TRUE(single->dimmed());
    EXPECT_TRUE(single->actionButtons()->isHidden());

    record.markRetried({record.issues()[1].id(), record.issues()[2].id(), record.issues()[3].id()});
    list.refresh();
    EXPECT_TRUE(group->dimmed());
    EXPECT_FALSE(group->retriedLabel()->isHidden());
}

TEST_F(IssueListViewTest, TheRetryButtonFollowsTheRecordsPlanAndCountsItsItems)
{
    auto origin = copyOrigin("/src/a", "/dst");
    record.add(TransferIssue::posix(EIO, Stage::writeDestination, "/src/a", "/dst/a"));
    IssueListView list(record);
    EXPECT_TRUE(list.retryButton()->isHidden()) << "no origin, and running";
    record.setRetryOrigin(origin);
    record.setState(State::failed);
    list.refresh();
    ASSERT_FALSE(list.retryButton()->isHidden());
    EXPECT_EQ(list.retryButton()->toolTip(), "Does again what failed (1 item), where it was to go.");
    record.markRetried({record.issues()[0].id()});
    list.refresh();
    EXPECT_TRUE(list.retryButton()->isHidden());
}

TEST_F(IssueListViewTest, ExportCopyAndAGroupsRemedyGoToTheIssueReporting)
{
    addIssues(5, "/g", ENOSPC);
    IssueListView list(record);
    list.exportButton()->click();
    list.copyButton()->click();
    EXPECT_EQ(performer.exported, (std::vector<OperationRecord*>{&record}));
    EXPECT_EQ(performer.copied, (std::vector<OperationRecord*>{&record}));
    auto* group = rowsOf<IssueGroupRow>(list).at(0);
    ASSERT_FALSE(group->actionButtons()->buttons().empty()) << "a full disk offers its remedies";
    group->actionButtons()->buttons()[0]->click();
    ASSERT_EQ(performer.performed.size(), 1u) << "once for the group, not once per member";
    EXPECT_EQ(performer.performed[0].problem.id(), record.issues()[0].id());
}

TEST_F(IssueListViewTest, BurstsOfArrivingIssuesAreCoalescedIntoFewRedraws)
{
    IssueListView list(record);
    const int before = list.redraws();
    addIssues(500, "/burst");
    EXPECT_EQ(list.redraws(), before) << "nothing is drawn while the burst arrives";
    ASSERT_TRUE(runEventsUntil([&] { return list.redraws() > before; }));
    QCoreApplication::processEvents();
    EXPECT_LE(list.redraws() - before, 2);
    EXPECT_EQ(list.headerButton()->text(), "500 problems");
}

// Rows made over several turns of the event loop, on screen, end up as the rule folds the issues:
// the same groups in the same order, each named as a row made at once names it, and rows whose
// group changed (three singles and their fourth like problem become one group) replaced.
TEST_F(IssueListViewTest, RowsMadeOverSeveralTurnsShowTheRulesGroupsInOrder)
{
    for (int folder = 0; folder < 130; ++folder) {
        addIssues(folder % 5 == 0 ? 4 : 1 + folder % 3, "/f" + std::to_string(folder));
    }
    IssueListView list(record);
    list.resize(520, 600);
    list.show();
    auto settled = [&] {
        return runEventsUntil([&] { return !list.makingRows(); });
    };
    auto expectTheRule = [&](const char* when) {
        const auto groups = IssueGroup::grouping(record.issues(), IssueGroup::listThreshold);
        const auto rows = list.rows();
        ASSERT_EQ(rows.size(), std::min<std::size_t>(groups.size(), IssueListView::rowLimit)) << when;
        OperationRecord alone(QStringLiteral("t"), Kind::copy, OperationRecord::SamplerClock::manual([] { return 0.0; }));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->rowID(), groups[i].id()) << when << ", row " << i;
            if (groups[i].members.size() == 1) {
                auto* row = qobject_cast<IssueRow*>(rows[i]);
                ASSERT_NE(row, nullptr) << when << ", row " << i;
                EXPECT_EQ(row->nameLabel()->text(), IssueRow(groups[i].members[0], &alone).nameLabel()->text());
                EXPECT_FALSE(row->isHidden());
            } else {
                auto* row = qobject_cast<IssueGroupRow*>(rows[i]);
                ASSERT_NE(row, nullptr) << when << ", row " << i;
                EXPECT_EQ(row->nameLabel()->text(), IssueGroupRow(groups[i], &alone).nameLabel()->text());
                EXPECT_FALSE(row->isHidden());
            }
        }
        EXPECT_EQ(list.grouper().groupCount(), groups.size()) << when;
    };
    ASSERT_TRUE(list.makingRows()) << "a hundred new rows take more than one turn";
    ASSERT_TRUE(settled());
    expectTheRule("made at first");

    // Folders 1 and 2 get their like problems: 2 + 3 and 3 + 2 fold.
    addIssues(3, "/f1");
    addIssues(2, "/f2");
    ASSERT_TRUE(runEventsUntil([&] {
        return list.headerButton()->text() == QStringLiteral("%1 problems").arg(record.issues().size());
    }));
    ASSERT_TRUE(settled());
    expectTheRule("after two folders folded");
    EXPECT_EQ(list.findChildren<ProblemRow*>().size(), IssueListView::rowLimit) << "rows of groups no longer shown go";
}

// The name a row shows: "file" or "4 items in “folder”".
QString nameOf(ProblemRow* row)
{
    if (auto* single = qobject_cast<IssueRow*>(row)) {
        return single->nameLabel()->text();
    }
    auto* group = qobject_cast<IssueGroupRow*>(row);
    return group != nullptr ? group->nameLabel()->text() : QString();
}

// Hosted in a scroll area as the window hosts it, the list makes rows only near what shows and gives
// the others the height their rows will take: the range to scroll is that of the same list with every
// row made, at every width, also when the list was made before its window showed. Scrolled to the end, to the middle and back, the rows that show are those
// of the list with every row, in order, each at its place, named alike.
TEST_F(IssueListViewTest, RowsAreMadeWhereTheListShowsAndTheOthersTakeTheirRowsHeight)
{
    for (int folder = 0; folder < 130; ++folder) {
        addIssues(folder % 5 == 0 ? 4 + folder % 3 : 1 + folder % 3, "/f" + std::to_string(folder));
    }
    auto host = [](QScrollArea& area, IssueListView* list) {
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.setWidget(list);
        area.resize(520, 400);
    };
    QScrollArea area;
    auto* list = new IssueListView(record);
    host(area, list);
    // The same list with every row made at once.
    QScrollArea wholeArea;
    auto* whole = new IssueListView(record);
    host(wholeArea, whole);
    // The list files its issues while its window is not shown yet; its heights count once it shows.
    ASSERT_TRUE(runEventsUntil([&] { return !list->makingRows(); }));
    area.show();
    wholeArea.show();
    const auto all = whole->rows();
    ASSERT_EQ(all.size(), IssueListView::rowLimit);

    // Until a turn that paints both lists leaves no row to make and moves no scroll range: the layouts
    // above a list follow its height a turn later.
    auto settled = [&] {
        std::pair<int, int> ranges{-1, -1};
        return runEventsUntil([&] {
            for (auto* side : {&area, &wholeArea}) {
                side->repaint();
            }
            QCoreApplication::processEvents();
            const std::pair now{area.verticalScrollBar()->maximum(), wholeArea.verticalScrollBar()->maximum()};
            const bool still = !list->makingRows() && !whole->makingRows() && now == ranges;
            ranges = now;
            return still;
        });
    };
    auto expectTheRowsThatShow = [&](const std::string& when) {
        ASSERT_TRUE(settled()) << when;
        const int width = list->width();
        ASSERT_EQ(width, whole->width()) << when;
        EXPECT_EQ(list->heightForWidth(width), whole->heightForWidth(width)) << when;
        EXPECT_EQ(area.verticalScrollBar()->maximum(), wholeArea.verticalScrollBar()->maximum()) << when;
        std::map<QUuid, ProblemRow*> made;
        for (auto* row : list->findChildren<ProblemRow*>()) {
            if (!row->isHidden()) {
                made.emplace(row->rowID(), row);
            }
        }
        EXPECT_LT(made.size(), all.size()) << when << ": rows are made only near what shows";
        // What the viewport shows, in the list's coordinates.
        const QRect shown(list->mapFrom(area.viewport(), QPoint(0, 0)), area.viewport()->size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            auto found = made.find(all[i]->rowID());
            const QRect place(all[i]->mapTo(whole, QPoint(0, 0)), all[i]->size());
            if (found == made.end()) {
                EXPECT_FALSE(place.intersects(shown)) << when << ": no row where row " << i << " shows";
                continue;
            }
            EXPECT_EQ(QRect(found->second->mapTo(list, QPoint(0, 0)), found->second->size()), place)
                << when << ", row " << i;
            EXPECT_EQ(nameOf(found->second), nameOf(all[i])) << when << ", row " << i;
        }
    };
    expectTheRowsThatShow("at first");
    for (auto* side : {&area, &wholeArea}) {
        side->verticalScrollBar()->setValue(side->verticalScrollBar()->maximum());
    }
    expectTheRowsThatShow("scrolled to the end");
    for (auto* side : {&area, &wholeArea}) {
        side->verticalScrollBar()->setValue(side->verticalScrollBar()->maximum() / 2);
    }
    expectTheRowsThatShow("scrolled to the middle");
    for (auto* side : {&area, &wholeArea}) {
        side->resize(760, 400);
    }
    expectTheRowsThatShow("made wider");
    for (auto* side : {&area, &wholeArea}) {
        side->verticalScrollBar()->setValue(0);
    }
    expectTheRowsThatShow("scrolled back to the top");
}

// The wrapped texts of the rows keep their sizes per text, font and width: what they keep is what a
// plain wrapping label gives, and a new text is measured anew.
TEST(WrappedLabelSizes, AreThoseOfAPlainWrappingLabelForEachTextAndWidth)
{
    const QString texts[] = {
        QStringLiteral("Writing “file-1” into “folder-1” was refused. The system refused the operation."),
        QStringLiteral("Solution: Check the permissions in Properties › Permissions, or ask the owner."),
        QStringLiteral("short"),
        QString(),
    };
    for (const QFont& font : {TransferFonts::callout(), TransferFonts::monospacedCaption2()}) {
        for (const auto& text : texts) {
            WrappedLabel kept;
            QLabel plain;
            for (auto* label : {static_cast<QLabel*>(&kept), &plain}) {
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                label->setFont(font);
                label->setText(QStringLiteral("an earlier text, measured first"));
                label->heightForWidth(200);
                label->setText(text);
            }
            plain.setSizePolicy(kept.sizePolicy());
            for (int width : {40, 120, 200, 500, 200}) {
                EXPECT_EQ(kept.heightForWidth(width), plain.heightForWidth(width)) << text.toStdString() << " at " << width;
            }
            EXPECT_EQ(kept.sizeHint(), plain.sizeHint()) << text.toStdString();
            EXPECT_EQ(kept.minimumSizeHint(), plain.minimumSizeHint()) << text.toStdString();
        }
    }
}

} // namespace
