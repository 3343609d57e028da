/*
 * Turns the pair count into a mask of occupied lanes; counts beyond 32 bits are fatal.
 */
#include "phys_collision/narrow_phase/pair_wide_test.hpp"

#include <limits>

namespace phys_collision {

Mask4 PairWideTestContext::filled_lanes() const {
    if (pair_count > std::numeric_limits<uint32_t>::max()) velor_utils::fatal(kPairCountOutOfRange);
    return korvane_math::lanes_below(static_cast<uint32_t>(pair_count));
}

}  // namespace phys_collision
