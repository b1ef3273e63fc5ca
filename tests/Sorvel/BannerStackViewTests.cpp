// The banner cards as a window shows them: plain banners with their buttons, explained problems with
// the solution line, the detail on demand that survives the full explanation, closing, the limit of
// four cards, and the stack hosted at the window's top right.
#include <cerrno>

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Sorvel/Issues/BannerStackView.h"
#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Pane/PaneProblemView.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "tests/Sorvel/AppTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace std::chrono_literals;

namespace {

// Leaves `id` as the struct makes it, so a test that dismisses such a banner reads the id back
// from `center.banners()`. No problem is set either, which is why the card shows the message
// itself.
ErrorCenter::Banner plain(const QString& title, const QString& message,
                          std::vector<ErrorCenter::BannerAction> actions = {})
{
    ErrorCenter::Banner banner;
    banner.kind = ErrorCenter::Kind::warning;
    banner.title = title;
    banner.message = message;
    banner.actions = std::move(actions);
    return banner;
}

// Builds a problem by hand, with only the quick explanation filled in, so the texts on the card
// are known in advance and no background work is needed to get them. The technical text is a fixed
// string that tests look for to tell whether the detail is open.
ExplainedIssue problem(std::optional<std::string> suggestion, std::vector<core::IssueAction> actions)
{
    core::IssueExplanation quick;
    quick.title = "The item is locked";
    quick.explanation = "“a.txt” is locked, so it cannot be changed.";
    quick.suggestion = std::move(suggestion);
    quick.technical = "POSIX 1 (EPERM)";
    quick.actions = std::move(actions);
    return {TransferIssue::posix(EPERM, TransferIssue::Stage::writeDestination, "/tmp/a.txt"),
            core::ExplainPresentation::listed(), quick, std::nullopt, false};
}

class BannerStackViewTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The order matters: background work has to end first, then the events it posted are
        // delivered while `center` and `view` still exist. GoogleTest destroys the fixture, and
        // with it both members, only after TearDown.
        waitForPoolIdle(20s);
        QCoreApplication::processEvents();
        // The performer is reached through a static function and so outlives the test, while the
        // lambda a test puts there captures that test's locals by reference. Left in place, it
        // would be called with dangling references, and later cards would show remedy buttons that
        // other tests expect to be absent.
        IssueActionPerformer::remedyPerformer() = nullptr;
    }

    // Fetches the rows afresh at each call, so the result follows the current order of cards.
    // EXPECT_LT records a failure but does not stop the test; `at()` then throws for a bad index
    // instead of reading past the end.
    BannerRow& row(std::size_t at)
    {
        auto rows = view.rows();
        EXPECT_LT(at, rows.size());
        return *rows.at(at);
    }

    // Must stay declared before `view`, which is constructed from it. Members are destroyed in
    // reverse order, so the view goes before the center it was given.
    ErrorCenter center;
    BannerStackView view{center};
};

} // namespace

TEST_F(BannerStackViewTest, AnEmptyListShowsNoCardAndHidesTheStack)
{
    EXPECT_TRUE(view.rows().empty());
    EXPECT_TRUE(view.isHidden());
    center.push(plain("a", "b"));
    EXPECT_FALSE(view.isHidden());
    center.dismiss(center.banners()[0].id);
    QCoreApplication::processEvents();
    // `rows()` drops a dismissed card at once, although the widget is still on screen. Until its
    // transition ends the card is found in `leavingRows()` instead, and the stack stays shown for
    // it.
    EXPECT_TRUE(view.rows().empty());
    // The card leaves with its transition; then the stack hides, with only its top inset.
    EXPECT_EQ(view.leavingRows().size(), 1u);
    EXPECT_TRUE(sorvel::testing::runEventsUntil([&] { return view.isHidden(); }));
    EXPECT_TRUE(view.leavingRows().empty());
    EXPECT_EQ(view.heightForWidth(400), BannerStackView::topInset);
}

