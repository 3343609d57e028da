/*
 * Entities, values and ticks sit in parallel arrays where one position belongs to one entity, and
 * a sparse array indexed by entity slot gives that position. World holds each storage through the
 * type-erased base and casts it back by type id. Insertion and removal can move values, so a
 * pointer from get must not be kept across them.
 */
#pragma once
// Components of one type: a sparse set (entity slot -> dense position) over
// contiguous values, with the change ticks of each value.

#include <cstdint>
#include <utility>
#include <vector>

#include "velor_app/ecs/entity.hpp"
#include "velor_app/ecs/tick.hpp"

namespace velor_app {

class ErasedStorage {
public:
    virtual ~ErasedStorage() = default;
    virtual bool remove(Entity entity) = 0;
    virtual bool contains(Entity entity) const = 0;
};

template <class T>
class Storage final : public ErasedStorage {
public:
    // Replaces an existing value (a change) or adds one.
    void insert(Entity entity, T value, Tick now) {
        if (T* existing = get(entity)) {
            *existing = std::move(value);
            // Only `changed` moves; `added` keeps the tick of the first insertion.
            ticks_[dense_of(entity)].changed = now;
            return;
        }
        if (entity.index >= sparse_.size()) sparse_.resize(size_t{entity.index} + 1, 0);
        // Taken before the push, so the size is the new value's position: the first value stores
        // 1.
        sparse_[entity.index] = static_cast<uint32_t>(values_.size()) + 1;
        entities_.push_back(entity);
        values_.push_back(std::move(value));
        ticks_.push_back({now, now});
    }

    bool remove(Entity entity) override {
        if (!contains(entity)) return false;
        const uint32_t dense = dense_of(entity);
        const uint32_t last = static_cast<uint32_t>(values_.size()) - 1;
        // The last value fills the hole: removing position 1 of 4 moves position 3 there and sets
        // its sparse entry to 2. Storage order therefore changes.
        if (dense != last) {
            values_[dense] = std::move(values_[last]);
            entities_[dense] = entities_[last];
            ticks_[dense] = ticks_[last];
            sparse_[entities_[dense].index] = dense + 1;
        }
        values_.pop_back();
        entities_.pop_back();
        ticks_.pop_back();
        sparse_[entity.index] = 0;
        return true;
    }

    bool contains(Entity entity) const override {
        // Comparing the whole entity rejects an id whose generation differs from the stored one.
        return entity.index < sparse_.size() && sparse_[entity.index] != 0 &&
               entities_[sparse_[entity.index] - 1] == entity;
    }

    T* get(Entity entity) { return contains(entity) ? &values_[dense_of(entity)] : nullptr; }
    const T* get(Entity entity) const { return contains(entity) ? &values_[dense_of(entity)] : nullptr; }
    const ChangeTicks* ticks(Entity entity) const { return contains(entity) ? &ticks_[dense_of(entity)] : nullptr; }
    void mark_changed(Entity entity, Tick now) { ticks_[dense_of(entity)].changed = now; }

    const std::vector<Entity>& entities() const { return entities_; }
    size_t size() const { return values_.size(); }

private:
    // Requires a present entity; an absent slot's 0 would wrap to 4294967295.
    uint32_t dense_of(Entity entity) const { return sparse_[entity.index] - 1; }

    std::vector<uint32_t> sparse_;  // dense position + 1; 0 is absent
    std::vector<Entity> entities_;
    std::vector<T> values_;
    std::vector<ChangeTicks> ticks_;
};

}  // namespace velor_app
