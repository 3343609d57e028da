#pragma once
// A thread whose failure is kept for whoever joins it: an exception that
// leaves the thread's body is stored and re-raised by join(), so that a
// failure on a worker thread is never lost.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "velor_utils/fatal.hpp"

namespace velor_utils::sync {

class JoinHandle {
public:
    JoinHandle() = default;
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&&) noexcept = default;
    // A handle never joined is joined here; its failure is dropped.
    ~JoinHandle() {
        if (thread_.joinable()) thread_.join();
    }

    // "failed to spawn thread" (fatal) when the thread cannot be created.
    static JoinHandle spawn(std::function<void()> body);

    bool valid() const { return thread_.joinable(); }
    bool is_finished() const { return !thread_.joinable() || state_->finished.load(std::memory_order_acquire); }
    // Blocks until the thread ends; re-raises its failure.
    void join();

private:
    struct State {
        std::atomic<bool> finished{false};
        std::exception_ptr failure;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

inline JoinHandle JoinHandle::spawn(std::function<void()> body) {
    JoinHandle handle;
    handle.state_ = std::make_shared<State>();
    try {
        handle.thread_ = std::thread([state = handle.state_, body = std::move(body)] {
            try {
                body();
            } catch (...) {
                state->failure = std::current_exception();
            }
            state->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        velor_utils::fatal("failed to spawn thread");
    }
    return handle;
}

inline void JoinHandle::join() {
    if (!thread_.joinable()) return;
    thread_.join();
    if (std::exception_ptr failure = std::exchange(state_->failure, nullptr)) std::rethrow_exception(failure);
}

}  // namespace velor_utils::sync
