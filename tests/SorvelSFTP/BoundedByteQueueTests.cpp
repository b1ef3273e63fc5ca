// The queue between the tar producer and the channel writer: the limit on unacknowledged bytes,
// batching of whole pieces, finishing, failing and the compaction of consumed slots.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSFTP/TarPipe/BoundedByteQueue.h"
#include "tests/SorvelSFTP/SFTPTestSupport.h"

using namespace sorvel;
using namespace sorvel::sftp;
using sorvel::sftp::test::waitUntil;

namespace {

Bytes piece(std::size_t size, std::uint8_t value = 1)
{
    return Bytes(size, value);
}

// A push on its own task, and whether it has returned.
struct BackgroundPush {
    // Written by the task and read by the test's thread, hence atomic. The task holds the address
    // of this object and of the queue, so both must stay in place until the push has ended.
    std::atomic<bool> done{false};
    Task<void> task;

    BackgroundPush(BoundedByteQueue& queue, std::size_t size)
    {
        task = spawn([this, &queue, size] {
            queue.push(piece(size));
            // Reached only when the push returns normally; a push that throws leaves the flag
            // false and its error comes out of task.get().
            done = true;
        });
    }
};

// Gives the text of a standard exception, or "nothing" when the body returns. Other exceptions
// pass through.
std::string errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing";
}

} // namespace

TEST(BoundedByteQueue, CapacityAndBatchAreRaisedAndBounded)
{
    // A capacity of 0 is raised to 1, and the batch of 100 is then cut down to that capacity.
    BoundedByteQueue tiny(0, 100);
    EXPECT_EQ(tiny.capacity(), 1);
    EXPECT_EQ(tiny.maxBatch(), 1);
    BoundedByteQueue small(1000, 262144);
    EXPECT_EQ(small.maxBatch(), 1000);
}

TEST(BoundedByteQueue, APushWaitsUntilAcknowledgementsMakeRoom)
{
    BoundedByteQueue queue(100, 1000);
    queue.push(piece(90));
    queue.push(piece(10)); // the sum may equal the capacity
    EXPECT_EQ(queue.counts().buffered, 100);
    // Popping alone makes no room: the 100 bytes count against the capacity until they are
    // acknowledged.
    auto first = queue.pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 100u);

    queue.acknowledge(10);
    BackgroundPush push(queue, 12);
    // 90 unacknowledged and 12 more would pass 100; an acknowledgement that leaves 89 wakes the
    // producer, which finds too little room and waits again.
    queue.acknowledge(1);
    EXPECT_FALSE(push.done);
    // This leaves 88 unacknowledged, and 88 + 12 is exactly the capacity of 100.
    queue.acknowledge(1);
    EXPECT_TRUE(waitUntil([&] { return push.done.load(); }));
    EXPECT_EQ(queue.counts().buffered, 100);
}

TEST(BoundedByteQueue, APieceLargerThanTheCapacityIsTakenIntoAnEmptyQueue)
{
    BoundedByteQueue queue(100, 1000);
    // A piece of 5000 could never fit under a limit of 100, so an empty queue has to accept it or
    // the producer would wait for ever.
    queue.push(piece(5000));
    EXPECT_EQ(queue.peak(), 5000);
    // An empty piece returns at once even though the queue is far over its limit, and it leaves
    // the peak alone.
    queue.push(Bytes());
    EXPECT_EQ(queue.peak(), 5000);
}

TEST(BoundedByteQueue, PopJoinsWholePiecesUpToTheBatch)
{
    // The capacity of 16 MiB keeps every push here from waiting, which matters because the same
    // thread does the popping.
    BoundedByteQueue queue(1 << 24, 262144);
    for (int i = 0; i < 5; ++i) {
        queue.push(piece(65536));
    }
    auto batch = queue.pop();
    ASSERT_TRUE(batch);
    // Four pieces of 65536 fill the batch exactly; the fifth stays queued.
    EXPECT_EQ(batch->size(), 262144u);

    BoundedByteQueue mixed(1 << 24, 262144);
    mixed.push(piece(512));
    for (int i = 0; i < 4; ++i) {
        mixed.push(piece(65536));
    }
    // 512 + 3 * 65536 is 197120; a fourth large piece would make 262656 and pass 262144, so it is
    // left whole for the next pop.
    EXPECT_EQ(mixed.pop()->size(), 512u + 3 * 65536u);
    EXPECT_EQ(mixed.pop()->size(), 65536u);

    BoundedByteQueue single(1 << 24, 262144);
    single.push(piece(300000));
    single.push(piece(10));
    // A piece above the batch size is neither split nor refused, but handed over alone.
    EXPECT_EQ(single.pop()->size(), 300000u);
    EXPECT_EQ(single.pop()->size(), 10u);
}