// The spring of response 0.5 s and damping 0.85 starts at rest, overshoots a little, and settles.
TEST(BannerStackSpring, StartsAtRestOvershootsSlightlyAndSettles)
{
    // Both ends are compared exactly, without a tolerance. The other tests wait until a card's
    // geometry equals its resting geometry, so the curve has to land on 1 and not merely near it.
    EXPECT_EQ(BannerStackView::spring(0), 0);
    EXPECT_EQ(BannerStackView::spring(1), 1);
    double highest = 0;
    // Samples 0.01 to 0.99 and leaves out both ends, so a peak above 1 can only come from the
    // curve itself. For a damping of 0.85 the textbook overshoot is exp(-0.85π / √(1 - 0.85²)),
    // about 0.006, which puts the peak near 1.006, between the two bounds below.
    for (int step = 1; step < 100; ++step) {
        highest = std::max(highest, BannerStackView::spring(step / 100.0));
    }
    EXPECT_GT(highest, 1.0) << "a damping below 1 overshoots";
    EXPECT_LT(highest, 1.01);
    // Bounds the jump from the last moments to the exact 1 at the end: on a move of 100 pixels,
    // 0.002 is a fifth of a pixel.
    EXPECT_NEAR(BannerStackView::spring(0.99), 1.0, 0.002) << "at rest by the end";
    EXPECT_LT(BannerStackView::spring(0.2), 0.8);
}

// A new card enters from above its place, faded, and comes to rest there; the others move into the
// place a leaving card frees.
TEST_F(BannerStackViewTest, CardsMoveToTheirPlacesAndComeToRest)
{
    // The width has to be known before the first card arrives, because the resting width is worked
    // out from it: 500 less the inset on both sides.
    view.resize(500, 300);
    center.push(plain("one", "m"));
    auto* first = view.rows()[0];
    // Read straight after the push, before the test runs any events, so the card is still at the
    // start of its transition.
    EXPECT_LT(first->geometry().top(), view.restingGeometry(*first).top()) << "enters from above";
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(first->graphicsEffect()), nullptr) << "fading in";
    EXPECT_TRUE(sorvel::testing::runEventsUntil([&] { return first->geometry() == view.restingGeometry(*first); }));
    EXPECT_EQ(view.restingGeometry(*first).topLeft(), QPoint(BannerStackView::sideInset, BannerStackView::topInset));
    EXPECT_EQ(view.restingGeometry(*first).width(), 500 - 2 * BannerStackView::sideInset);
    // A widget can hold only one graphics effect, so the fade takes the place of the shadow while
    // it runs. Waiting for the opacity effect to go shows that the card does not keep it once at
    // rest.
    EXPECT_TRUE(sorvel::testing::runEventsUntil(
        [&] { return qobject_cast<QGraphicsOpacityEffect*>(first->graphicsEffect()) == nullptr; }))
        << "the shadow comes back";

    center.push(plain("two", "m"));
    auto* second = view.rows()[1];
    // `QRect::bottom()` is top + height - 1, hence the + 1. A card at top 10 with height 50 has
    // bottom 59, so the next one starts at 60 plus the spacing.
    EXPECT_EQ(view.restingGeometry(*second).top(),
              view.restingGeometry(*first).bottom() + 1 + BannerStackView::spacing);
    EXPECT_EQ(view.heightForWidth(500), view.restingGeometry(*second).bottom() + 1);
    EXPECT_TRUE(sorvel::testing::runEventsUntil([&] { return second->geometry() == view.restingGeometry(*second); }));

    // Taken before the dismissal, because from then on the card's resting place and its actual
    // geometry differ: the first jumps to the top inset at once, the second follows over the
    // transition. The height must cover the actual geometry or the moving card would be cut off.
    const int bottomBefore = second->geometry().bottom();
    center.dismiss(center.banners()[0].id);
    EXPECT_EQ(view.restingGeometry(*second).top(), BannerStackView::topInset) << "moves up into the free place";
    EXPECT_GT(view.heightForWidth(500), bottomBefore) << "the stack keeps the room of the moving card";
    EXPECT_TRUE(sorvel::testing::runEventsUntil([&] { return second->geometry() == view.restingGeometry(*second); }));
    EXPECT_EQ(view.heightForWidth(500), view.restingGeometry(*second).bottom() + 1) << "and gives it back at rest";
}

