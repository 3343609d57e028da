#pragma once
// Adhesion actuators: a link attracted to whatever it touches. At each
// contact of the link's colliders a pair of opposite forces acts along the
// contact normal; the actuator force is shared evenly among the contacts.

#include <string_view>
#include <vector>

#include "velorin_actuator/low/model.hpp"

namespace velorin_actuator::low::adhesion {

// The colliders of every adhesion target: target t owns
// colliders[offsets[t] .. offsets[t + 1]).
class AdhesionTargets final : public velorin_core::plugin::ModuleImpl<AdhesionTargets> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::adhesion::AdhesionTargets";
    std::vector<uint64_t> offsets{0};
    std::vector<uint64_t> colliders;
};

// Explicit forces only: no implicit damping, and the contact forces couple
// no mass matrices.
class AdhesionActuatorForceBuilder final : public model::BuildActuatorForce {
public:
    void build_explicit_forces(const model::ForceGroup& group,
                               velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const override;
};

}  // namespace velorin_actuator::low::adhesion
