/*
 * Appends the velocity dof indices of the joints from a link up to an ancestor, so the output runs
 * from the link towards the root.
 */
#include "velorin_core/pipeline/union/chain_dofs.hpp"
#include "velorin_core/model/checked.hpp"

#include "velor_utils/fatal.hpp"

namespace velorin_core::pipeline::union_ {

void chain_dofs(const model::LowPhyScene& scene, uint64_t link, uint64_t ancestor, bool include_ancestor,
                std::vector<uint64_t>& out) {
    for (uint64_t current = link;; current = scene.parent_of(current)) {
        // Tested before the world check, so with ancestor 0 excluded the walk ends normally, while
        // with it included the walk is fatal.
        if (current == ancestor && !include_ancestor) return;
        if (current == 0) velor_utils::fatal(kChainReachedWorld);
        const model::Joint& joint = model::checked(scene.joints.joints, model::checked(scene.links, current).joint);
        for (uint64_t k = 0; k < joint.dof_count(); ++k) out.push_back(joint.dof_vel_index + k);
        if (current == ancestor) return;
    }
}

}  // namespace velorin_core::pipeline::union_
