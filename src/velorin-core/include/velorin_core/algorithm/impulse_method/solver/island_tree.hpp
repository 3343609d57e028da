#pragma once
// The kinematic tree behind the islands of one step, for the O(n) free-motion path.

#include <cstdint>
#include <span>
#include <vector>

#include "velorin_core/algorithm/articulated_body.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

// Islands without rows of at least this many dofs solve their free motion by the
// articulated-body recursion (which says why there).
using articulated_body::kTreeFreeMotionMinDofs;

// One island's articulations, one per mass block in block order; empty when a block
// holds several articulations (coupled by damping), which the recursion cannot split.
struct IslandTree {
    const articulated_body::TreeInput* input = nullptr;
    std::span<const uint64_t> articulations;
};

// The trees of every island of a world's step.
struct IslandTrees {
    articulated_body::TreeInput input;
    std::vector<uint64_t> articulations;  // island by island
    std::vector<uint64_t> island_starts;  // per island and one past the last: its first entry

    IslandTree of_island(uint64_t island) const {
        return {&input, std::span<const uint64_t>(articulations)
                            .subspan(island_starts[island], island_starts[island + 1] - island_starts[island])};
    }
};

}  // namespace velorin_core::algorithm::impulse_method::solver
