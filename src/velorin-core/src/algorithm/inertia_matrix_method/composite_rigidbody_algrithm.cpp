#include "velorin_core/algorithm/inertia_matrix_method/composite_rigidbody_algrithm.hpp"

#include <vector>

#include <fmt/format.h>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::inertia_matrix_method {

namespace {

using korvane_math::Vec3;
using korvane_math::spatial::ArticulatedBodyInertia;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;

void check_index(uint64_t index, uint64_t bound) {
    if (index > bound) velor_utils::fatal(fmt::format(fmt::runtime(kIndexOutOfRange), index, bound));
}

MotionVector column_of(const float* s) { return {Vec3{{s[0], s[1], s[2]}}, Vec3{{s[3], s[4], s[5]}}}; }

}  // namespace

void compute_generalized_inertia_matrix(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                                        const GeneralizedInertiaInput& input, velor_utils::mem::ObjectPools& pools) {
    using korvane_math::spatial::PluckerTransform;
    const size_t n_links = scene.links.size();
    if (link_inertias.values.size() < n_links) check_index(n_links, link_inertias.values.size());
    if (input.local_transforms.size() < n_links) check_index(n_links, input.local_transforms.size());

    velor_utils::mem::Guard<std::vector<ArticulatedBodyInertia>> composite_guard =
        pools.take<std::vector<ArticulatedBodyInertia>>();
    std::vector<ArticulatedBodyInertia>& composite = *composite_guard;
    composite.resize(n_links);
    for (size_t l = 0; l < n_links; ++l) composite[l].assign_rigid(link_inertias.values[l]);

    // The coupling of a dof with an ancestor dof, Sⱼᵀ·Xᵀ…Xᵀ·F, is a change of
    // frame of the force F; it is evaluated in the frame of the articulation's
    // parent (the world) instead of one transform per level: each link's pose
    // there and each dof's axis there are formed once, and every ancestor entry
    // is one independent 6-vector product.
    velor_utils::mem::Guard<std::vector<PluckerTransform>> poses_guard = pools.take<std::vector<PluckerTransform>>();
    velor_utils::mem::Guard<std::vector<MotionVector>> axes_guard = pools.take<std::vector<MotionVector>>();
    std::vector<PluckerTransform>& poses = *poses_guard;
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

        poses.resize(end - start);
        world_axes.resize(n);
        for (uint64_t i = start; i < end; ++i) {
            const uint64_t parent = scene.parent_of(i);
            if (parent != 0 && parent < start) check_index(start, parent);
            const PluckerTransform& local = input.local_transforms[i];
            PluckerTransform& pose = poses[i - start];
            pose = parent == 0 ? local : PluckerTransform::mul_transform(local, poses[parent - start]);
            const model::Joint& joint = scene.joints[scene.links[i].joint];
            check_index(joint.dof_vel_index + joint.dof_count(), d0 + n);
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                world_axes[d - d0] = pose.apply_motion_inverse(column_of(axes + 6 * d));
            }
        }

        for (uint64_t i = end; i-- > start;) {
            const uint64_t parent = scene.parent_of(i);
            if (parent != 0) composite[parent] += input.local_transforms[i].transform_articulated_to_parent(composite[i]);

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
            for (uint64_t b = 0; b < k; ++b) f[b] = poses[i - start].apply_force_transpose(f[b]);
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
