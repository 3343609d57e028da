#include "velorin_core/pipeline/forward/forward_kinematic.hpp"

#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::pipeline::forward {

void ForwardKinematic::run(const RunContext& context) {
    const model::LowPhyScene& scene = context.model.modules().query_ref<model::LowPhyScene>();
    auto [link_kinematics, global_transforms, dof_kinematics] =
        context.data.query<data::LinkKinematics&, data::GlobalTransforms&, const data::DofKinematics&>();
    algorithm::forward_kinematics::forward_kinematics(scene, link_kinematics, global_transforms, dof_kinematics);
}

}  // namespace velorin_core::pipeline::forward
