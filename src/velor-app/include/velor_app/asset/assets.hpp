/*
 * Keeps assets in two places: reusable slots for indexed ids and a searched list for UUID ids.
 * Handles are reserved first and filled by a later insert, so an id can exist before its asset
 * does. Dropping the last strong handle only queues the index; the asset stays readable until
 * track_drops empties the queue. Lookups by index pass through find, which turns away ids from a
 * slot's earlier use.
 */
#pragma once
// The store of one asset type (a main-world resource): slots with
// generations, strong handles counted through their shared reference, events
// for every addition, change and removal.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "velor_app/asset/handle.hpp"
#include "velor_app/ecs/messages.hpp"

namespace velor_app::asset {

template <class A>
struct AssetEvent {
    enum class Kind : uint8_t { Added, Modified, Removed };
    Kind kind;
    AssetId<A> id;
    bool operator==(const AssetEvent&) const = default;
};

template <class A>
class Assets {
public:
    // The queue is shared with every strong reference, so a handle that outlives the store can
    // still push its index.
    Assets() : drops_(std::make_shared<DropQueue>()) {}

    // A strong handle to a new slot, empty until `insert`.
    Handle<A> reserve_handle(std::optional<std::string> path = std::nullopt) {
        AssetIndex index;
        if (!free_.empty()) {
            // The generation was already raised when the slot was freed: slot 3 freed at
            // generation 0 returns as {3, 1}, and an old id {3, 0} no longer matches.
            index = {free_.back(), slots_[free_.back()].generation};
            free_.pop_back();
        } else {
            index = {static_cast<uint32_t>(slots_.size()), 0};
            slots_.emplace_back();
        }
        slots_[index.index].in_use = true;
        return Handle<A>(std::make_shared<StrongReference>(index, drops_, std::move(path)));
    }
    Handle<A> add(A asset) {
        Handle<A> handle = reserve_handle();
        insert(handle.id(), std::move(asset));
        return handle;
    }
    // False for an id whose slot is gone.
    bool insert(AssetId<A> id, A asset) {
        // A UUID needs no reservation, and its entry stays until remove, since track_drops handles
        // slot indices only.
        if (const auto* uuid = std::get_if<Uuid>(&id.key)) {
            auto it = std::find_if(fixed_.begin(), fixed_.end(), [&](const auto& f) { return f.first == *uuid; });
            const bool existed = it != fixed_.end();
            if (existed) it->second = std::move(asset);
            else fixed_.emplace_back(*uuid, std::move(asset));
            events_.write({existed ? AssetEvent<A>::Kind::Modified : AssetEvent<A>::Kind::Added, id});
            return true;
        }
        Slot* slot = find(std::get<AssetIndex>(id.key));
        if (slot == nullptr) return false;
        const bool existed = slot->value.has_value();
        slot->value = std::move(asset);
        events_.write({existed ? AssetEvent<A>::Kind::Modified : AssetEvent<A>::Kind::Added, id});
        return true;
    }
    const A* get(AssetId<A> id) const { return const_cast<Assets*>(this)->lookup(id); }
    // Mutable access counts as a modification.
    A* get_mut(AssetId<A> id) {
        // The pointer leads into a vector, so a later reservation or UUID insert may invalidate
        // it.
        A* value = lookup(id);
        if (value) events_.write({AssetEvent<A>::Kind::Modified, id});
        return value;
    }
    bool contains(AssetId<A> id) const { return get(id) != nullptr; }
    // Moves the asset out; its slot stays reserved while handles live.
    std::optional<A> remove(AssetId<A> id) {
        A* value = lookup(id);
        if (value == nullptr) return std::nullopt;
        std::optional<A> out(std::move(*value));
        if (const auto* uuid = std::get_if<Uuid>(&id.key)) {
            std::erase_if(fixed_, [&](const auto& f) { return f.first == *uuid; });
        } else {
            // The lookup above succeeded for this id, so find cannot return null here.
            find(std::get<AssetIndex>(id.key))->value.reset();
        }
        events_.write({AssetEvent<A>::Kind::Removed, id});
        return out;
    }
    size_t size() const {
        size_t n = fixed_.size();
        // Reserved but empty slots don't count: two UUID assets and three slots, one of them
        // empty, give 4.
        for (const Slot& s : slots_) n += s.value.has_value();
        return n;
    }

    // Frees the slots whose last strong handle went (once per frame).
    void track_drops() {
        for (const AssetIndex index : drops_->drain()) {
            Slot* slot = find(index);
            if (slot == nullptr) continue;
            const bool had = slot->value.has_value();
            // If this asset held the last handle to another in this store, that index is queued
            // now and freed by the next call, as this batch is already drained.
            slot->value.reset();
            slot->in_use = false;
            ++slot->generation;
            free_.push_back(index.index);
            // The event carries the old generation, the id its readers knew. A slot emptied
            // earlier by remove sends no second Removed.
            if (had) events_.write({AssetEvent<A>::Kind::Removed, AssetId<A>{index}});
        }
    }

    Messages<AssetEvent<A>>& events() { return events_; }
    const Messages<AssetEvent<A>>& events() const { return events_; }

private:
    struct Slot {
        std::optional<A> value;
        uint32_t generation = 0;
        bool in_use = false;
    };
    Slot* find(AssetIndex index) {
        if (index.index >= slots_.size()) return nullptr;
        Slot& slot = slots_[index.index];
        return slot.in_use && slot.generation == index.generation ? &slot : nullptr;
    }
    A* lookup(AssetId<A> id) {
        if (const auto* uuid = std::get_if<Uuid>(&id.key)) {
            for (auto& [key, value] : fixed_) {
                if (key == *uuid) return &value;
            }
            return nullptr;
        }
        Slot* slot = find(std::get<AssetIndex>(id.key));
        return slot && slot->value ? &*slot->value : nullptr;
    }

    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    std::vector<std::pair<Uuid, A>> fixed_;
    std::shared_ptr<DropQueue> drops_;
    Messages<AssetEvent<A>> events_;
};

}  // namespace velor_app::asset
