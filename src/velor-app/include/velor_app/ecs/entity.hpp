#pragma once
// Entity ids: a slot index and the slot's generation, so that an id of a
// despawned entity finds nothing once its slot is reused.

#include <cstdint>
#include <functional>
#include <vector>

namespace velor_app {

struct Entity {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool operator==(const Entity&) const = default;
};

class Entities {
public:
    Entity spawn();
    bool despawn(Entity entity);  // false when the entity is not alive
    bool alive(Entity entity) const {
        return entity.index < generations_.size() && generations_[entity.index] == entity.generation &&
               live_[entity.index];
    }
    size_t count() const { return count_; }

private:
    std::vector<uint32_t> generations_;
    std::vector<bool> live_;
    std::vector<uint32_t> free_;
    size_t count_ = 0;
};

}  // namespace velor_app

template <>
struct std::hash<velor_app::Entity> {
    size_t operator()(const velor_app::Entity& e) const noexcept {
        return std::hash<uint64_t>{}((uint64_t{e.generation} << 32) | e.index);
    }
};
