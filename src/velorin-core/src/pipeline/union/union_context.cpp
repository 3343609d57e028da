/*
 * Joins the islands of two constrained links; link 0, the world, joins nothing, so articulations
 * that share only the world stay apart.
 */
#include "velorin_core/pipeline/union/union_context.hpp"

namespace velorin_core::pipeline::union_ {

void UnionContext::unite_two_link_constraint(uint64_t link_a, uint64_t link_b) {
    if (link_a == 0 || link_b == 0) return;
    dsu.unite_islands(articulation_of_link(link_a), articulation_of_link(link_b));
}

}  // namespace velorin_core::pipeline::union_