TEST_F(BannerStackViewTest, APlainBannerShowsItsMessageAndItsButtonsWhichRunAndClose)
{
    center.push(plain("No buttons", "Just a message."));
    EXPECT_EQ(row(0).shownTexts(), (QStringList{"No buttons", "Just a message."}));
    EXPECT_TRUE(row(0).buttonTitles().isEmpty());

    // Declared before the push because both button actions capture it by reference and fill it
    // when clicked.
    std::vector<QString> ran;
    center.push(plain("Two buttons", "Choose.",
                      {{QUuid::createUuid(), "Restore", [&] { ran.push_back("Restore"); }},
                       {QUuid::createUuid(), "Remove", [&] { ran.push_back("Remove"); }}}));
    ASSERT_EQ(view.rows().size(), 2u);
    EXPECT_EQ(row(1).buttonTitles(), (QStringList{"Restore", "Remove"}));
    QTest::mouseClick(row(1).button("Remove"), Qt::LeftButton);
    EXPECT_EQ(ran, (std::vector<QString>{"Remove"}));
    // One click has two effects: the action runs, and the banner it belongs to leaves the center.
    // The banner without buttons is untouched. The size is asserted first so that the index below
    // is valid.
    ASSERT_EQ(center.banners().size(), 1u);
    EXPECT_EQ(center.banners()[0].title, "No buttons");
}

