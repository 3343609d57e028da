#pragma once
// A bounded multi-producer, single-consumer channel: senders may try without
// waiting or wait for room; dropping the receiver disconnects the senders.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace korvane_editor::log {

enum class TrySend : unsigned char { Sent, Full, Disconnected };

template <class T>
struct ChannelCore {
    explicit ChannelCore(size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    std::condition_variable readable, writable;
    std::deque<T> items;
    size_t capacity;
    bool receiver_gone = false;
};

template <class T>
class ChannelReceiver;

template <class T>
class ChannelSender {
public:
    explicit ChannelSender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
    TrySend try_send(T value) {
        {
            std::lock_guard lock(core_->mutex);
            if (core_->receiver_gone) return TrySend::Disconnected;
            if (core_->items.size() >= core_->capacity) return TrySend::Full;
            core_->items.push_back(std::move(value));
        }
        core_->readable.notify_one();
        return TrySend::Sent;
    }
    // Waits for room; false when the receiver is gone.
    bool send(T value) {
        {
            std::unique_lock lock(core_->mutex);
            core_->writable.wait(lock, [&] { return core_->receiver_gone || core_->items.size() < core_->capacity; });
            if (core_->receiver_gone) return false;
            core_->items.push_back(std::move(value));
        }
        core_->readable.notify_one();
        return true;
    }

private:
    std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
class ChannelReceiver {
public:
    explicit ChannelReceiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver(const ChannelReceiver&) = delete;
    ~ChannelReceiver() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_gone = true;
            core_->items.clear();
        }
        core_->writable.notify_all();
    }
    std::optional<T> try_recv() { return take(false); }
    std::optional<T> recv() { return take(true); }

private:
    std::optional<T> take(bool wait) {
        std::unique_lock lock(core_->mutex);
        if (wait) core_->readable.wait(lock, [&] { return !core_->items.empty(); });
        if (core_->items.empty()) return std::nullopt;
        std::optional<T> out(std::move(core_->items.front()));
        core_->items.pop_front();
        lock.unlock();
        core_->writable.notify_one();
        return out;
    }
    std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> bounded_channel(size_t capacity) {
    auto core = std::make_shared<ChannelCore<T>>(capacity);
    return {ChannelSender<T>(core), ChannelReceiver<T>(core)};
}

}  // namespace korvane_editor::log
