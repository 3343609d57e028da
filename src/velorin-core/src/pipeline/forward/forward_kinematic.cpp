#include "velorin_core/pipeline/forward/forward_kinematic.hpp"

#include "velorin_core/algorithm/articulated_body.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/resolve_world_forces.hpp"

namespace velorin_core::pipeline::forward {

void ForwardKinematic::run(const RunContext& context) {
    const model::LowPhyScene& scene = context.model.modules().query_ref<model::LowPhyScene>();
    // The dof world axes come out of the same loop; the stages after this one read them.
    DofWorldAxes* written = context.data.try_get_mut<DofWorldAxes>();
    DofWorldAxes& axes = written != nullptr ? *written : context.data.insert(DofWorldAxes{});
    auto [link_kinematics, global_transforms, dof_kinematics] =
        context.data.query<data::LinkKinematics&, data::GlobalTransforms&, const data::DofKinematics&>();
    axes.axes.resize(6 * scene.num_dof_vel);
    // The links' local poses and joint velocities only for a stage that reads them: in a batch
    // of worlds from memory they are some 27 of the 180 lines a humanoid's step writes.
    const bool local_terms = scene.local_link_terms_read || algorithm::articulated_body::has_tree_articulations(scene);
    algorithm::forward_kinematics::forward_kinematics(scene, link_kinematics, global_transforms, dof_kinematics,
                                                      axes.axes, local_terms);
    // Forces given in world axes since the last pass take these poses, not the older ones stored then.
    if (auto* dynamics = context.data.try_get_mut<data::DynamicsData>(); dynamics != nullptr) {
        resolve_world_forces(*dynamics, global_transforms);
    }
}

}  // namespace velorin_core::pipeline::forward
