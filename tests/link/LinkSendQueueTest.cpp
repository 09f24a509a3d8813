/*
 * Checks that LinkSendQueue hands frames on whole and in order, first on one thread and then with
 * several producers and one consumer. Frames are never passed as objects: push offers a
 * destination that a callback fills, and pop offers the bytes to a callback that copies them out.
 * Two helpers wrap this so that the tests can deal in plain ints.
 */
#include "link/LinkSendQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{
// The size must be at least sizeof (int), since the value is copied in whatever the size; the rest
// is zeroed.
bool pushValue (LinkSendQueue& queue, int value, size_t size = sizeof (int))
{
    return queue.push (size, [value, size] (char* dest)
    {
        std::memset (dest, 0, size);
        std::memcpy (dest, &value, sizeof (value));
    });
}

bool popValue (LinkSendQueue& queue, int& value, size_t* size = nullptr)
{
    return queue.pop ([&] (const char* data, size_t n)
    {
        std::memcpy (&value, data, sizeof (value));

        if (size != nullptr)
            *size = n;
    });
}
} // namespace

TEST (LinkSendQueue, KeepsOrderAndRefusesFramesWhenFull)
{
    LinkSendQueue queue (4, 16);
    ASSERT_EQ (queue.getCapacity(), 4u);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (pushValue (queue, i, i == 2 ? 100 : sizeof (int)));

    // The refused 99 must leave no trace: the pops below find 0 to 3 and then nothing.
    EXPECT_FALSE (pushValue (queue, 99));

    int value = -1;
    size_t size = 0;

    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (popValue (queue, value, &size));
        EXPECT_EQ (value, i);
        EXPECT_EQ (size, i == 2 ? 100u : sizeof (int)); // a frame beyond the reserve still travels
    }

    EXPECT_FALSE (popValue (queue, value));
    EXPECT_TRUE (pushValue (queue, 5));
    queue.clear();
    EXPECT_FALSE (popValue (queue, value));
}

TEST (LinkSendQueue, ManyProducersOneConsumerDeliverEveryFrameOnceInEachProducersOrder)
{
    LinkSendQueue queue (64, 16);
    constexpr int producers = 4, framesEach = 5000;
    std::vector<std::thread> threads;

    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&queue, p]
        {
            // The value carries its origin: round 2345 of producer 2 sends 2 * 5000 + 2345 =
            // 12345. A full queue refuses the push, so it is repeated until it succeeds and no
            // number is skipped.
            for (int i = 0; i < framesEach; ++i)
                while (! pushValue (queue, p * framesEach + i))
                    std::this_thread::yield();
        });

    std::vector<int> next (producers, 0);
    int received = 0;

    while (received < producers * framesEach)
    {
        int value = 0;

        if (! popValue (queue, value))
        {
            std::this_thread::yield();
            continue;
        }

        // Splits 12345 back into producer 2 and round 2345. As the round must equal the next one
        // expected, a lost, doubled or overtaken frame fails here.
        const auto producer = value / framesEach;
        ASSERT_EQ (value % framesEach, next[(size_t) producer]);
        ++next[(size_t) producer];
        ++received;
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (received, producers * framesEach);
}
