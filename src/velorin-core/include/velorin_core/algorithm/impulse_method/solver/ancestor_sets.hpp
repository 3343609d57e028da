#pragma once
// The ancestors of each dof of a mass block as a bit set, for blocks of up to 32 dofs whose
// parents come before their children: a walk over a dof's ancestors then takes each from the
// set, with no load of the next parent between steps.

#include <array>
#include <bit>
#include <cstdint>

#include "algebra_sparse/factorize/elimination_tree.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

inline constexpr uint64_t kAncestorSetDofs = 32;

// Bit c of entry i: c is an ancestor of dof i.
using AncestorSets = std::array<uint32_t, kAncestorSetDofs>;

// Whether k dofs take ancestor sets (at most kAncestorSetDofs, each parent before its child),
// and then their ancestor sets, in one pass.
inline bool take_ancestor_sets(const uint64_t* parents, uint64_t k, AncestorSets& ancestors) {
    if (k > kAncestorSetDofs) return false;
    for (uint64_t i = 0; i < k; ++i) {
        const uint64_t p = parents[i];
        if (p == algebra_sparse::factorize::kNoParent) {
            ancestors[i] = 0u;
        } else if (p < i) {
            ancestors[i] = ancestors[p] | (1u << p);
        } else {
            return false;
        }
    }
    return true;
}

// Whether k dofs take ancestor sets (as above), and then in one pass their descendants: bit i
// of entry a, a is an ancestor of dof i. Children come after their parents, so a dof's set is
// whole when its parent takes it.
inline bool take_descendant_sets(const uint64_t* parents, uint64_t k, AncestorSets& descendants) {
    if (k > kAncestorSetDofs) return false;
    descendants = {};
    for (uint64_t i = k; i-- > 0;) {
        const uint64_t p = parents[i];
        if (p == algebra_sparse::factorize::kNoParent) continue;
        if (p >= i) return false;
        descendants[p] |= descendants[i] | (1u << i);
    }
    return true;
}

// The dofs below `end` as a set.
inline uint32_t dofs_below(uint64_t end) { return end >= kAncestorSetDofs ? ~0u : (1u << end) - 1u; }

// Calls f(a) for each dof a in the set from the highest index down: for a set of ancestors, the
// order of a walk along the parents (each ancestor's index is below the one before).
template <class F>
[[gnu::always_inline]] inline void for_each_dof_down(uint32_t set, F f) {
    while (set != 0) {
        const auto a = static_cast<uint64_t>(31 - std::countl_zero(set));
        f(a);
        set &= ~(1u << a);
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver
