#pragma once
// The world's collision settings that the contact stages read at run time:
// a margin replacing every collider's and pair's own, and the effort spent
// on signed-distance-field pairs.

#include <cstdint>
#include <optional>
#include <string_view>

#include "velorin_core/plugin/module.hpp"

namespace velorin_hl::model {

class CollisionOptions final : public velorin_core::plugin::ModuleImpl<CollisionOptions> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::model::CollisionOptions";

    std::optional<float> override_contact_margin;
    uint64_t sdf_iterations = 10;
    uint64_t sdf_initpoints = 40;
};

}  // namespace velorin_hl::model
