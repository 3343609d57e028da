#pragma once
// A bounded multi-producer, multi-consumer ring of log records that takes no
// lock. Every slot carries a sequence number that says whose turn it is: a
// thread claims a position with one compare-and-swap on the shared counter,
// then alone constructs or moves out the slot's record and hands the slot on
// with a release store of the next sequence number. A forced push onto a full
// ring drops the oldest record, so the ring always holds the newest ones.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "velor_log/sink/record.hpp"

namespace korvane_editor::log {

using velor_log::sink::LogRecord;

class LogRecordRing {
public:
    // A capacity of 0 is a broken invariant.
    explicit LogRecordRing(size_t capacity);
    ~LogRecordRing();
    LogRecordRing(const LogRecordRing&) = delete;
    LogRecordRing& operator=(const LogRecordRing&) = delete;

    // Moves `record` in unless the ring is full; on false it is left as it was.
    bool try_push(LogRecord& record);
    // Pushes `record`, dropping the oldest records until it fits; returns how
    // many were dropped.
    size_t force_push(LogRecord record);
    // The oldest record, if any.
    std::optional<LogRecord> pop();

    size_t capacity() const { return capacity_; }
    // The records held at one moment of the call; exact while no one pushes or pops.
    size_t size() const;

private:
    // One cache line per slot, so neighbouring slots' sequence numbers are
    // not shared between the cores that hand them on.
    struct alignas(64) Slot {
        // 2p: free for the push at position p; 2p + 1: holds that push's
        // record, for the pop at position p. The factor 2 keeps the two
        // states apart even when one slot serves every position.
        std::atomic<uint64_t> sequence;
        alignas(LogRecord) std::byte storage[sizeof(LogRecord)];
        LogRecord* record() { return std::launder(reinterpret_cast<LogRecord*>(storage)); }
    };

    size_t capacity_;
    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<uint64_t> tail_{0};  // the next push position
    alignas(64) std::atomic<uint64_t> head_{0};  // the next pop position
};

}  // namespace korvane_editor::log
