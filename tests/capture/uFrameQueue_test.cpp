// Tests of the frame queue: every frame reaches the consumer once, in order, as it
// was when pushed (the caller reuses its buffer at once); the consumer's failure
// comes back to the drawing thread; a queue given up does not wait for its frames.
#include "uFrameQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t FrameBytes = 64;

TEST(FrameQueue, EveryFrameReachesTheConsumerOnceInOrderAsItWasPushed)
{
    struct TCase {
        std::size_t Slots;
        int Frames;
        bool SlowConsumer; // the drawing thread then waits for free slots
    };
    const TCase cases[] = {{1, 50, false}, {1, 20, true}, {3, 50, false}, {3, 20, true}, {8, 5, false}};
    for (const TCase& c : cases) {
        std::vector<int> seen;
        TFrameQueue queue(FrameBytes, c.Slots, [&](const std::uint8_t* pixels) {
            if (c.SlowConsumer)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Every byte of a frame is its number: a torn or reused slot shows.
            for (std::size_t i = 1; i < FrameBytes; ++i)
                ASSERT_EQ(pixels[i], pixels[0]) << "slots " << c.Slots;
            seen.push_back(pixels[0]);
        });
        std::vector<std::uint8_t> buffer(FrameBytes);
        for (int frame = 0; frame < c.Frames; ++frame) {
            std::fill(buffer.begin(), buffer.end(), static_cast<std::uint8_t>(frame));
            queue.Push(buffer.data());
            // The caller's buffer is its own again at once.
            std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xEE});
        }
        queue.Finish();
        std::vector<int> expected(static_cast<std::size_t>(c.Frames));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(seen, expected) << "slots " << c.Slots << ", slow " << c.SlowConsumer;
    }
}

TEST(FrameQueue, TheConsumersFailureIsThrownByALaterPushOrByFinish)
{
    for (const bool byFinish : {false, true}) {
        std::atomic<int> consumed{0};
        TFrameQueue queue(FrameBytes, 2, [&](const std::uint8_t* pixels) {
            ++consumed;
            if (pixels[0] == 3)
                throw std::runtime_error("the disk is full");
        });
        std::vector<std::uint8_t> buffer(FrameBytes);
        bool thrown = false;
        try {
            const int frames = byFinish ? 4 : 100;
            for (int frame = 0; frame < frames; ++frame) {
                std::fill(buffer.begin(), buffer.end(), static_cast<std::uint8_t>(frame));
                queue.Push(buffer.data());
            }
            queue.Finish();
        } catch (const std::runtime_error& e) {
            thrown = true;
            EXPECT_STREQ(e.what(), "the disk is full");
        }
        EXPECT_TRUE(thrown) << (byFinish ? "by Finish" : "by Push");
        // Nothing after the failing frame is consumed.
        EXPECT_EQ(consumed.load(), 4);
    }
}

TEST(FrameQueue, AQueueGivenUpEndsAfterTheFrameItIsOn)
{
    std::atomic<int> consumed{0};
    {
        TFrameQueue queue(FrameBytes, 4, [&](const std::uint8_t*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++consumed;
        });
        const std::vector<std::uint8_t> buffer(FrameBytes);
        for (int frame = 0; frame < 4; ++frame)
            queue.Push(buffer.data());
    }
    // It waited for none of the frames queued behind the one being consumed.
    EXPECT_LT(consumed.load(), 4);
}

} // namespace
