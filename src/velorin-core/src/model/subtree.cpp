/*
 * Computes the mass of every link's subtree in one backward pass over the links.
 */
#include "velorin_core/model/subtree.hpp"

#include "velor_utils/fatal.hpp"
#include "velorin_core/model/checked.hpp"

namespace velorin_core::model::subtree {

SubtreeModel::SubtreeModel(const scene::LowPhyScene& scene, const link::LinkInertias& link_inertias)
    : masses(scene.links.size(), 0.0f) {
    // Children have higher indices than their parents, so a link's sum is complete before it is
    // passed up. Link 0 gets only its descendants' mass.
    for (size_t link = scene.links.size(); link-- > 1;) {
        masses[link] += checked(link_inertias.values, link).mass;
        const std::optional<uint64_t>& parent = scene.links[link].parent;
        if (!parent) velor_utils::fatal(kParentMustExist);
        masses[*parent] += masses[link];
    }
}

}  // namespace velorin_core::model::subtree
