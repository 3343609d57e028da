#pragma once
// The one place where sensors read the contacts of a step: each contact's
// colliders, their owners, its geometry and its solved force and torque.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_collision {
class ContactSet;
}  // namespace velorin_collision

namespace velorin_sensors::low::contacts {

using korvane_math::Vec3;

struct ContactView {
    uint64_t collider_a = 0;
    uint64_t collider_b = 0;
    Vec3 position = Vec3::zero();
    Vec3 normal = Vec3::unit(2);  // from a toward b
    float distance = 0.0f;
    bool has_force = false;      // the contact had force rows in the solve
    Vec3 force = Vec3::zero();   // what a exerts on b over the step, world axes
    Vec3 torque = Vec3::zero();  // about the contact point, world axes
};

// The contacts of one world; empty when the world has no contact data.
class ContactReader {
public:
    ContactReader(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data);

    bool present() const { return set_ != nullptr; }
    size_t size() const;
    ContactView operator[](size_t i) const;
    // The low link that owns a collider; none for a mocap collider.
    std::optional<uint64_t> owner_link(uint64_t collider) const;

private:
    const velorin_core::model::Model* model_;
    const velorin_collision::ContactSet* set_;
    float timestep_;
};

// Contacts indexed by a key: (key, contact) pairs sorted by key, contacts in
// stored order within one key. Kept in pooled storage between steps.
struct ContactIndex {
    std::vector<std::pair<uint64_t, uint32_t>> entries;

    void clear() { entries.clear(); }
    // By unordered collider pair.
    void build_by_pair(const ContactReader& contacts);
    // By collider: each contact under both of its colliders.
    void build_by_collider(const ContactReader& contacts);
    std::span<const std::pair<uint64_t, uint32_t>> find(uint64_t key) const;

    static uint64_t pair_key(uint64_t a, uint64_t b);
};

}  // namespace velorin_sensors::low::contacts
