#pragma once
// One world: entities with components keyed by their C++ type, resources
// (one value per type), change ticks for both, and observers of triggered
// events. Everything runs on the schedule's thread; nothing here locks.

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velor_app/ecs/entity.hpp"
#include "velor_app/ecs/storage.hpp"
#include "velor_app/ecs/tick.hpp"
#include "velor_utils/type_id.hpp"

namespace velor_app {

class World {
public:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- entities and components
    Entity spawn() { return entities_.spawn(); }
    template <class... Components>
    Entity spawn_with(Components&&... components) {
        const Entity entity = spawn();
        (insert(entity, std::forward<Components>(components)), ...);
        return entity;
    }
    bool despawn(Entity entity);
    bool alive(Entity entity) const { return entities_.alive(entity); }
    size_t entity_count() const { return entities_.count(); }

    // False when the entity is not alive.
    template <class T>
    bool insert(Entity entity, T value) {
        if (!alive(entity)) return false;
        storage<std::remove_cvref_t<T>>().insert(entity, std::move(value), tick_);
        return true;
    }
    // False when the entity or its component is absent.
    template <class T>
    bool remove(Entity entity) {
        Storage<T>* s = find_storage<T>();
        return s != nullptr && s->remove(entity);
    }
    template <class T>
    bool has(Entity entity) const {
        const Storage<T>* s = find_storage<T>();
        return s != nullptr && s->contains(entity);
    }
    template <class T>
    const T* get(Entity entity) const {
        const Storage<T>* s = find_storage<T>();
        return s ? s->get(entity) : nullptr;
    }
    // Mutable access marks the component changed.
    template <class T>
    T* get_mut(Entity entity) {
        Storage<T>* s = find_storage<T>();
        T* value = s ? s->get(entity) : nullptr;
        if (value) s->mark_changed(entity, tick_);
        return value;
    }
    template <class T>
    const ChangeTicks* component_ticks(Entity entity) const {
        const Storage<T>* s = find_storage<T>();
        return s ? s->ticks(entity) : nullptr;
    }

    // Entities that hold every one of the types, in the first type's storage order.
    template <class First, class... Rest>
    std::vector<Entity> with() const {
        std::vector<Entity> out;
        const Storage<First>* s = find_storage<First>();
        if (s == nullptr) return out;
        for (const Entity e : s->entities()) {
            if ((has<Rest>(e) && ...)) out.push_back(e);
        }
        return out;
    }

    // --- resources
    template <class T>
    T& insert_resource(T value) {
        auto& slot = resources_[velor_utils::type_id<T>()];
        const Tick added = slot ? slot->ticks.added : tick_;
        slot = std::make_unique<Resource<T>>(std::move(value));
        slot->ticks = {added, tick_};
        return static_cast<Resource<T>&>(*slot).value;
    }
    // Builds the resource in place (for types that cannot move).
    template <class T, class... Args>
    T& emplace_resource(Args&&... args) {
        auto& slot = resources_[velor_utils::type_id<T>()];
        const Tick added = slot ? slot->ticks.added : tick_;
        slot = std::make_unique<Resource<T>>(std::in_place, std::forward<Args>(args)...);
        slot->ticks = {added, tick_};
        return static_cast<Resource<T>&>(*slot).value;
    }
    // Inserts T{} when absent; returns the resource either way.
    template <class T>
    T& init_resource() {
        if (T* existing = find_resource<T>()) return *existing;
        return insert_resource<T>(T{});
    }
    template <class T>
    const T* resource() const {
        return const_cast<World*>(this)->find_resource<T>();
    }
    // Mutable access marks the resource changed.
    template <class T>
    T* resource_mut() {
        auto it = resources_.find(velor_utils::type_id<T>());
        if (it == resources_.end()) return nullptr;
        it->second->ticks.changed = tick_;
        return &static_cast<Resource<T>&>(*it->second).value;
    }
    template <class T>
    bool has_resource() const {
        return resources_.count(velor_utils::type_id<T>()) != 0;
    }
    template <class T>
    std::optional<T> take_resource() {
        auto it = resources_.find(velor_utils::type_id<T>());
        if (it == resources_.end()) return std::nullopt;
        std::optional<T> out(std::move(static_cast<Resource<T>&>(*it->second).value));
        resources_.erase(it);
        return out;
    }
    // Runs f(world, resource) with the resource taken out of the world and
    // puts it back afterwards (also when f throws), its change ticks kept and
    // marked changed, so f cannot reach it through the world. False, and f is
    // not called, when it is absent.
    template <class T, class F>
    bool resource_scope(F&& f) {
        auto it = resources_.find(velor_utils::type_id<T>());
        if (it == resources_.end()) return false;
        struct PutBack {
            World& world;
            std::unique_ptr<ErasedResource> slot;
            ~PutBack() {
                slot->ticks.changed = world.tick_;
                world.resources_[velor_utils::type_id<T>()] = std::move(slot);
            }
        } put_back{*this, std::move(it->second)};
        resources_.erase(it);
        f(*this, static_cast<Resource<T>&>(*put_back.slot).value);
        return true;
    }
    template <class T>
    bool remove_resource() {
        return resources_.erase(velor_utils::type_id<T>()) != 0;
    }
    template <class T>
    const ChangeTicks* resource_ticks() const {
        auto it = resources_.find(velor_utils::type_id<T>());
        return it == resources_.end() ? nullptr : &it->second->ticks;
    }

