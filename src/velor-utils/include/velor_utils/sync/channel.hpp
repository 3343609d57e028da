#pragma once
// Channels between threads: many senders, one receiver, first in first out.
// A bounded channel blocks its senders while it is full (or refuses a try);
// an unbounded one never does. A channel is disconnected for the receiver
// once every sender is gone and it is empty, and for a sender once the
// receiver is gone.
// A one-shot channel carries exactly one value.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "velor_utils/result.hpp"

namespace velor_utils::sync {

enum class RecvError { Timeout, Disconnected, Empty };
enum class TrySendError { Full, Disconnected };
// What a receive would find, without taking it.
enum class Peek { Value, Empty, Disconnected };

// The texts of a failed receive as callers show them.
inline constexpr std::string_view kRecvTimeout = "timed out waiting on channel";
inline constexpr std::string_view kRecvDisconnected = "channel is empty and sending half is closed";
inline constexpr std::string_view kTryRecvEmpty = "receiving on an empty channel";
inline constexpr std::string_view kRecvClosed = "receiving on a closed channel";

inline std::string_view recv_error_text(RecvError e) {
    switch (e) {
        case RecvError::Timeout: return kRecvTimeout;
        case RecvError::Empty: return kTryRecvEmpty;
        case RecvError::Disconnected: break;
    }
    return kRecvDisconnected;
}

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> items;
    std::optional<size_t> capacity;
    size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Gives the value back when the receiver is gone.
    Result<void, T> send(T value) {
        if (!state_) return error(std::move(value));
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] {
            return !state_->receiver_alive || !state_->capacity || state_->items.size() < *state_->capacity;
        });
        if (!state_->receiver_alive) return error(std::move(value));
        state_->items.push_back(std::move(value));
        state_->readable.notify_one();
        return {};
    }
    // Never waits: a value refused for a full channel or a gone receiver is dropped.
    Result<void, TrySendError> try_send(T value) {
        if (!state_) return error(TrySendError::Disconnected);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return error(TrySendError::Disconnected);
            if (state_->capacity && state_->items.size() >= *state_->capacity) return error(TrySendError::Full);
            state_->items.push_back(std::move(value));
        }
        // Outside the lock, so a woken receiver does not wait on it; senders keep the state alive.
        state_->readable.notify_one();
        return {};
    }
    bool connected() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }
    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->readable.notify_all();
        state_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { close(); }

    Result<T, RecvError> recv() { return receive(std::nullopt); }
    Result<T, RecvError> recv_timeout(std::chrono::steady_clock::duration timeout) {
        return receive(std::chrono::steady_clock::now() + timeout);
    }
    Result<T, RecvError> recv_deadline(std::chrono::steady_clock::time_point deadline) { return receive(deadline); }
    Result<T, RecvError> try_recv() {
        if (!state_) return error(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        if (!state_->items.empty()) return pop(lock);
        return error(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    }
    Peek peek() const {
        if (!state_) return Peek::Disconnected;
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty()) return Peek::Value;
        return state_->senders == 0 ? Peek::Disconnected : Peek::Empty;
    }
    // Drops the receiving end: later sends fail and blocked senders wake.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed outside the lock: a value may own channel ends of its own
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->items);
        }
        state_->writable.notify_all();
        state_.reset();
    }
    bool valid() const { return state_ != nullptr; }

private:
    Result<T, RecvError> receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
        if (!state_) return error(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        const auto ready = [&] { return !state_->items.empty() || state_->senders == 0; };
        if (deadline) {
            if (!state_->readable.wait_until(lock, *deadline, ready)) return error(RecvError::Timeout);
        } else {
            state_->readable.wait(lock, ready);
        }
        if (state_->items.empty()) return error(RecvError::Disconnected);
        return pop(lock);
    }
    // Short hold: the value moves once, and a sender is woken after the lock
    // is let go, so senders racing the receiver seldom find it taken.
    Result<T, RecvError> pop(std::unique_lock<std::mutex>& lock) {
        Result<T, RecvError> value(std::move(state_->items.front()));
        state_->items.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// capacity none: unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::optional<size_t> capacity = std::nullopt) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

// One value, once: the sender is consumed by its send.
template <class T>
class OneshotSender {
public:
    explicit OneshotSender(Sender<T> inner) : inner_(std::move(inner)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&&) noexcept = default;
    Result<void, T> send(T value) && {
        Sender<T> inner = std::move(inner_);
        return inner.send(std::move(value));
    }
    bool connected() const { return inner_.connected(); }

private:
    Sender<T> inner_;
};

template <class T>
std::pair<OneshotSender<T>, Receiver<T>> oneshot() {
    auto [tx, rx] = channel<T>(1);
    return {OneshotSender<T>(std::move(tx)), std::move(rx)};
}

}  // namespace velor_utils::sync
