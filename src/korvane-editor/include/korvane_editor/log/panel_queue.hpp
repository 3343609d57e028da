#pragma once
// A shared bounded queue of log records between the threads that log and the
// log panel that drains it. A push onto a full queue drops the oldest record,
// so the queue always holds the newest ones; pushing never fails.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "velor_log/sink/record.hpp"

namespace korvane_editor::log {

using velor_log::sink::LogRecord;

class PanelQueue {
public:
    // A capacity of 0 is a broken invariant.
    explicit PanelQueue(size_t capacity);

    void push(LogRecord record) const;
    std::optional<LogRecord> pop() const;
    size_t size() const;
    size_t capacity() const { return ring_->slots.size(); }
    // True when both handles share one queue.
    bool same_as(const PanelQueue& other) const { return ring_ == other.ring_; }

private:
    struct Ring {
        explicit Ring(size_t capacity) : slots(capacity) {}
        mutable std::mutex mutex;
        std::vector<LogRecord> slots;
        size_t head = 0;  // the oldest record
        size_t count = 0;
    };
    std::shared_ptr<Ring> ring_;
};

}  // namespace korvane_editor::log
