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

struct Contact {
    uint32_t collider_a = 0;
    uint32_t collider_b = 0;
    Vec3 position = Vec3::zero();  // world point between the two surfaces
    Vec3 normal = Vec3::unit(2);   // unit, from a toward b
    float distance = 0.0f;         // negative: overlapping
};

class ContactSet final : public velorin_core::data::DataImpl<ContactSet> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::ContactSet";
    std::vector<Contact> contacts;
};

}  // namespace velorin_collision
