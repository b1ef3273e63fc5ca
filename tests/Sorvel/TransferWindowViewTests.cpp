// The transfers window's content over a real operation centre: the listed records as cards newest
// first, the empty state, the footer's count and buttons, and what Pause All and Clear Finished do.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Transfers/TransferCard.h"
#include "Sorvel/Transfers/TransferWindowView.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/TransfersTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using Kind = OperationRecord::Kind;
using State = OperationRecord::State;

namespace {

// Builds the view straight over an operation center, without a controller, and reads its cards,
// footer and buttons. Records are added before the view, which then lists them when it is built,
// or after it, followed by refresh() to bring the cards up to date at once. Other changes are left
// to the event loop and waited for. Buttons are checked with isHidden() because most of these
// views are never shown, and isVisible() would then be false for all their children.
class TransferWindowViewTest : public OperationsTest {
protected:
    TransferWindowViewTest() { operationServices().explanations = nullptr; }

    // An empty kind stands for an archive operation, which the window does not list. Progress and
    // state are set before the insertion, so the center receives the record in its final state.
    OperationRecord& add(std::optional<Kind> kind, State state = State::running)
    {
        auto* record = new OperationRecord(QStringLiteral("op %1").arg(center.records().size()), kind,
                                           OperationRecord::SamplerClock::manual([] { return 0.0; }));
        record->update(progressOf(TransferPhase::transferring, 10, 100));
        record->setState(state);
        center.insert(record);
        return *record;
    }

    OperationCenter center;
};

TEST_F(TransferWindowViewTest, WithoutOperationsTheEmptyStateShowsAndNoButton)
{
    TransferWindowView view(center);
    EXPECT_NE(view.emptyState(), nullptr);
    EXPECT_EQ(view.footerText()->text(), "No operation in progress");
    EXPECT_TRUE(view.pauseAllButton()->isHidden());
    EXPECT_TRUE(view.clearFinishedButton()->isHidden());
    EXPECT_EQ(view.cardsHeight(), 0);
}

TEST_F(TransferWindowViewTest, CardsAreNewestFirstAndArchivesAreNotListed)
{
    TransferWindowView view(center);
    auto& first = add(Kind::copy);
    add(std::nullopt); // a compression
    auto& second = add(Kind::trash);
    view.refresh();
    auto cards = view.cards();
    // Stops the test before the indexing below if a card is missing.
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->record(), &second);
    EXPECT_EQ(cards[1]->record(), &first);
    EXPECT_EQ(view.emptyState(), nullptr);
    // The center holds three records, but the archive is left out of the count as well as out of
    // the cards.
    EXPECT_EQ(view.footerText()->text(), "2 operations in progress");
    EXPECT_FALSE(view.pauseAllButton()->isHidden());
    EXPECT_TRUE(view.clearFinishedButton()->isHidden());
}

TEST_F(TransferWindowViewTest, OneRunningCopyHasNoPauseAll)
{
    add(Kind::copy);
    TransferWindowView view(center);
    EXPECT_EQ(view.footerText()->text(), "1 operation in progress");
    // One running operation can be paused on its own card, so the buttons for all of them appear
    // from two on.
    EXPECT_TRUE(view.pauseAllButton()->isHidden());
    EXPECT_TRUE(view.resumeAllButton()->isHidden());
}

TEST_F(TransferWindowViewTest, ClearFinishedHidesOnlyTheFinishedCards)
{
    LogRecorder log;
    auto& running1 = add(Kind::copy);
    auto& done = add(Kind::move, State::succeeded);
    auto& running2 = add(Kind::delete_);
    TransferWindowView view(center);
    EXPECT_FALSE(view.pauseAllButton()->isHidden());
    EXPECT_FALSE(view.resumeAllButton()->isHidden());
    ASSERT_FALSE(view.clearFinishedButton()->isHidden());
    // Only the succeeded record is finished, so it alone is hidden, and the button goes too once
    // nothing is left to clear.
    view.clearFinishedButton()->click();
    view.refresh();
    EXPECT_TRUE(done.hiddenInTransfersWindow());
    EXPECT_FALSE(running1.hiddenInTransfersWindow());
    EXPECT_FALSE(running2.hiddenInTransfersWindow());
    EXPECT_EQ(center.records().size(), 3u) << "hidden, not removed";
    EXPECT_EQ(view.cards().size(), 2u);
    EXPECT_TRUE(view.clearFinishedButton()->isHidden());
    EXPECT_EQ(log.withMessage("Transfers cleared").size(), 1u);
}

TEST_F(TransferWindowViewTest, PauseAllLeavesARecordWaitingForAnAnswer)
{
    auto& waiting = add(Kind::copy);
    auto& other = add(Kind::move);
    // Leaves the record with an open question. The callback does nothing because the test never
    // answers.
    waiting.askFatal(TransferIssue::posix(EACCES, TransferIssue::Stage::writeDestination, "/x"), [](auto) {});
    TransferWindowView view(center);
    // The waiting record must not count as paused, since it is held up by its question and not by
    // the user.
    view.pauseAllButton()->click();
    EXPECT_FALSE(waiting.isPaused());
    EXPECT_TRUE(other.isPaused());
    view.resumeAllButton()->click();
    EXPECT_FALSE(other.isPaused());
}

TEST_F(TransferWindowViewTest, TheLastHiddenCardBringsTheEmptyStateBack)
{
    auto& record = add(Kind::copy, State::succeeded);
    TransferWindowView view(center);
    view.resize(560, 460);
    // This view is really shown, because the cards get their height from a layout.
    view.show();
    ASSERT_TRUE(runEventsUntil([&] { return view.cardsHeight() > 0; }));
    // No refresh() follows, so the view has to notice the changed flag by itself once events run.
    record.setHiddenInTransfersWindow(true);
    ASSERT_TRUE(runEventsUntil([&] { return view.emptyState() != nullptr; }));
    // The height must fall back to 0 with the last card, since the window's height is fitted from
    // it.
    EXPECT_EQ(view.cardsHeight(), 0);
}

} // namespace
