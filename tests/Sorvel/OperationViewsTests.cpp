// The operations popover, its toolbar button and the progress details: the texts of the three lines
// (rates, time left, counts in the user's locale), the rows' symbols, controls and outcomes as records
// change, Clear only with an ended record, and the ring over the running records' combined progress.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Sorvel/OperationViews/OperationsPanel.h"
#include "Sorvel/OperationViews/OperationsToolbarButton.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Sheets/SheetStyle.h"
#include "Sorvel/Transfers/ProgressDetails.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using Kind = OperationRecord::Kind;
using State = OperationRecord::State;
using Texts = ProgressDetails::Texts;

namespace {

// Checks what the user reads and clicks while operations run: first the texts built from a
// progress value, then the panel's rows and the toolbar ring built from records. The text tests
// call static functions with progress from this helper and need no widgets, only a known default
// locale. The widget tests add records to a centre of their own, change them and look at what the
// panel or button has made of it. Some of them must first run pending events, so that layout,
// deferred deletion or the ring has caught up.
TransferProgress progressOf(std::int64_t bytesDone, std::int64_t bytesTotal, int itemsDone = 0, int itemsTotal = 0,
                            double bytesPerSecond = 0)
{
    TransferProgress p;
    p.phase = TransferPhase::transferring;
    p.bytesDone = bytesDone;
    p.bytesTotal = bytesTotal;
    p.itemsDone = itemsDone;
    p.itemsTotal = itemsTotal;
    p.bytesPerSecond = bytesPerSecond;
    return p;
}

class EnglishLocale : public ::testing::Test {
protected:
    // The default locale belongs to the whole process, so the expected texts hold on any machine
    // only if it is set here, and the destructor puts the C locale back for the tests that follow.
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

using ProgressDetailsTexts = EnglishLocale;

// GoogleTest does not allow TEST and TEST_F in one suite, so these cases have a suite name of
// their own beside the plain ProgressDetails tests.
TEST_F(ProgressDetailsTexts, RatesTimeLeftAndAmounts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        TransferProgress progress;
        std::optional<Kind> kind;
        std::optional<double> itemRate;
        // An estimate from the caller. When the byte rate is too low for an estimate of its own,
        // as at 0.5 B/s, this one is shown instead.
        std::optional<double> itemETA;
        // A field given as {} is a text that must come out empty.
        Texts expected;
    };
    // Takes the progress by value, so it can wrap a progressOf() call inside the table.
    auto strategy = [](TransferProgress p, TransferStrategyKind s) {
        p.strategy = s;
        p.currentFile = "/src/big.iso";
        return p;
    };
    // The method-and-file case has 150,000 bytes left at 1,000 a second, which is 150 s or "2m
    // 30s", and shows that 1 KB is 1,000 bytes. An item rate of 12.5 is rounded to 13. Once all
    // bytes are done there is a rate but no time left, and rates that are NaN or infinite give no
    // text at all.
    const Case cases[] = {
        {"a deletion at 12.5 items/s", progressOf(0, 0, 5, 30), Kind::delete_, 12.5, 2.0,
         {"Deleting", {}, {}, "13 items/s", "\u00b7 2s left", {}, {}, "5 / 30 items"}},
        {"a copy at 0.5 B/s", progressOf(10, 100, 0, 0, 0.5), Kind::copy, {}, {},
         {"Transferring", {}, "0 bytes/s", {}, {}, {}, "10 bytes of 100 bytes", {}}},
        {"a slow copy with an item estimate", progressOf(10, 100, 0, 0, 0.5), Kind::copy, {}, 30.0,
         {"Transferring", {}, "0 bytes/s", {}, "\u00b7 30s left", {}, "10 bytes of 100 bytes", {}}},
        {"a copy whose bytes are all done", progressOf(100, 100, 0, 0, 50), Kind::copy, {}, {},
         {"Transferring", {}, "50 bytes/s", {}, {}, {}, "100 bytes of 100 bytes", {}}},
        {"a copy with method and file", strategy(progressOf(1000, 151000, 1, 2, 1000), TransferStrategyKind::tarPipe),
         Kind::copy, {}, {},
         {"Transferring", "tar pipe", "1 KB/s", {}, "\u00b7 2m 30s left", "/src/big.iso", "1 KB of 151 KB", "1 / 2 items"}},
        {"nothing counted", progressOf(0, 0), std::nullopt, {}, {}, {"Transferring", {}, {}, {}, {}, {}, {}, {}}},
        {"rates that are not numbers", progressOf(0, 10, 0, 0, nan), Kind::trash, nan, inf,
         {"Moving to the Trash", {}, {}, {}, {}, {}, "0 bytes of 10 bytes", {}}},
        {"an infinite byte rate", progressOf(0, 10, 0, 0, inf), Kind::copy, {}, {},
         {"Transferring", {}, {}, {}, {}, {}, "0 bytes of 10 bytes", {}}},
    };
    for (const auto& c : cases) {
        // The name is needed because a failure inside the loop would otherwise point to the same
        // line for each case.
        SCOPED_TRACE(c.name);
        const auto texts = ProgressDetails::texts(c.progress, c.kind, c.itemRate, c.itemETA);
        EXPECT_EQ(texts.phase, c.expected.phase);
        EXPECT_EQ(texts.strategy, c.expected.strategy);
        EXPECT_EQ(texts.byteRate, c.expected.byteRate);
        EXPECT_EQ(texts.itemRate, c.expected.itemRate);
        EXPECT_EQ(texts.timeLeft, c.expected.timeLeft);
        EXPECT_EQ(texts.currentFile, c.expected.currentFile);
        EXPECT_EQ(texts.bytes, c.expected.bytes);
        EXPECT_EQ(texts.items, c.expected.items);
    }
}

TEST(ProgressDetails, CountsAreGroupedInTheUsersLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto texts = ProgressDetails::texts(progressOf(0, 0, 1234, 56789), Kind::trash, 1234.4, std::nullopt);
    // Reset before the checks, so the German default is gone whatever they find. This test has no
    // fixture to do it.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(texts.items, QStringLiteral("1.234 / 56.789 items"));
    // The rate of 1234.4 is rounded to a whole number and grouped with a dot, as German does.
    EXPECT_EQ(texts.itemRate, QStringLiteral("1.234 items/s"));
}

TEST(ProgressDetails, NamesPhasesByKindAndMethods)
{
    struct Case {
        TransferPhase phase;
        std::optional<Kind> kind;
        const char* name;
    };
    // Only the transferring phase is worded by kind here, for trash and deletion. A move and a
    // record without a kind share the general word, and scanning stays "Analysing" even for trash.
    const Case cases[] = {
        {TransferPhase::scanning, Kind::trash, "Analysing"},
        {TransferPhase::planning, {}, "Planning"},
        {TransferPhase::archiving, {}, "Archiving"},
        {TransferPhase::transferring, Kind::trash, "Moving to the Trash"},
        {TransferPhase::transferring, Kind::delete_, "Deleting"},
        {TransferPhase::transferring, Kind::move, "Transferring"},
        {TransferPhase::transferring, {}, "Transferring"},
        {TransferPhase::finalizing, Kind::copy, "Finalizing"},
        {TransferPhase::done, {}, "Done"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressDetails::phaseName(c.phase, c.kind).toStdString(), c.name);
    }
    EXPECT_EQ(ProgressDetails::strategyName(TransferStrategyKind::local), "local");
    // The one method whose shown name differs from its identifier's word.
    EXPECT_EQ(ProgressDetails::strategyName(TransferStrategyKind::sequential), "standard");
    EXPECT_EQ(ProgressDetails::strategyName(TransferStrategyKind::parallel), "parallel");
    EXPECT_EQ(ProgressDetails::strategyName(TransferStrategyKind::tarPipe), "tar pipe");
}

// ---- Popover and ring over a centre of the test's own

namespace {

class OperationViewsTest : public OperationsTest {
protected:
    // The clock stands still at 0, so nothing a row shows depends on how long the test takes.
    OperationRecord& add(const QString& title, std::optional<Kind> kind)
    {
        auto* record =
            new OperationRecord(title, kind, OperationRecord::SamplerClock::manual([] { return 0.0; }));
        center.insert(record);
        return *record;
    }
    // Looks the row up by the record's address, since titles repeat, as with the five "Moving"
    // records. A missing row throws, which GoogleTest reports as a failure of that test.
    OperationRow& rowOf(OperationsPanel& panel, const OperationRecord& record)
    {
        for (auto* row : panel.rows()) {
            if (row->record() == &record) {
                return *row;
            }
        }
        throw std::runtime_error("no row");
    }

