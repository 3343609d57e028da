/*
 * Builds an index pair with the smaller first, so (5, 2) and (2, 5) give the same pair; equal
 * indices are fatal.
 */
#include "velorin_core/utils/ordered_pair.hpp"

#include "velor_utils/fatal.hpp"

namespace velorin_core::utils {

OrderedPair OrderedPair::of(size_t a, size_t b) {
    if (a == b) velor_utils::fatal(kSameIndices);
    return a < b ? OrderedPair{a, b} : OrderedPair{b, a};
}

}  // namespace velorin_core::utils
