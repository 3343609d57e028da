#pragma once
// Deferred world changes queued by a system and applied, in order, right
// after it returns. Spawning reserves the entity at once so that later
// commands of the same system can name it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "velor_app/ecs/world.hpp"

namespace velor_app {

class Commands {
public:
    explicit Commands(World& world) : world_(&world) {}

    Entity spawn() { return world_->spawn(); }
    template <class T>
    void insert(Entity entity, T value) {
        push([entity, v = std::move(value)](World& w) mutable { w.insert(entity, std::move(v)); });
    }
    // A removal that finds nothing is reported as a warning with `what`.
    template <class T>
    void remove(Entity entity, std::string what) {
        push([entity, what = std::move(what)](World& w) {
            if (!w.remove<T>(entity)) warn_failed_removal(what, entity);
        });
    }
    void despawn(Entity entity) {
        push([entity](World& w) { w.despawn(entity); });
    }
    template <class T>
    void insert_resource(T value) {
        push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }
    template <class T>
    void remove_resource() {
        push([](World& w) { w.remove_resource<T>(); });
    }
    template <class E>
    void trigger(E event, std::optional<Entity> target = std::nullopt) {
        push([e = std::move(event), target](World& w) { w.trigger(e, target); });
    }
    void push(std::function<void(World&)> command) { queue_.push_back(std::move(command)); }

    void apply() {
        std::vector<std::function<void(World&)>> queue = std::move(queue_);
        queue_.clear();
        for (auto& command : queue) command(*world_);
        world_->apply_deferred();
    }
    bool empty() const { return queue_.empty(); }

private:
    static void warn_failed_removal(const std::string& what, Entity entity);

    World* world_;
    std::vector<std::function<void(World&)>> queue_;
};

}  // namespace velor_app
