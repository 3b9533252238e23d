// uFrameQueue: drawn frames handed from the thread that draws them to a thread of
// their own that encodes them, in order, so that the next frame is drawn while the
// last is encoded. The drawing thread waits only when every slot is full. Depends
// on the standard library only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TFrameQueue {
public:
    // Receives each frame in turn on the queue's thread; its pixels are valid
    // during the call. What it throws ends the queue's thread, and is thrown to
    // the drawing thread by the next Push or by Finish.
    using TConsumer = std::function<void(const std::uint8_t* pixels)>;

    // Starts the queue's thread for frames of frameBytes bytes, with slots (>= 1)
    // frames queued at most.
    TFrameQueue(std::size_t frameBytes, std::size_t slots, TConsumer consume);
    // Ends the queue's thread after the frame it is on, leaving the rest: for a
    // capture that is given up. Never throws.
    ~TFrameQueue();
    TFrameQueue(const TFrameQueue&) = delete;
    TFrameQueue& operator=(const TFrameQueue&) = delete;

    // Copies the next frame into a free slot for the queue's thread, waiting for
    // one while every slot is queued.
    void Push(const std::uint8_t* pixels);
    // Waits until every queued frame is consumed and ends the queue's thread;
    // throws what the consumer threw. No Push after it.
    void Finish();

private:
    void Consume();
    void Stop(bool abandon);
    void RethrowFailure();

    TConsumer Consumer;
    std::mutex Mutex;
    std::condition_variable Changed;
    // Slots Head .. Head+Count-1 (modulo their number) are the queue thread's, the
    // others the drawing thread's.
    std::vector<std::vector<std::uint8_t>> Slots;
    std::size_t Head = 0;
    std::size_t Count = 0;
    bool Closing = false;   // no more frames: consume what is queued, then end
    bool Abandoned = false; // end at once
    std::exception_ptr Failure;
    std::thread Thread;     // last: it starts once everything it uses is made
};
