#pragma once
// The contacts of one world after the collision stage: one record per contact
// point, the normal pointing from collider a toward collider b and the
// distance negative while the two overlap.

#include <cstdint>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/any_data.hpp"

namespace velorin_collision {

using korvane_math::Vec3;

inline constexpr uint64_t kNoRow = ~uint64_t{0};

struct Contact {
    uint32_t collider_a = 0;
    uint32_t collider_b = 0;
    Vec3 position = Vec3::zero();  // world point between the two surfaces
    Vec3 normal = Vec3::unit(2);   // unit, from a toward b
    float distance = 0.0f;         // negative: overlapping
    // Set by the contact rows of the step: the normal row's index in the
    // step's unilateral buffer (kNoRow: no row), the two sliding directions
    // and the solved impulses along normal, tangent[0] and tangent[1].
    uint64_t normal_row = kNoRow;
    uint32_t row_count = 0;
    Vec3 tangent[2] = {Vec3::unit(0), Vec3::unit(1)};
    float impulse[3] = {0.0f, 0.0f, 0.0f};
};

class ContactSet final : public velorin_core::data::DataImpl<ContactSet> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::ContactSet";
    std::vector<Contact> contacts;
};

// The force that collider a exerts on collider b at the contact point over the
// last step (world axes): the solved impulses divided by the time step.
inline Vec3 contact_force(const Contact& contact, float dt) {
    return (1.0f / dt) * (contact.impulse[0] * contact.normal + contact.impulse[1] * contact.tangent[0] +
                          contact.impulse[2] * contact.tangent[1]);
}

}  // namespace velorin_collision
