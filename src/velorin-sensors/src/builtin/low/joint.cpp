/*
 * Copies one position or velocity per joint sensor from the simulation's DOF state into the
 * sensor's output value.
 */
#include "velorin_sensors/builtin/low/joint.hpp"

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_sensors::builtin::low::joint {

void JointSensorBatch::compute_sensor_values(velorin_sensors::low::model::SensorComputeContext& context) const {
    if (batch.sensors.empty()) return;
    const auto& scene = context.model.modules().query_ref<velorin_core::model::LowPhyScene>();
    const auto* dofs = context.data.try_get<velorin_core::data::DofKinematics>();
    // Missing DOF state is fatal just for a batch that has sensors, since an empty one has
    // returned by now.
    if (dofs == nullptr) velor_utils::fatal(kDofKinematicsRequired);
    for (size_t i = 0; i < batch.sensors.size(); ++i) {
        const JointSensor& s = batch.sensors[i];
        const auto& joint = scene.joints.joints.at(s.joint);
        // Positions and velocities have separate indices on the joint, so the two must not be
        // interchanged.
        context.values[batch.range(i).first] = s.quantity == JointQuantity::Position
                                                   ? dofs->pos.at(joint.dof_pos_index)
                                                   : dofs->vel.at(joint.dof_vel_index);
    }
}

}  // namespace velorin_sensors::builtin::low::joint
