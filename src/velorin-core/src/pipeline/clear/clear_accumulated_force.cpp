#include "velorin_core/pipeline/clear/clear_accumulated_force.hpp"

#include <algorithm>

#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/instance_state.hpp"

namespace velorin_core::pipeline::clear {

void ClearAccumulatedForce::run(const RunContext& context) {
    auto& dynamics = context.data.query<data::DynamicsData&>();
    if (dynamics.has_external_force) {
        std::fill(dynamics.external_forces.begin(), dynamics.external_forces.end(),
                  data::dynamics::ForceVector::zero());
        dynamics.has_external_force = false;
    }
    std::fill(dynamics.dof_forces.begin(), dynamics.dof_forces.end(), 0.0f);
    std::fill(dynamics.dof_accelerations.begin(), dynamics.dof_accelerations.end(), 0.0f);
}

}  // namespace velorin_core::pipeline::clear
