#pragma once
// The borrow counter of an object that Python threads share (a RenderApp): a
// call from another thread that finds the object in use waits, without the
// interpreter lock, until the holding call returns (a UI callback inside sync
// lets the interpreter switch threads in the middle of that call). Only the
// holding thread's own re-entry is refused at once, with the usual texts.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "velorin_py/internal/borrow.hpp"

namespace velorin_py::internal::borrow {

// Longer than any callback that should hold the app: past it the waiter takes
// the two threads for waiting on each other (a callback joining a thread that
// calls the app) and is refused.
inline constexpr std::chrono::seconds kThreadWaitLimit{10};

class ThreadSharedBorrowFlag final : public BorrowFlag {
public:
    explicit ThreadSharedBorrowFlag(const BorrowTexts& texts = kObjectBorrow,
                                    std::chrono::milliseconds limit = kThreadWaitLimit)
        : BorrowFlag(texts), limit_(limit) {}

    void acquire_shared() override;
    void release_shared() override;
    void acquire_exclusive() override;
    void release_exclusive() override;

private:
    // Called with the interpreter lock held; returns once `take` succeeded, or refuses.
    template <class Take, class Refuse>
    void acquire(Take take, Refuse refuse);
    void note_released();

    std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::atomic<int> waiters_{0};
};

}  // namespace velorin_py::internal::borrow
