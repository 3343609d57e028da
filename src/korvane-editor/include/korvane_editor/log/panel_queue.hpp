#pragma once
// A shared handle to the bounded queue of log records between the threads
// that log and the log panel that drains it. A push onto a full queue drops
// the oldest record, so the queue always holds the newest ones; pushing never
// waits on a lock and never fails.

#include <cstddef>
#include <memory>
#include <optional>

#include "korvane_editor/log/record_ring.hpp"

namespace korvane_editor::log {

class PanelQueue {
public:
    // A capacity of 0 is a broken invariant.
    explicit PanelQueue(size_t capacity) : ring_(std::make_shared<LogRecordRing>(capacity)) {}

    void push(LogRecord record) const { ring_->force_push(std::move(record)); }
    std::optional<LogRecord> pop() const { return ring_->pop(); }
    size_t size() const { return ring_->size(); }
    size_t capacity() const { return ring_->capacity(); }
    // True when both handles share one queue.
    bool same_as(const PanelQueue& other) const { return ring_ == other.ring_; }

private:
    std::shared_ptr<LogRecordRing> ring_;
};

}  // namespace korvane_editor::log
