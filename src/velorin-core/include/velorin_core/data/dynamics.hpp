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
};

}  // namespace velorin_core::data::dynamics

namespace velorin_core::data {
using dynamics::DynamicsData;
}  // namespace velorin_core::data
