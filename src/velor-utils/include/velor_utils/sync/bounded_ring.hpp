#pragma once
// A bounded multi-producer, multi-consumer ring that takes no lock. Every
// slot carries a sequence number that says whose turn it is: a thread claims
// a position with one compare-and-swap on the shared counter, then alone
// constructs or moves out the slot's value and hands the slot on with a
// release store of the next sequence number. A forced push onto a full ring
// drops the oldest value, so the ring always holds the newest ones.
//
// The slots come zeroed from the allocator and zero means "free for the first
// lap", so a large ring costs address space up front and memory only as its
// slots first fill.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "velor_utils/fatal.hpp"

namespace velor_utils::sync {

inline constexpr std::string_view kRingZeroCapacity = "capacity must be non-zero";

// CacheLine gives every slot a cache line of its own, so neighbouring slots'
// sequence numbers are not shared between the cores that hand them on; Packed
// keeps large rings of small values small.
enum class SlotPadding : bool { Packed, CacheLine };

template <class T, SlotPadding Padding = SlotPadding::Packed>
class BoundedRing {
public:
    // A capacity of 0 is a broken invariant.
    explicit BoundedRing(size_t capacity) : capacity_(capacity) {
        if (capacity == 0) fatal(kRingZeroCapacity);
        // One spare slot leaves room to align the first.
        if (capacity >= SIZE_MAX / sizeof(Slot) - 1) throw std::bad_alloc();
        size_t space = (capacity + 1) * sizeof(Slot);
        storage_ = std::calloc(capacity + 1, sizeof(Slot));
        void* first = storage_;
        if (first == nullptr || std::align(alignof(Slot), capacity * sizeof(Slot), first, space) == nullptr) {
            std::free(storage_);
            throw std::bad_alloc();
        }
        slots_ = std::launder(static_cast<Slot*>(first));
    }
    ~BoundedRing() {
        while (pop()) {
        }
        std::free(storage_);
    }
    BoundedRing(const BoundedRing&) = delete;
    BoundedRing& operator=(const BoundedRing&) = delete;

    // Moves `value` in unless the ring is full; on false it is left as it was.
    bool try_push(T& value) {
        uint64_t position = tail_.load(std::memory_order_relaxed);
        for (;;) {
            const uint64_t lap = position / capacity_;
            Slot& slot = slots_[position - lap * capacity_];
            const int64_t behind = lag(sequence(slot).load(std::memory_order_acquire), 2 * lap);
            if (behind == 0) {
                if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    ::new (static_cast<void*>(slot.storage)) T(std::move(value));
                    sequence(slot).store(2 * lap + 1, std::memory_order_release);
                    return true;
                }
            } else if (behind < 0) {
                return false;  // the slot still holds the value of one lap before
            } else {
                position = tail_.load(std::memory_order_relaxed);  // another push took this position
            }
        }
    }

    // Pushes `value`, dropping the oldest values until it fits; returns how
    // many were dropped.
    size_t force_push(T value) {
        size_t dropped = 0;
        while (!try_push(value)) {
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

    // The oldest value, if any.
    std::optional<T> pop() {
        uint64_t position = head_.load(std::memory_order_relaxed);
        for (;;) {
            const uint64_t lap = position / capacity_;
            Slot& slot = slots_[position - lap * capacity_];
            const int64_t behind = lag(sequence(slot).load(std::memory_order_acquire), 2 * lap + 1);
            if (behind == 0) {
                if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    T* held = slot.value();
                    std::optional<T> out(std::move(*held));
                    held->~T();
                    sequence(slot).store(2 * (lap + 1), std::memory_order_release);
                    return out;
                }
            } else if (behind < 0) {
                return std::nullopt;  // empty, or its push has not finished writing
            } else {
                position = head_.load(std::memory_order_relaxed);  // another pop took this position
            }
        }
    }

    size_t capacity() const { return capacity_; }
    // The values held at one moment of the call; exact while no one pushes or pops.
    size_t size() const {
        for (;;) {
            const uint64_t tail = tail_.load(std::memory_order_acquire);
            const uint64_t head = head_.load(std::memory_order_acquire);
            // With the tail unchanged around it, the head read lies at or before that tail.
            if (tail_.load(std::memory_order_acquire) == tail) return std::min<size_t>(tail - head, capacity_);
        }
    }

    // The bytes one slot takes.
    static constexpr size_t slot_bytes() { return sizeof(Slot); }

private:
    static constexpr size_t kSlotAlignment =
        std::max({Padding == SlotPadding::CacheLine ? size_t{64} : size_t{1}, alignof(uint64_t), alignof(T)});

    struct alignas(kSlotAlignment) Slot {
        // Position p = lap * capacity + index of this slot. 2 * lap: free for
        // that push; 2 * lap + 1: holds its value, for the pop at p. The
        // factor 2 keeps the two states apart even when one slot serves
        // every position. Only touched through sequence().
        uint64_t stamp;
        alignas(T) std::byte storage[sizeof(T)];
        T* value() { return std::launder(reinterpret_cast<T*>(storage)); }
    };
    static_assert(std::atomic_ref<uint64_t>::required_alignment <= alignof(uint64_t));
    static_assert(std::atomic_ref<uint64_t>::is_always_lock_free);

    static std::atomic_ref<uint64_t> sequence(Slot& slot) { return std::atomic_ref<uint64_t>(slot.stamp); }
    // Positions count up from 0 and never wrap in practice (2^63 operations), so
    // the signed difference orders a slot's sequence against the one wanted.
    static int64_t lag(uint64_t sequence, uint64_t wanted) { return static_cast<int64_t>(sequence - wanted); }

    size_t capacity_;
    void* storage_ = nullptr;  // from calloc: zero is every slot's first sequence
    Slot* slots_ = nullptr;
    alignas(64) std::atomic<uint64_t> tail_{0};  // the next push position
    alignas(64) std::atomic<uint64_t> head_{0};  // the next pop position
};

}  // namespace velor_utils::sync
