/*
 * A bounded ring of log records behind a mutex and a shared pointer, where a push into a full ring
 * replaces the oldest record instead of waiting.
 */
#include "korvane_editor/log/panel_queue.hpp"

#include "velor_utils/fatal.hpp"

namespace korvane_editor::log {

PanelQueue::PanelQueue(size_t capacity) {
    if (capacity == 0) velor_utils::fatal("capacity must be non-zero");
    ring_ = std::make_shared<Ring>(capacity);
}

void PanelQueue::push(LogRecord record) const {
    Ring& ring = *ring_;
    std::lock_guard lock(ring.mutex);
    const size_t capacity = ring.slots.size();
    // The slot at head is both the oldest and the next to write: with capacity 3 and head 2, the
    // record goes to slot 2 and head becomes 0.
    if (ring.count == capacity) {
        ring.slots[ring.head] = std::move(record);
        ring.head = (ring.head + 1) % capacity;
        return;
    }
    ring.slots[(ring.head + ring.count) % capacity] = std::move(record);
    ++ring.count;
}

std::optional<LogRecord> PanelQueue::pop() const {
    Ring& ring = *ring_;
    std::lock_guard lock(ring.mutex);
    if (ring.count == 0) return std::nullopt;
    std::optional<LogRecord> out(std::move(ring.slots[ring.head]));
    ring.slots[ring.head] = LogRecord{};
    ring.head = (ring.head + 1) % ring.slots.size();
    --ring.count;
    return out;
}

size_t PanelQueue::size() const {
    std::lock_guard lock(ring_->mutex);
    return ring_->count;
}

}  // namespace korvane_editor::log