    // A fixture member, so it outlives the panels and buttons that the tests create as locals over
    // it.
    OperationCenter center;
};

} // namespace

TEST_F(OperationViewsTest, ThePanelListsRecordsAndOffersClearOnlyWithAnEndedOne)
{
    // Built while the centre is empty, so the rows below can only come from the panel following
    // later changes.
    OperationsPanel panel(center);
    EXPECT_EQ(panel.width(), OperationsPanel::panelWidth);
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // child here, because the panel is never shown.
    EXPECT_FALSE(panel.emptyText().isHidden());
    EXPECT_EQ(panel.emptyText().text(), "No operations");
    EXPECT_TRUE(panel.clearButton().isHidden());
    EXPECT_EQ(panel.transfersButton().text(), "Transfers Window");

    auto& copy = add("Copying", Kind::copy);
    auto& archive = add("Compressing", std::nullopt);
    EXPECT_TRUE(panel.emptyText().isHidden());
    ASSERT_EQ(panel.rows().size(), 2u);
    EXPECT_EQ(panel.rows()[0]->record(), &archive) << "newest first";
    EXPECT_TRUE(panel.clearButton().isHidden());

    copy.setState(State::succeeded);
    EXPECT_FALSE(panel.clearButton().isHidden());
    panel.clearButton().click();
    // A widget passed to deleteLater() goes only when this event is delivered, and without a
    // running event loop processEvents() would not deliver it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(panel.rows().size(), 1u);
    EXPECT_EQ(panel.rows()[0]->record(), &archive);
    // The only record left is still running, so there is again nothing to clear.
    EXPECT_TRUE(panel.clearButton().isHidden());
}

TEST_F(OperationViewsTest, TheTransfersWindowButtonShowsAndActivatesTheWindow)
{
    OperationsPanel panel(center);
    ASSERT_TRUE(panel.transfersButton().isEnabled());
    panel.transfersButton().click();
    // One entry means one request to show the window, and its value true asks for activation as
    // well.
    EXPECT_EQ(window.shown, std::vector<bool>{true});
}

TEST_F(OperationViewsTest, RowsFollowTheirRecordsStates)
{
    OperationsPanel panel(center);
    auto& archive = add("Compressing", std::nullopt);
    auto& copy = add("Copying", Kind::copy);
    auto& row = rowOf(panel, copy);
    EXPECT_TRUE(rowOf(panel, archive).pauseButton().isHidden()) << "a record without a kind cannot pause";
    EXPECT_FALSE(rowOf(panel, archive).cancelButton().isHidden());

    EXPECT_FALSE(row.pauseButton().isHidden());
    EXPECT_EQ(row.pauseButton().toolTip(), "Pause");
    // The click goes through the record and back: it pauses the record, and the row then takes its
    // tooltip and symbol from the new state. The second click takes the same way in reverse.
    row.pauseButton().click();
    EXPECT_TRUE(copy.isPaused());
    EXPECT_EQ(row.pauseButton().toolTip(), "Resume");
    EXPECT_EQ(row.pauseButton().property("symbol").toString(), "play.circle.fill");
    row.pauseButton().click();
    EXPECT_FALSE(copy.isPaused());
    EXPECT_EQ(row.pauseButton().toolTip(), "Pause");
    EXPECT_EQ(row.pauseButton().property("symbol").toString(), "pause.circle.fill");

    // QProgressBar draws a busy indicator when its minimum and maximum are both 0.
    EXPECT_EQ(row.progressBar().maximum(), 0) << "no fraction: a busy bar";
    copy.update(progressOf(42, 100));
    EXPECT_EQ(row.progressBar().maximum(), 1000);
    // The bar has 1,000 steps, so 42 of 100 bytes is 0.42 and lands on 420.
    EXPECT_EQ(row.progressBar().value(), 420);

    struct Case {
        State state;
        std::optional<QString> summary;
        bool withIssue;
        const char* symbol;
        // A summary is shown as it is. Without one, a failed or cancelled record falls back to a
        // fixed word and a successful one shows nothing.
        const char* outcome;
        // An invalid QColor means that the case makes no claim about the colour.
        QColor color;
    };
    const Case cases[] = {
        {State::succeeded, std::nullopt, false, "checkmark.circle.fill", "", QColor()},
        {State::succeeded, QString("3 items"), false, "checkmark.circle.fill", "3 items", QColor()},
        {State::succeeded, QString("3 items"), true, "checkmark.circle.fill", "3 items", SheetStyle::warning()},
        {State::failed, std::nullopt, false, "exclamationmark.circle.fill", "Failed", SheetStyle::red()},
        {State::cancelled, std::nullopt, false, "minus.circle.fill", "Cancelled", QColor()},
    };
    for (const auto& c : cases) {
        auto& record = add("Moving", Kind::move);
        if (c.withIssue) {
            // An issue does not turn success into failure: the symbol stays the check mark and
            // only the colour of the summary changes to the warning.
            record.add(TransferIssue::posix(EACCES, TransferIssue::Stage::writeDestination, "/dst/a"));
        }
        record.setSummary(c.summary);
        // Set last, so the record already has its issue and summary when the row hears that it
        // ended.
        record.setState(c.state);
        auto& ended = rowOf(panel, record);
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(ended.stateSymbol(), c.symbol);
        EXPECT_TRUE(ended.pauseButton().isHidden());
        EXPECT_TRUE(ended.cancelButton().isHidden());
        EXPECT_TRUE(ended.progressBar().isHidden());
        EXPECT_EQ(ended.outcomeText().toStdString(), c.outcome);
        if (c.color.isValid()) {
            EXPECT_EQ(ended.outcomeColor(), c.color);
        }
    }
}

TEST_F(OperationViewsTest, TheListScrollsBeyondItsHeightAndThePanelKeepsItsWidth)
{
    OperationsPanel panel(center);
    // The scroll bar's range comes from the layout, which needs a shown panel and the event passes
    // below.
    panel.show();
    // A few rows fit without scrolling, also once they end and change their height.
    for (int i = 0; i < 3; ++i) {
        auto& record = add(QString("Copying %1").arg(i), Kind::copy);
        record.update(progressOf(1, 2, 1, 2, 100));
        QCoreApplication::processEvents();
        record.setSummary(QString("2 items \u2014 2 bytes"));
        record.setState(State::succeeded);
        QCoreApplication::processEvents();
        // A maximum of 0 means that there is nothing to scroll. Checked after the record has
        // ended, when the row has taken its new height.
        EXPECT_EQ(panel.list().verticalScrollBar()->maximum(), 0) << i;
    }
    for (int i = 0; i < 30; ++i) {
        add(QString("Copying %1").arg(i), Kind::copy);
    }
    QCoreApplication::processEvents();
    // With 33 rows the list stops growing at its limit and scrolls instead.
    EXPECT_EQ(panel.list().height(), OperationsPanel::maximumListHeight);
    EXPECT_GT(panel.list().verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel.width(), OperationsPanel::panelWidth);
}

TEST_F(OperationViewsTest, TheRingFollowsTheRunningRecords)
{
    OperationsToolbarButton button(center);
    // Run after each change, so that an update the button has put off is carried out before the
    // ring is read.
    auto settle = [] { QCoreApplication::processEvents(); };
    settle();
    EXPECT_EQ(button.ring(), OperationsToolbarButton::Ring::hidden);

    auto& done = add("Done", Kind::copy);
    // This ended record stays in the centre for the rest of the test, where the ring must go on
    // ignoring it.
    done.setState(State::succeeded);
    settle();
    EXPECT_EQ(button.ring(), OperationsToolbarButton::Ring::hidden) << "only ended records";

    auto& copy = add("Copying", Kind::copy);
    settle();
    EXPECT_EQ(button.ring(), OperationsToolbarButton::Ring::spinning) << "no totals, no fraction";
    copy.update(progressOf(42, 100));
    settle();
    EXPECT_EQ(button.ring(), OperationsToolbarButton::Ring::determinate);
    // The ring's value is a percentage: 42 of 100 bytes gives 42, not 0.42.
    EXPECT_DOUBLE_EQ(button.ringValue(), 42);
    // Taken while the ring is showing, to be compared once it is hidden. A changing size would
    // shift the neighbours in the toolbar.
    const auto size = button.sizeHint();

    copy.setState(State::succeeded);
    settle();
    EXPECT_EQ(button.ring(), OperationsToolbarButton::Ring::hidden);
    EXPECT_EQ(button.sizeHint(), size) << "the button keeps its size";
}

TEST_F(OperationViewsTest, AClickOnTheRingIsAClickOnTheButton)
{
    OperationsToolbarButton button(center);
    button.resize(button.sizeHint());
    button.show();
    add("Copying", Kind::copy);
    QCoreApplication::processEvents();
    // The click proves something only while a ring is there, so the test stops if none is.
    ASSERT_EQ(button.ring(), OperationsToolbarButton::Ring::spinning);
    int clicks = 0;
    QObject::connect(&button, &QToolButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks, 1);
    // QTest sends the click directly to the button and would miss a widget lying on top. childAt()
    // finds such a widget, but passes over those that are hidden or transparent for the mouse.
    EXPECT_EQ(button.childAt(button.rect().center()), nullptr) << "nothing over the button takes the click";
}
