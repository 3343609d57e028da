/*
 * Hands out entity ids whose slots are reused under a new generation, and on despawn removes
 * components and entity-targeted observers before the slot is released.
 */
#include "velor_app/ecs/world.hpp"

namespace velor_app {

Entity Entities::spawn() {
    ++count_;
    if (!free_.empty()) {
        const uint32_t index = free_.back();
        free_.pop_back();
        live_[index] = true;
        return {index, generations_[index]};
    }
    generations_.push_back(0);
    live_.push_back(true);
    return {static_cast<uint32_t>(generations_.size() - 1), 0};
}

bool Entities::despawn(Entity entity) {
    if (!alive(entity)) return false;
    live_[entity.index] = false;
    // After {4, 0} is despawned, the next spawn to take slot 4 returns {4, 1}, so the two ids
    // differ.
    ++generations_[entity.index];
    free_.push_back(entity.index);
    --count_;
    return true;
}

bool World::despawn(Entity entity) {
    if (!alive(entity)) return false;
    for (auto& [type, storage] : components_) storage->remove(entity);
    for (auto& [type, entries] : observers_) {
        std::erase_if(entries, [&](const ObserverEntry& o) { return o.target && *o.target == entity; });
    }
    return entities_.despawn(entity);
}

}  // namespace velor_app
