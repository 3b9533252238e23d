// uFrameQueue: a bounded ring of frame buffers between one producer and one
// consumer thread, the consumer's failure carried back to the producer.
#include "uFrameQueue.h"

#include <algorithm>
#include <utility>

TFrameQueue::TFrameQueue(std::size_t frameBytes, std::size_t slots, TConsumer consume)
    : Consumer(std::move(consume)),
      Slots(std::max<std::size_t>(slots, 1), std::vector<std::uint8_t>(frameBytes)),
      Thread([this] { Consume(); })
{
}

TFrameQueue::~TFrameQueue()
{
    Stop(true);
}

void TFrameQueue::Consume()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [this] { return Count > 0 || Closing || Abandoned; });
        if (Abandoned || Count == 0)
            return;
        const std::uint8_t* pixels = Slots[Head].data();
        lock.unlock();
        try {
            Consumer(pixels);
        } catch (...) {
            lock.lock();
            Failure = std::current_exception();
            Changed.notify_all();
            return;
        }
        lock.lock();
        Head = (Head + 1) % Slots.size();
        --Count;
        Changed.notify_all();
    }
}

void TFrameQueue::Stop(bool abandon)
{
    if (!Thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Closing = true;
        Abandoned = Abandoned || abandon;
    }
    Changed.notify_all();
    Thread.join();
}

void TFrameQueue::RethrowFailure()
{
    if (Failure)
        std::rethrow_exception(Failure);
}

void TFrameQueue::Push(const std::uint8_t* pixels)
{
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [this] { return Count < Slots.size() || Failure; });
    RethrowFailure();
    // The free slot after the queued ones is this thread's until it is counted in.
    std::vector<std::uint8_t>& slot = Slots[(Head + Count) % Slots.size()];
    lock.unlock();
    std::copy(pixels, pixels + slot.size(), slot.data());
    lock.lock();
    ++Count;
    Changed.notify_all();
}

void TFrameQueue::Finish()
{
    Stop(false);
    RethrowFailure();
}
