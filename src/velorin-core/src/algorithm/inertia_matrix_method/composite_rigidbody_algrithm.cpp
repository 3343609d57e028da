#include "velorin_core/algorithm/inertia_matrix_method/composite_rigidbody_algrithm.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"

namespace velorin_core::algorithm::inertia_matrix_method {

namespace {

using korvane_math::Vec3;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;
using korvane_math::spatial::RigidBodyInertia;

void check_index(uint64_t index, uint64_t bound) {
    if (index > bound) velor_utils::fatal(fmt::format(kIndexOutOfRange, index, bound));
}

}  // namespace

void compute_generalized_inertia_matrix(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                                        const GeneralizedInertiaInput& input, velor_utils::mem::ObjectPools& pools) {
    using korvane_math::spatial::PluckerTransform;
    const size_t n_links = scene.links.size();
    if (link_inertias.values.size() < n_links) check_index(n_links, link_inertias.values.size());
    if (input.local_transforms.size() < n_links) check_index(n_links, input.local_transforms.size());

    // A composite of rigid bodies is a rigid body: ten floats instead of the 21 of a general inertia.
    velor_utils::mem::Guard<std::vector<RigidBodyInertia>> composite_guard =
        pools.take<std::vector<RigidBodyInertia>>();
    std::vector<RigidBodyInertia>& composite = *composite_guard;
    composite.assign(link_inertias.values.begin(), link_inertias.values.begin() + static_cast<std::ptrdiff_t>(n_links));
    const bool have_world_transforms = !input.world_transforms.empty();
    if (have_world_transforms && input.world_transforms.size() < n_links) {
        check_index(n_links, input.world_transforms.size());
    }

    // The coupling of a dof with an ancestor dof, Sⱼᵀ·Xᵀ…Xᵀ·F, is a change of
    // frame of the force F; it is evaluated in the frame of the articulation's
    // parent (the world) instead of one transform per level: each link's pose
    // there and each dof's axis there are formed once, and every ancestor entry
    // is one independent 6-vector product.
    std::optional<velor_utils::mem::Guard<std::vector<PluckerTransform>>> poses_guard;
    if (!have_world_transforms) poses_guard.emplace(pools.take<std::vector<PluckerTransform>>());
    velor_utils::mem::Guard<std::vector<MotionVector>> axes_guard = pools.take<std::vector<MotionVector>>();
    std::vector<MotionVector>& world_axes = *axes_guard;

    const float* axes = scene.subspace_axes.data();
    for (const model::Articulation& articulation : scene.articulations) {
        const uint64_t n = articulation.dof_count;
        const uint64_t d0 = articulation.dof_start;
        const uint64_t start = articulation.link_start;
        const uint64_t end = start + articulation.link_count;
        check_index(articulation.mass_matrix_offset + n * n, input.inertia_matrix.size());
        check_index(6 * (d0 + n), scene.subspace_axes.size());
        float* block = input.inertia_matrix.data() + articulation.mass_matrix_offset;
        check_index(n, articulation.dof_parents.size());
        const int64_t* dof_parents = articulation.dof_parents.data();

        // Forward kinematics forms the same products in the same order, so its
        // world poses serve as they are.
        const PluckerTransform* pose_of = input.world_transforms.data() + start;
        if (!have_world_transforms) {
            std::vector<PluckerTransform>& poses = **poses_guard;
            poses.resize(end - start);
            for (uint64_t i = start; i < end; ++i) {
                const uint64_t parent = scene.parent_of(i);
                if (parent != 0 && parent < start) check_index(start, parent);
                const PluckerTransform& local = input.local_transforms[i];
                poses[i - start] = parent == 0 ? local : PluckerTransform::mul_transform(local, poses[parent - start]);
            }
            pose_of = poses.data();
        }
        world_axes.resize(n);
        for (uint64_t i = start; i < end; ++i) {
            const uint64_t parent = scene.parent_of(i);
            if (parent != 0 && parent < start) check_index(start, parent);
            const PluckerTransform& pose = pose_of[i - start];
            const model::Joint& joint = scene.joints[scene.links[i].joint];
            check_index(joint.dof_vel_index + joint.dof_count(), d0 + n);
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                world_axes[d - d0] = forward_kinematics::world_axis(pose, joint.type, axes + 6 * d);
            }
        }

        for (uint64_t i = end; i-- > start;) {
            const uint64_t parent = scene.parent_of(i);
            if (parent != 0) composite[parent] += input.local_transforms[i].transform_rigid_to_parent(composite[i]);

            const model::Joint& joint = scene.joints[scene.links[i].joint];
            const uint64_t k = joint.dof_count();
            const uint64_t l = joint.dof_vel_index - d0;
            check_index(l + k, n);
            const float* s = axes + 6 * joint.dof_vel_index;

            ForceVector f[3];
            for (uint64_t b = 0; b < k; ++b) f[b] = inertia_times_axis(composite[i], joint.type, s + 6 * b);
            for (uint64_t a = 0; a < k; ++a) {
                for (uint64_t b = 0; b < k; ++b) block[(l + a) * n + l + b] = subspace_dot(s + 6 * a, f[b]);
            }
            if (parent == 0) continue;

            // The ancestor dofs are the chain of dof parents above the joint's first dof.
            for (uint64_t b = 0; b < k; ++b) f[b] = pose_of[i - start].apply_force_transpose(f[b]);
            for (int64_t j = dof_parents[l]; j >= 0; j = dof_parents[j]) {
                const MotionVector& axis = world_axes[static_cast<uint64_t>(j)];
                for (uint64_t b = 0; b < k; ++b) {
                    const float value = korvane_math::spatial::dot(axis, f[b]);
                    block[static_cast<uint64_t>(j) * n + l + b] = value;
                    block[(l + b) * n + static_cast<uint64_t>(j)] = value;
                }
            }
        }
    }
}

}  // namespace velorin_core::algorithm::inertia_matrix_method
