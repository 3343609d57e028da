#pragma once
// Elimination tree of one mass-matrix block: one parent per dof in the block's
// local numbering, parent[i] < i, kNoParent for a root. A dof couples in H (and
// in its L^T L factor) only with the dofs on its ancestor chain.

#include <cstdint>
#include <span>

#include "algebra_sparse/dense.hpp"

namespace algebra_sparse::factorize {

inline constexpr uint64_t kNoParent = ~uint64_t{0};
// Below this many dofs a path is walked parent by parent like any tree: the
// dense column loops cost more than they save on so short columns.
inline constexpr uint64_t kDensePathMinimum = 16;

inline constexpr const char* kSourceRows = "Source matrix must have {} rows";
inline constexpr const char* kSourceColumns = "Source matrix must have {} columns";
inline constexpr const char* kDestinationRows = "Destination matrix must have {} rows";
inline constexpr const char* kDestinationColumns = "Destination matrix must have {} columns";
inline constexpr const char* kParentNotBeforeChild = "elimination tree parent {} of dof {} must precede it";

struct EliminationTreeView {
    std::span<const uint64_t> parents;

    uint64_t size() const { return parents.size(); }

    // Copies the diagonal and every (dof, ancestor) element from source to
    // destination, both n × n; zeroes the destination first unless skip_zeroing.
    void copy_matrix(const DenseMatrixView& source, DenseMatrixViewMut destination, bool skip_zeroing) const;

    // Stops unless every parent precedes its child (so every chain ends at a root).
    void assert_valid() const;

    // Whether the tree is one path, parent[i] = i − 1, of at least
    // kDensePathMinimum dofs: every entry of the lower triangle is on some
    // ancestor chain and the block is dense.
    bool is_dense_path() const {
        if (parents.size() < kDensePathMinimum) return false;
        for (uint64_t i = 0; i < parents.size(); ++i) {
            if (parents[i] != (i == 0 ? kNoParent : i - 1)) return false;
        }
        return true;
    }
};

// Makes `ancestor` an ancestor of `node` (ancestor < node), splicing it into
// node's chain so that the invariant parent[i] < i survives.
void link(std::span<uint64_t> parents, uint64_t ancestor, uint64_t node);

// Puts all ascending block-local indices of one sparse row on one ancestor
// chain, linking each index under the one before it.
void link_indices(std::span<uint64_t> parents, std::span<const uint64_t> indices);

}  // namespace algebra_sparse::factorize

namespace algebra_sparse {
using factorize::EliminationTreeView;
}  // namespace algebra_sparse
