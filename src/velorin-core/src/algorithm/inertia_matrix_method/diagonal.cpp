/*
 * Computes chosen diagonal entries of the generalized inertia matrix without forming the matrix.
 * Requested dofs are grouped by articulation, and an articulation nobody asked about costs nothing
 * further. For the others, joint positions give each link's transform to its parent, link inertias
 * are summed from the leaves towards the root, and each entry is the dof's axis applied on both
 * sides of its link's composite inertia. The two pooled vectors are refilled per articulation and
 * indexed relative to its first link.
 */
#include "velorin_core/algorithm/inertia_matrix_method/diagonal.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/inertia_matrix_method/composite_rigidbody_algrithm.hpp"
#include "velorin_core/model/joint_kinematics.hpp"

namespace velorin_core::algorithm::inertia_matrix_method {

namespace {

using korvane_math::Vec3;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;
using korvane_math::spatial::PluckerTransform;
using korvane_math::spatial::RigidBodyInertia;

// The bound itself is refused, so a caller checking an end position, which may equal the size,
// passes the size plus one.
void check_below(uint64_t index, uint64_t bound) {
    if (index >= bound) velor_utils::fatal(fmt::format(kIndexOutOfRange, index, bound));
}

}  // namespace

void compute_generalized_inertia_diagonal(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                                          const DiagonalRequest& request, velor_utils::mem::ObjectPools& pools) {
    if (request.dofs.size() != request.diagonal.size()) velor_utils::fatal(kDiagonalLengthMismatch);
    for (float& entry : request.diagonal) entry = 0.0f;
    if (request.dofs.empty()) return;

    // (dof, output index) pairs per articulation.
    std::vector<std::vector<std::pair<uint64_t, size_t>>> requests(scene.articulations.size());
    // Each pair remembers its place in the request, so results come back in request order although
    // the work goes by articulation. If dofs {7, 2} belong to articulations 1 and 0, the lists
    // hold (7, 0) and (2, 1). A dof asked for twice gets two pairs and both outputs are filled.
    for (size_t i = 0; i < request.dofs.size(); ++i) {
        const uint64_t dof = request.dofs[i];
        check_below(dof, scene.dof_to_link.size());
        const uint64_t link = scene.dof_to_link[dof];
        check_below(link, scene.articulations.link_to_articulation.size());
        const uint64_t articulation = scene.articulations.link_to_articulation[link];
        check_below(articulation, requests.size());
        requests[articulation].emplace_back(dof, i);
    }

    velor_utils::mem::Guard<std::vector<PluckerTransform>> transforms_guard =
        pools.take<std::vector<PluckerTransform>>();
    velor_utils::mem::Guard<std::vector<RigidBodyInertia>> composite_guard =
        pools.take<std::vector<RigidBodyInertia>>();
    std::vector<PluckerTransform>& transforms = *transforms_guard;
    std::vector<RigidBodyInertia>& composite = *composite_guard;

    for (size_t a = 0; a < scene.articulations.size(); ++a) {
        if (requests[a].empty()) continue;
        const model::Articulation& articulation = scene.articulations[a];
        const uint64_t start = articulation.link_start;
        const uint64_t count = articulation.link_count;

        transforms.clear();
        composite.clear();
        for (uint64_t link = start; link < start + count; ++link) {
            const model::Link& l = scene.links[link];
            const model::Joint& joint = scene.joints[l.joint];
            // A joint starting at 4 with 3 coordinates needs 7 positions: a size of 7 passes,
            // while a size of 6 ends in check_below(7, 7), which is fatal.
            if (joint.dof_pos_index + joint.coordinate_count() > request.dof_pos.size()) {
                check_below(joint.dof_pos_index + joint.coordinate_count(), request.dof_pos.size() + 1);
            }
            const PluckerTransform motion =
                model::joint::kinematics::joint_transform(joint, request.dof_pos.data() + joint.dof_pos_index);
            transforms.push_back(model::joint::kinematics::link_local_transform(l.local_transform, motion));
            check_below(link, link_inertias.values.size());
            composite.push_back(link_inertias.values[link]);
        }

        // Going from the last link down relies on children having higher indices than their
        // parents: a composite must have received all its children before it is passed on.
        for (uint64_t u = count; u-- > 0;) {
            const uint64_t parent = scene.parent_of(start + u);
            // Parent 0 is the world, which has no entry in composite.
            if (parent == 0) continue;
            // The lower bound is tested before the subtraction, which would wrap around for a
            // parent below start.
            if (parent < start || parent - start >= count) {
                velor_utils::fatal(fmt::format(kIndexOutOfRange, parent, start + count));
            }
            composite[parent - start] += transforms[u].transform_rigid_to_parent(composite[u]);
        }

        // Only the link's own composite is needed, in its own frame, so no transform to the
        // ancestors takes part as it would for off-diagonal entries.
        for (const auto& [dof, output] : requests[a]) {
            const float* s = scene.subspace_axes.data() + 6 * dof;
            check_below(6 * dof + 5, scene.subspace_axes.size());
            const uint64_t link = scene.dof_to_link[dof];
            const ForceVector f =
                inertia_times_axis(composite[link - start], scene.joints[scene.links[link].joint].type, s);
            request.diagonal[output] = subspace_dot(s, f);
        }
    }
}

}  // namespace velorin_core::algorithm::inertia_matrix_method
