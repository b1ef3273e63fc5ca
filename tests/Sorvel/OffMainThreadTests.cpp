// The one way off the UI thread and back: work on the pool whose outcome reaches the main thread, with a
// context that drops it once gone, or without one, when the outcome must always reach its end.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QObject>
#include <gtest/gtest.h>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "tests/Sorvel/AppTestSupport.h"

namespace {

using namespace sorvel::app;
using sorvel::testing::runEventsUntil;

std::string messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(OffMainThread, OutcomesComeBackOnTheMainThreadAndAGoneContextDropsThem)
{
    auto kept = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    std::optional<int> value;
    bool onMain = false;
    bool dropped = true;
    runOffMainThread(kept.get(), std::stop_token{}, [] { return 42; }, [&](Outcome<int> outcome) {
        onMain = isMainThread();
        value = outcome.value();
    });
    // The hand-back is done with once its last copy is destroyed: then it has had its turn.
    auto handBack = std::make_shared<int>(0);
    std::weak_ptr<int> watched = handBack;
    runOffMainThread(gone.get(), std::stop_token{}, [] { return 1; },
                     [&dropped, handBack = std::move(handBack)](Outcome<int>) { dropped = false; });
    EXPECT_FALSE(value) << "never within the call that started the work";
    gone.reset();
    ASSERT_TRUE(runEventsUntil([&] { return value.has_value() && watched.expired(); }));
    EXPECT_EQ(*value, 42);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(dropped);
}

TEST(OffMainThread, WithoutAContextEveryOutcomeArrivesWithItsError)
{
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case& c : {Case{"ends", false}, Case{"throws", true}}) {
        SCOPED_TRACE(c.name);
        std::optional<Outcome<void>> handed;
        bool onMain = false;
        runOffMainThread(
            std::stop_token{},
            [fails = c.fails] {
                if (fails) {
                    throw std::runtime_error("disk gone");
                }
            },
            [&](Outcome<void> outcome) {
                onMain = isMainThread();
                handed = std::move(outcome);
            });
        ASSERT_TRUE(runEventsUntil([&] { return handed.has_value(); }));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(handed->succeeded(), !c.fails);
        if (c.fails) {
            EXPECT_EQ(messageOf(handed->error()), "disk gone");
        } else {
            EXPECT_FALSE(handed->error());
        }
    }
}

} // namespace
