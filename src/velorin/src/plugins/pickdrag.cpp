/*
 * Casts a ray into a world, records the link it hit and the grabbed point in that link's frame,
 * and turns the record into constraint rows that pull the point toward a target. PickDrager::pick
 * writes the record into the instance state, and BuildPickDragConstraint reads it back whenever
 * constraints are built, pushing rows while the state is Dragging. The record is all the two
 * share, so a pick pulls on nothing unless PickDragPlugin has added the builder to the model.
 */
#include "velorin/plugins/pickdrag.hpp"

#include <cmath>
#include <limits>

#include "velor_log/log.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_equality/force_params.hpp"

namespace velorin::plugins::pickdrag {

namespace {

namespace buffer = velorin_core::pipeline::constraints::buffer;
using velorin_core::data::GlobalTransforms;
using velorin_core::data::LinkKinematics;
using velorin_core::model::LowPhyScene;

// Kept out of line, so that a step without a drag returns without setting up its frame.
[[gnu::noinline]] void push_drag_rows(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context,
                                      const PickDrager* drag) {
    const auto& scene = context.model.get<LowPhyScene>();
    const auto& axes = context.data.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
    const auto& transforms = context.data.get<GlobalTransforms>();
    const auto& kinematics = context.data.get<LinkKinematics>();

    const Vec3 p = transforms.transforms.at(drag->link).transform_point(drag->anchor);
    const Vec3 error = p - drag->target;
    const auto velocity = LinkKinematics::get_link_velocity_base(kinematics.velocities, drag->link, transforms);
    // velocity.linear is the link's velocity taken at the world origin, so the spin term carries
    // it over to p. With linear zero, angular (0, 0, 2) and p (1, 0, 0), w is (0, 2, 0).
    const Vec3 w = velocity.linear + korvane_math::cross(velocity.angular, p);

    // At most one entry per dof of the path; thread-local so that dragging
    // allocates only while the path grows.
    thread_local std::vector<buffer::DofCoefficient> entries;
    for (size_t axis = 0; axis < 3; ++axis) {
        const Vec3 n = Vec3::unit(axis);
        const Vec3 moment_arm = korvane_math::cross(p, n);
        entries.clear();
        for (auto link = drag->path.links.rbegin(); link != drag->path.links.rend(); ++link) {
            const auto& joint = scene.joints[scene.links[*link].joint];
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                const float* axis6 = &axes[6 * d];
                // Speed of p along n per unit speed of dof d. The six floats hold the angular part
                // first, then the linear one, and n·(a×p) is rewritten as a·(p×n) so that the arm
                // serves every dof. For a hinge about z through the origin and p at (1, 0, 0), j
                // is 1 for the y axis and 0 for x and z.
                const float j = moment_arm[0] * axis6[0] + moment_arm[1] * axis6[1] + moment_arm[2] * axis6[2] +
                                n[0] * axis6[3] + n[1] * axis6[4] + n[2] * axis6[5];
                if (std::abs(j) > kEntryThreshold) entries.push_back({d, j});
            }
        }
        // No dof of the path moves p noticeably along this axis, so a row would have nothing to
        // act on.
        if (entries.empty()) continue;
        // The target counts as standing still within a step, so the error changes at the rate w.
        const auto params = velorin_equality::get_force_params(drag->force_model, error[axis], w[axis], context.dt);
        context.equality.push2(buffer::DofEntries{entries}, params, 0.0f);
    }
}

}  // namespace

velorin_core::model::ForceDesc PickDrager::default_force_model() {
    velorin_core::model::ForceDesc force;
    force.force_type = static_cast<int32_t>(velorin_core::model::ForceType::AccelerationSpring);
    force.coeff[0] = 1000.0f;
    force.coeff[1] = 100.0f;
    return force;
}

std::optional<Vec3> PickDrager::pick(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                                     const velorin_raycast::RaycastInfo& ray) {
    auto candidates = velor_utils::mem::mem_pool().take<velorin_raycast::RaycastCandidates>();
    const auto rays = velorin_raycast::RaycastContext::of_world(model, data, *candidates);
    if (!rays) {
        velor_log::warn(kLogTarget, kPickFailed, rays.error().text());
        return std::nullopt;
    }
    const auto hit = rays->cast_closest(ray);
    if (!hit) return std::nullopt;
    PickDrager* drag = data.try_get_mut<PickDrager>();
    if (drag == nullptr) drag = &data.insert(PickDrager{});

    const Vec3 point = ray.origin + ray.direction * hit->distance;
    const auto& scene = model.get<LowPhyScene>();
    const auto& owner = scene.colliders.at(hit->collider).owner;
    if (!owner.is_link() || owner.index == 0) return std::nullopt;

    const auto& frame = data.get<GlobalTransforms>().transforms.at(owner.index);
    // The target starts on the grabbed point, so the error is zero until the link or the target
    // moves.
    drag->target = point;
    drag->state = State::Dragging;
    drag->link = owner.index;
    // Inverse of the transform_point call in push_drag_rows. For a frame at (1, 0, 0) turned 90
    // degrees about z, the point (1, 2, 0) gives the anchor (2, 0, 0).
    drag->anchor = korvane_math::transpose_mul(frame.rotation, point - frame.position);
    // push_drag_rows takes its dofs from this stored path, so whoever changes the link must
    // rebuild the path too.
    drag->path.rebuild_from(scene, owner.index, false);
    return point;
}

void BuildPickDragConstraint::build_constraints(
    velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const {
    const auto* drag = context.data.try_get<PickDrager>();
    if (drag == nullptr || drag->state != PickDrager::State::Dragging) return;
    push_drag_rows(context, drag);
}

velor_utils::Result<void, velorin_hl::compile::CompileError> PickDragPlugin::build(
    velorin_hl::compile::BuildContext& context) const {
    context.model.get_mut<velorin_core::pipeline::constraints::ConstraintPluginSet>().add(BuildPickDragConstraint());
    return {};
}

}  // namespace velorin::plugins::pickdrag