    // --- observers: called at once by trigger, global ones first, then those of the target entity.
    template <class E>
    using Observer = std::function<void(World&, const E&, std::optional<Entity>)>;

    template <class E>
    void add_observer(Observer<E> observer) {
        observers_[velor_utils::type_id<E>()].push_back(
            {std::nullopt, [o = std::move(observer)](World& w, const void* e, std::optional<Entity> t) {
                 o(w, *static_cast<const E*>(e), t);
             }});
    }
    template <class E>
    void observe_entity(Entity target, Observer<E> observer) {
        observers_[velor_utils::type_id<E>()].push_back(
            {target, [o = std::move(observer)](World& w, const void* e, std::optional<Entity> t) {
                 o(w, *static_cast<const E*>(e), t);
             }});
    }
    template <class E>
    void trigger(const E& event, std::optional<Entity> target = std::nullopt) {
        auto it = observers_.find(velor_utils::type_id<E>());
        if (it == observers_.end()) return;
        const std::vector<ObserverEntry> entries = it->second;  // observers may add observers
        for (const ObserverEntry& entry : entries) {
            if (!entry.target) entry.call(*this, &event, target);
        }
        for (const ObserverEntry& entry : entries) {
            if (entry.target && target && *entry.target == *target) entry.call(*this, &event, target);
        }
    }

    // --- work an observer queues: applied with the next commands (right
    // after the running system, or by whoever applies commands outside one).
    void defer(std::function<void(World&)> work) { deferred_.push_back(std::move(work)); }
    void apply_deferred() {
        while (!deferred_.empty()) {
            std::vector<std::function<void(World&)>> queue = std::move(deferred_);
            deferred_.clear();
            for (auto& work : queue) work(*this);
        }
    }

    // --- change ticks
    Tick change_tick() const { return tick_; }
    Tick advance_tick() { return ++tick_; }

private:
    struct ErasedResource {
        virtual ~ErasedResource() = default;
        ChangeTicks ticks;
    };
    template <class T>
    struct Resource final : ErasedResource {
        explicit Resource(T v) : value(std::move(v)) {}
        template <class... Args>
        explicit Resource(std::in_place_t, Args&&... args) : value(std::forward<Args>(args)...) {}
        T value;
    };
    struct ObserverEntry {
        std::optional<Entity> target;
        std::function<void(World&, const void*, std::optional<Entity>)> call;
    };

    template <class T>
    Storage<T>& storage() {
        auto& slot = components_[velor_utils::type_id<T>()];
        if (!slot) slot = std::make_unique<Storage<T>>();
        return static_cast<Storage<T>&>(*slot);
    }
    template <class T>
    Storage<T>* find_storage() {
        auto it = components_.find(velor_utils::type_id<T>());
        return it == components_.end() ? nullptr : static_cast<Storage<T>*>(it->second.get());
    }
    template <class T>
    const Storage<T>* find_storage() const {
        auto it = components_.find(velor_utils::type_id<T>());
        return it == components_.end() ? nullptr : static_cast<const Storage<T>*>(it->second.get());
    }
    template <class T>
    T* find_resource() {
        auto it = resources_.find(velor_utils::type_id<T>());
        return it == resources_.end() ? nullptr : &static_cast<Resource<T>&>(*it->second).value;
    }

    Entities entities_;
    std::unordered_map<velor_utils::TypeId, std::unique_ptr<ErasedStorage>> components_;
    std::unordered_map<velor_utils::TypeId, std::unique_ptr<ErasedResource>> resources_;
    std::unordered_map<velor_utils::TypeId, std::vector<ObserverEntry>> observers_;
    std::vector<std::function<void(World&)>> deferred_;
    Tick tick_ = 1;
};

}  // namespace velor_app
