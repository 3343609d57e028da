#pragma once
// Slab<ID, V>: a growable vector of slots naming each stored value by
// (generation << 32) | index. Lookups are one bounds check, one state test and
// one generation comparison; ids stay valid while the vector grows.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "velor_utils/fatal.hpp"

namespace vslab {

inline constexpr std::string_view kIndexOutOfRange = "index out of range";
inline constexpr std::string_view kFreeSlotOccupied = "slab free list points at an occupied slot";

// A slot is occupied when it holds a value; a vacant slot holds the index of
// the next vacant one. Either way it keeps its generation.
template <class V>
struct Slot {
    std::optional<V> value;
    size_t next_vacant = 0;
    uint32_t generation = 1;
};

// Id conversions; a slab's ID type must be constructible from and convertible
// to the 64-bit key (the plain uint64_t works as it is).
inline constexpr uint64_t make_key(uint32_t index, uint32_t generation) {
    return (static_cast<uint64_t>(generation) << 32) | index;
}
inline constexpr uint32_t key_index(uint64_t key) { return static_cast<uint32_t>(key); }
inline constexpr uint32_t key_generation(uint64_t key) { return static_cast<uint32_t>(key >> 32); }

template <class ID, class V>
class Slab {
public:
    ID insert(V value) {
        const size_t i = next_;
        uint32_t generation = 1;
        if (i < entries_.size()) {
            Slot<V>& slot = entries_[i];
            if (slot.value.has_value()) velor_utils::fatal(kFreeSlotOccupied);
            next_ = slot.next_vacant;
            slot.value.emplace(std::move(value));
            generation = slot.generation;
        } else {
            entries_.push_back(Slot<V>{std::move(value), 0, 1});
            next_ = entries_.size();
        }
        ++len_;
        if (i > std::numeric_limits<uint32_t>::max()) velor_utils::fatal(kIndexOutOfRange);
        return ID(make_key(static_cast<uint32_t>(i), generation));
    }

    const V* get(ID id) const { return const_cast<Slab*>(this)->get_mut(id); }
    V* get_mut(ID id) {
        const uint64_t key = static_cast<uint64_t>(id);
        const size_t i = key_index(key);
        if (i >= entries_.size()) return nullptr;
        Slot<V>& slot = entries_[i];
        if (!slot.value.has_value() || slot.generation != key_generation(key)) return nullptr;
        return &*slot.value;
    }

    // Vacates the slot; the next value stored there gets the next generation.
    // A stale id removes nothing.
    std::optional<V> remove(ID id) {
        V* present = get_mut(id);
        if (present == nullptr) return std::nullopt;
        const size_t i = key_index(static_cast<uint64_t>(id));
        Slot<V>& slot = entries_[i];
        std::optional<V> value = std::move(slot.value);
        slot.value.reset();
        slot.generation += 1;
        slot.next_vacant = next_;
        next_ = i;
        --len_;
        return value;
    }

    // Vacates every slot (occupied ones with their generation raised, so no
    // earlier id matches again) and rebuilds the free list in index order,
    // so that the next inserts reuse slots 0, 1, 2, … Storage is kept.
    void clear() {
        for (size_t i = 0; i < entries_.size(); ++i) {
            Slot<V>& slot = entries_[i];
            if (slot.value.has_value()) {
                slot.value.reset();
                slot.generation += 1;
            }
            slot.next_vacant = i + 1;
        }
        next_ = 0;
        len_ = 0;
    }

    size_t len() const { return len_; }
    bool empty() const { return len_ == 0; }
    // Room for `count` slots without growing the storage.
    void reserve(size_t count) { entries_.reserve(count); }

    // Visits (id, value) of every occupied slot in index order.
    template <class F>
    void for_each(F&& visit) const {
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Slot<V>& slot = entries_[i];
            if (slot.value.has_value()) visit(ID(make_key(static_cast<uint32_t>(i), slot.generation)), *slot.value);
        }
    }

private:
    std::vector<Slot<V>> entries_;
    size_t len_ = 0;
    size_t next_ = 0;
};

}  // namespace vslab
