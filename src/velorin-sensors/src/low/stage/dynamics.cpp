/*
 * Runs the sensor batches of the dynamics stage and, when one of them asks for link accelerations,
 * first computes these by inverse dynamics. The accelerations live in a pooled buffer that is lent
 * to the batches as a span for the duration of the call.
 */
#include "velorin_sensors/low/stage/dynamics.hpp"

#include "run_batches.hpp"
#include "velorin_core/algorithm/rne.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_sensors::low::stage::dynamics {

void UpdateDynamicsSensorStage::run_with_mems(const velorin_core::pipeline::RunContext& context,
                                              velor_utils::mem::ObjectPools& pools) {
    const auto& sensors = context.model.get<model::SensorModel>();
    // Without the flag the inverse dynamics pass is skipped, and batches get nullopt rather than
    // an empty span.
    if ((sensors.compute_flags & model::compute_flags::kLinkAccelerations) == 0) {
        run_batches(context, pools, sensors, model::sensor_stage::kDynamics, std::nullopt);
        return;
    }
    // Taken outside the inner block because the batches read it afterwards; the two force buffers
    // are mere by-products and end with the block.
    auto accelerations = pools.take<std::vector<model::MotionVector>>();
    {
        auto joint_forces = pools.take<std::vector<float>>();
        auto link_forces = pools.take<std::vector<korvane_math::spatial::ForceVector>>();
        const korvane_math::Vec3 gravity = velorin_core::model::options::effective_gravity(
            context.model.get<velorin_core::model::Options>(), context.data);
        const auto& dofs = context.data.get<velorin_core::data::DofKinematics>();
        // The solved accelerations of this step, so that a body at rest reads −g and a falling one nothing.
        const velorin_core::algorithm::rne::InverseDynamicsInput input{
            std::span<const float>(dofs.acc), context.data.get<velorin_core::data::LinkKinematics>(),
            context.data.get<velorin_core::data::DynamicsData>().external_forces,
            model::MotionVector{korvane_math::Vec3::zero(), -gravity}};
        velorin_core::algorithm::rne::InverseDynamicsOutput output{*joint_forces, *accelerations, *link_forces};
        const auto& scene = context.model.modules().query_ref<velorin_core::model::LowPhyScene>();
        velorin_core::algorithm::rne::inverse_dynamics(
            scene, velorin_core::model::overridable<velorin_core::model::LinkInertias>(context.model, context.data),
            input, output);
    }
    run_batches(context, pools, sensors, model::sensor_stage::kDynamics,
                std::span<const model::MotionVector>(*accelerations));
}

}  // namespace velorin_sensors::low::stage::dynamics
