#include "korvane_editor/log/record_ring.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "velor_utils/fatal.hpp"

namespace korvane_editor::log {

namespace {

// Positions count up from 0 and never wrap in practice (2^63 operations), so
// the signed difference orders a slot's sequence against a position.
int64_t lag(uint64_t sequence, uint64_t wanted) { return static_cast<int64_t>(sequence - wanted); }

}  // namespace

LogRecordRing::LogRecordRing(size_t capacity) : capacity_(capacity) {
    if (capacity == 0) velor_utils::fatal("capacity must be non-zero");
    slots_ = std::make_unique<Slot[]>(capacity);
    for (size_t i = 0; i < capacity; ++i) slots_[i].sequence.store(2 * uint64_t(i), std::memory_order_relaxed);
}

LogRecordRing::~LogRecordRing() {
    while (pop()) {
    }
}

bool LogRecordRing::try_push(LogRecord& record) {
    uint64_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots_[position % capacity_];
        const int64_t behind = lag(slot.sequence.load(std::memory_order_acquire), 2 * position);
        if (behind == 0) {
            if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                ::new (static_cast<void*>(slot.storage)) LogRecord(std::move(record));
                slot.sequence.store(2 * position + 1, std::memory_order_release);
                return true;
            }
        } else if (behind < 0) {
            return false;  // the slot still holds the record of one lap before
        } else {
            position = tail_.load(std::memory_order_relaxed);  // another push took this position
        }
    }
}

std::optional<LogRecord> LogRecordRing::pop() {
    uint64_t position = head_.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots_[position % capacity_];
        const int64_t behind = lag(slot.sequence.load(std::memory_order_acquire), 2 * position + 1);
        if (behind == 0) {
            if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                LogRecord* held = slot.record();
                std::optional<LogRecord> out(std::move(*held));
                held->~LogRecord();
                slot.sequence.store(2 * (position + capacity_), std::memory_order_release);
                return out;
            }
        } else if (behind < 0) {
            return std::nullopt;  // empty, or its push has not finished writing
        } else {
            position = head_.load(std::memory_order_relaxed);  // another pop took this position
        }
    }
}

size_t LogRecordRing::force_push(LogRecord record) {
    size_t dropped = 0;
    while (!try_push(record)) {
        if (pop()) {
            ++dropped;
        } else {
            // Full and empty at once: another thread is between claiming a
            // slot and handing it on; let it finish.
            std::this_thread::yield();
        }
    }
    return dropped;
}

size_t LogRecordRing::size() const {
    for (;;) {
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        const uint64_t head = head_.load(std::memory_order_acquire);
        // With the tail unchanged around it, the head read lies at or before that tail.
        if (tail_.load(std::memory_order_acquire) == tail) return std::min<size_t>(tail - head, capacity_);
    }
}

}  // namespace korvane_editor::log