TEST(BoundedByteQueue, AfterFinishPopsDrainThenReturnNone)
{
    BoundedByteQueue queue(1000, 10);
    queue.push(piece(10, 7));
    queue.push(piece(10, 8));
    queue.finish();
    EXPECT_EQ(queue.pop(), piece(10, 7));
    EXPECT_EQ(queue.pop(), piece(10, 8));
    EXPECT_FALSE(queue.pop());
    // The end is a lasting state, so asking again neither waits nor throws.
    EXPECT_FALSE(queue.pop());

    // A writer waiting for bytes is woken by the finish.
    BoundedByteQueue empty(1000, 10);
    // The pop may start before or after the finish; the result must be the same.
    auto writer = spawn([&] { return empty.pop().has_value(); });
    empty.finish();
    EXPECT_FALSE(writer.get());
}

TEST(BoundedByteQueue, TheFirstFailureReleasesBothSidesAndStays)
{
    BoundedByteQueue queue(100, 100);
    queue.push(piece(100));
    // The queue is full, so this push cannot succeed: it meets the failure either while waiting or
    // on arrival.
    BackgroundPush push(queue, 50);
    queue.fail(std::make_exception_ptr(std::runtime_error("a")));
    EXPECT_EQ(errorOf([&] { push.task.get(); }), "a");
    EXPECT_EQ(errorOf([&] { (void)queue.pop(); }), "a") << "queued pieces are not delivered";
    queue.fail(std::make_exception_ptr(std::runtime_error("b")));
    EXPECT_EQ(errorOf([&] { queue.push(piece(1)); }), "a");
    EXPECT_EQ(errorOf([&] { (void)queue.pop(); }), "a");
    // An empty push returns without reporting the failure.
    EXPECT_EQ(errorOf([&] { queue.push(Bytes()); }), "nothing");

    BoundedByteQueue waiting(100, 100);
    auto writer = spawn([&] { (void)waiting.pop(); });
    waiting.fail(std::make_exception_ptr(std::runtime_error("c")));
    EXPECT_EQ(errorOf([&] { writer.get(); }), "c");

    BoundedByteQueue finished(100, 100);
    finished.finish();
    // A failure still counts after the finish: the pop throws instead of returning none.
    finished.fail(std::make_exception_ptr(std::runtime_error("d")));
    EXPECT_EQ(errorOf([&] { (void)finished.pop(); }), "d");
}

TEST(BoundedByteQueue, ConsumedSlotsAreCompactedWhenTheyAreTheMajority)
{
    for (int pieces : {200, 300}) {
        BoundedByteQueue queue(1 << 20, 10);
        for (int i = 0; i < pieces; ++i) {
            queue.push(piece(10));
        }
        // With 200 slots, 129 consumed ones are the majority and are dropped, leaving 71 and a
        // head of 0; with 300 they are not. Compacting as early as pop 101 would have ended with
        // 99 slots and a head of 28, so the numbers also fix when it happens.
        for (int i = 0; i < 129; ++i) {
            ASSERT_EQ(queue.pop()->size(), 10u);
        }
        auto counts = queue.counts();
        if (pieces == 200) {
            EXPECT_EQ(counts.head, 0);
            EXPECT_EQ(counts.slotCount, 71);
        } else {
            EXPECT_EQ(counts.head, 129);
            EXPECT_EQ(counts.slotCount, 300);
        }
        EXPECT_EQ(counts.buffered, pieces * 10) << "nothing acknowledged yet";
    }
}

TEST(BoundedByteQueue, BytesArriveInOrderAcrossThreadsWithinTheLimit)
{
    // The pieces add up to 671000 bytes, so the producer depends on the acknowledgements below.
    // None is longer than 700, so the exception for oversized pieces never applies and the peak
    // must stay within 4096.
    BoundedByteQueue queue(4096, 1024);
    std::atomic<std::int64_t> highest{0};
    auto producer = spawn([&] {
        for (int i = 0; i < 2000; ++i) {
            queue.push(piece(1 + i % 700, static_cast<std::uint8_t>(i)));
        }
        queue.finish();
    });
    Bytes received;
    while (auto batch = queue.pop()) {
        highest = std::max<std::int64_t>(highest, queue.counts().buffered);
        received.insert(received.end(), batch->begin(), batch->end());
        queue.acknowledge(static_cast<std::int64_t>(batch->size()));
    }
    producer.get();
    Bytes expected;
    for (int i = 0; i < 2000; ++i) {
        auto p = piece(1 + i % 700, static_cast<std::uint8_t>(i));
        expected.insert(expected.end(), p.begin(), p.end());
    }
    EXPECT_EQ(received, expected);
    EXPECT_LE(queue.peak(), 4096);
}