TEST_F(BannerStackViewTest, AnExplainedProblemShowsItsSolutionAndDetailsOnDemand)
{
    ErrorCenter::Banner with;
    with.kind = ErrorCenter::Kind::error;
    with.title = "Cannot save";
    // With a problem set, the card shows the problem's title and explanation in place of this
    // message. The text must therefore be missing from the list expected below.
    with.message = "not shown";
    with.problem = problem("Unlock it first.", {core::IssueAction::unlock("/tmp/a.txt")});
    center.push(with);
    ErrorCenter::Banner without = with;
    // The copy carries the first banner's id. Banners are dismissed by id, so each one needs its
    // own.
    without.id = QUuid::createUuid();
    without.problem = problem(std::nullopt, {});
    center.push(without);

    EXPECT_EQ(row(0).shownTexts(),
              (QStringList{"Cannot save", "The item is locked", "“a.txt” is locked, so it cannot be changed.",
                           "Solution: Unlock it first."}));
    // No remedy buttons while nothing carries remedies out; Details is always there.
    EXPECT_EQ(row(0).buttonTitles(), (QStringList{"Details"}));
    // The three texts left are the banner's title, the problem's title and its explanation.
    EXPECT_EQ(row(1).shownTexts().size(), 3) << "no solution line without a suggestion";
    EXPECT_EQ(row(1).buttonTitles(), (QStringList{"Details"}));

    // The button is looked up by its current title, which changes with the state: "Details" opens
    // the text and "Hide Details" closes it. Events are processed after each click before the card
    // is read again.
    QTest::mouseClick(row(0).button("Details"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(row(0).shownTexts().contains("POSIX 1 (EPERM)"));
    EXPECT_EQ(row(0).buttonTitles(), (QStringList{"Hide Details"}));
    // Whether the detail is open belongs to each card: opening it on the first leaves the second
    // closed.
    EXPECT_FALSE(row(1).showsDetail());
    QTest::mouseClick(row(0).button("Hide Details"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(row(0).shownTexts().contains("POSIX 1 (EPERM)"));
}

TEST_F(BannerStackViewTest, RemedyButtonsGoToThePerformerAndTheBannerStays)
{
    std::vector<core::IssueAction> performed;
    // Set before the banner is pushed, so that its card is made with a performer in place. The
    // same unlock action gets no button in the test above, where there is none.
    IssueActionPerformer::remedyPerformer() = [&](const core::IssueAction& action, const ExplainedIssue&,
                                             std::function<void(bool)> done) {
        performed.push_back(action);
        // Reports success at once, inside the click. A remedy that succeeds must still leave the
        // banner up, which the last expectation checks.
        done(true);
    };
    ErrorCenter::Banner banner;
    banner.kind = ErrorCenter::Kind::error;
    banner.title = "Cannot save";
    banner.problem =
        problem(std::nullopt, {core::IssueAction::unlock("/tmp/a.txt"), core::IssueAction::copyDetails()});
    center.push(banner);
    // The remedies come in the order of the problem's actions, and the card's own Details button
    // follows them.
    EXPECT_EQ(row(0).buttonTitles(), (QStringList{"Unlock", "Copy the Details", "Details"}));
    QTest::mouseClick(row(0).button("Unlock"), Qt::LeftButton);
    // The button is looked up again and must still be there and working after the first success,
    // so the action is recorded twice.
    QTest::mouseClick(row(0).button("Unlock"), Qt::LeftButton);
    EXPECT_EQ(performed, (std::vector<core::IssueAction>(2, core::IssueAction::unlock("/tmp/a.txt"))));
    EXPECT_EQ(center.banners().size(), 1u);
}

TEST_F(BannerStackViewTest, TheDetailChoiceSurvivesTheFullExplanation)
{
    sorvel::testing::ScratchDir scratch;
    // Never created inside the scratch folder, so the path really is missing, in agreement with
    // the ENOENT reported for it.
    auto missing = scratch.path() + "/gone";
    center.report(std::make_exception_ptr(core::SorvelErrors::posix(ENOENT, missing)), "Cannot open",
                  TransferIssue::Operation::open, FileLocation::local(missing), std::nullopt,
                  TransferIssue::Stage::readSource, std::nullopt);
    ASSERT_EQ(view.rows().size(), 1u);
    auto* card = view.rows()[0];
    // Clicked before the wait below, so the choice is made on the card as first shown and has to
    // outlast the redraw.
    QTest::mouseClick(card->button("Details"), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(sorvel::testing::runEventsUntil(
        [&] { return center.banners()[0].problem->explanation.has_value(); }));
    // The wait ends as soon as the center holds the full explanation. This gives the view a turn
    // to redraw the card from it.
    QCoreApplication::processEvents();
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0], card) << "the same card, redrawn in place";
    EXPECT_TRUE(card->showsDetail());
    // The text is read from the full explanation, not the quick one, so a card that stayed open
    // but kept its old text would fail here.
    EXPECT_TRUE(card->shownTexts().contains(
        QString::fromStdString(center.banners()[0].problem->explanation->technical)));
    EXPECT_TRUE(card->buttonTitles().contains("Hide Details"));
}

TEST_F(BannerStackViewTest, TheCloseButtonRemovesExactlyItsBannerAndAFifthDropsTheTopCard)
{
    for (auto title : {"one", "two", "three", "four"}) {
        center.push(plain(title, "m"));
    }
    auto* top = view.rows()[0];
    // Becomes null when the card is destroyed, which the wait below relies on. The raw pointer
    // `top` is kept only to compare addresses.
    QPointer<BannerRow> gone(top);
    center.push(plain("five", "m"));
    QCoreApplication::processEvents();
    ASSERT_EQ(view.rows().size(), 4u);
    EXPECT_EQ(view.rows()[0]->banner().title, "two");
    EXPECT_EQ(view.rows()[3]->banner().title, "five");
    EXPECT_EQ(view.leavingRows(), (std::vector<BannerRow*>{top})) << "the top card leaves with its transition";
    EXPECT_TRUE(sorvel::testing::runEventsUntil([&] {
        // Outside a running event loop, `processEvents()` does not carry out `deleteLater()`.
        // Without sending these events explicitly, the card would never be destroyed and the wait
        // would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    }));

    // The rows are now two, three, four, five, so index 1 is "three". Closing a card in the middle
    // shows that the button finds its own banner and not the first or last.
    QTest::mouseClick(view.rows()[1]->closeButton(), Qt::LeftButton);
    std::vector<QString> left;
    for (const auto& banner : center.banners()) {
        left.push_back(banner.title);
    }
    EXPECT_EQ(left, (std::vector<QString>{"two", "four", "five"}));
    EXPECT_EQ(view.rows().size(), 3u);
    EXPECT_EQ(view.rows()[0]->closeButton()->toolTip(), "Dismiss");
}
