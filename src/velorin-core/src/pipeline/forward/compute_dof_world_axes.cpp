#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"

#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"

namespace velorin_core::pipeline::forward {

void ComputeDofWorldAxes::run(const RunContext& context) {
    if (!context.data.contains<DofWorldAxes>()) context.data.insert(DofWorldAxes{});
    const model::LowPhyScene& scene = context.model.modules().query_ref<model::LowPhyScene>();
    auto [global_transforms, axes] = context.data.query<const data::GlobalTransforms&, DofWorldAxes&>();
    algorithm::forward_kinematics::compute_world_dof_axes(scene, global_transforms, axes.axes);
}

}  // namespace velorin_core::pipeline::forward
