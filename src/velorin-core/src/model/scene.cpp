/*
 * Collects the chain of links from a given link up to the world, link 0, and reports broken
 * indices or missing parents as fatal.
 */
#include "velorin_core/model/scene.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/model/checked.hpp"

namespace velorin_core::model::scene {

void LowPhyScene::no_parent() { velor_utils::fatal(kNonRootLinkWithoutParent); }

void LinkTraversalPath::rebuild_from(const LowPhyScene& scene, uint64_t link, bool include_world) {
    links.clear();
    uint64_t current = link;
    // With 3 under 1 under the world, the path is 3, 1, plus 0 if the world is wanted.
    while (current != 0) {
        links.push_back(current);
        current = scene.parent_of(current);
    }
    if (include_world) links.push_back(0);
}

}  // namespace velorin_core::model::scene

namespace velorin_core::model {

void index_out_of_bounds(size_t length, size_t index) {
    velor_utils::fatal(fmt::format(kIndexOutOfBounds, length, index));
}

}  // namespace velorin_core::model
