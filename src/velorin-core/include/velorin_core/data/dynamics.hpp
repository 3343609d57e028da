#pragma once
// Per-world applied forces, accumulated between steps.

#include <cstdint>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/checked.hpp"

namespace velorin_core::data::dynamics {

using korvane_math::spatial::ForceVector;

class DynamicsData final : public DataImpl<DynamicsData> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::data::dynamics::DynamicsData";

    // Per link, in the link frame about its origin.
    std::vector<ForceVector> external_forces;
    std::vector<float> dof_forces;         // per dof
    std::vector<float> dof_accelerations;  // per dof
    // Set whenever a link force is added; lets the clearing stage skip the link forces.
    bool has_external_force = false;

    void load_buffers() const { velor_utils::load_lists(external_forces, dof_forces, dof_accelerations); }

    void add_external_force(uint64_t link, const ForceVector& force) {
        model::checked(external_forces, link) += force;
        has_external_force = true;
    }

    // Forces and torques given in world axes wait here for the link rotation R
    // that the next forward-kinematics pass computes: the poses stored when they
    // are given may be stale (a fresh world, a reset, written positions). A force f at a point
    // P of the link frame has the link-frame moment P × Rᵀf = Σₖ fₖ P × Rᵀeₖ,
    // so the points are kept as Σ P fᵀ, whose column k is Σ fₖ P.
    struct WorldForce {
        korvane_math::Vec3 force = korvane_math::Vec3::zero();
        korvane_math::Vec3 torque = korvane_math::Vec3::zero();
        korvane_math::Mat3 lever = korvane_math::Mat3::zero();
    };
    // Per link once one is given, else empty.
    std::vector<WorldForce> world_forces;
    bool has_world_force = false;

    void add_world_force(uint64_t link, const korvane_math::Vec3& force, const korvane_math::Vec3& point) {
        WorldForce& entry = world_entry(link);
        entry.force = entry.force + force;
        for (size_t r = 0; r < 3; ++r) {
            for (size_t c = 0; c < 3; ++c) entry.lever(r, c) += point[r] * force[c];
        }
    }
    void add_world_torque(uint64_t link, const korvane_math::Vec3& torque) {
        WorldForce& entry = world_entry(link);
        entry.torque = entry.torque + torque;
    }

private:
    WorldForce& world_entry(uint64_t link) {
        (void)model::checked(external_forces, link);
        if (world_forces.empty()) world_forces.resize(external_forces.size());
        has_world_force = true;
        return world_forces[link];
    }
};

}  // namespace velorin_core::data::dynamics

namespace velorin_core::data {
using dynamics::DynamicsData;
}  // namespace velorin_core::data
