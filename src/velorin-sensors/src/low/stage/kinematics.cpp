/*
 * Computes the sensor frame transforms and velocities that the batches' combined flags ask for,
 * then runs the batches of the kinematics stage. The results stay in the pipeline workspace, where
 * later stages read them too.
 */
#include "velorin_sensors/low/stage/kinematics.hpp"

#include "run_batches.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_sensors/low/frame.hpp"

namespace velorin_sensors::low::stage::kinematics {

void UpdateKinematicsSensorStage::run_with_mems(const velorin_core::pipeline::RunContext& context,
                                                velor_utils::mem::ObjectPools& pools) {
    namespace flags = model::compute_flags;
    const auto& sensors = context.model.get<model::SensorModel>();
    auto& frames = context.pipeline.ensure<data::SensorFrameKinematics>();
    const uint8_t wanted = sensors.compute_flags;
    const size_t n = sensors.frames.size();
    // Global velocities are built from transforms and local velocities, so their flag alone
    // triggers all three computations.
    if ((wanted & (flags::kFrameTransforms | flags::kFrameGlobalVels)) != 0) {
        // The frame functions require outputs of exactly the frame count. Without the flag the
        // buffer is left as it was, so a reader must have requested it.
        frames.transforms.resize(n, model::PluckerTransform::identity());
        frame::compute_frame_transforms(
            sensors.frames, context.data.get<velorin_core::data::GlobalTransforms>().transforms, frames.transforms);
    }
    if ((wanted & (flags::kFrameLocalVels | flags::kFrameGlobalVels)) != 0) {
        frames.local_vels.resize(n, model::MotionVector::zero());
        frame::compute_frame_local_vels(
            sensors.frames, context.data.get<velorin_core::data::LinkKinematics>().velocities, frames.local_vels);
    }
    if ((wanted & flags::kFrameGlobalVels) != 0) {
        frames.global_vels.resize(n, model::MotionVector::zero());
        frame::compute_frame_global_vels(frames.local_vels, frames.transforms, frames.global_vels);
    }
    // Comes last because these batches may read the frame data filled above.
    run_batches(context, pools, sensors, model::sensor_stage::kKinematics, std::nullopt);
}

}  // namespace velorin_sensors::low::stage::kinematics
