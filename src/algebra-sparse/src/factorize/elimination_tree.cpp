/*
 * Builds elimination trees from sparse rows and uses them to copy only the elements that can be
 * nonzero. link_indices feeds neighbouring indices to link, which merges two ancestor chains in
 * descending order; copy_matrix validates the finished tree before it walks the chains.
 */
#include "algebra_sparse/factorize/elimination_tree.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace algebra_sparse::factorize {

using velor_utils::fatal;

void EliminationTreeView::copy_matrix(const DenseMatrixView& source, DenseMatrixViewMut destination,
                                      bool skip_zeroing) const {
    const auto n = static_cast<Eigen::Index>(parents.size());
    if (source.rows() != n) fatal(fmt::format(kSourceRows, n));
    if (source.cols() != n) fatal(fmt::format(kSourceColumns, n));
    if (destination.rows() != n) fatal(fmt::format(kDestinationRows, n));
    if (destination.cols() != n) fatal(fmt::format(kDestinationColumns, n));
    assert_valid();
    // When zeroing is skipped, elements above the diagonal and off the chains keep what
    // destination held before.
    if (!skip_zeroing) destination.setZero();
    if (is_dense_path()) {
        // The whole lower triangle, column by column.
        for (Eigen::Index c = 0; c < n; ++c) destination.col(c).tail(n - c) = source.col(c).tail(n - c);
        return;
    }
    // With parents {kNoParent, 0, 0}, row 2 copies columns 2 and 0 but not 1, which is no ancestor
    // of 2.
    for (Eigen::Index j = 0; j < n; ++j) {
        destination(j, j) = source(j, j);
        for (uint64_t a = parents[j]; a != kNoParent; a = parents[a]) {
            const auto ancestor = static_cast<Eigen::Index>(a);
            destination(j, ancestor) = source(j, ancestor);
        }
    }
}

void EliminationTreeView::assert_valid() const {
    for (uint64_t i = 0; i < parents.size(); ++i) {
        if (parents[i] != kNoParent && parents[i] >= i) {
            fatal(fmt::format(kParentNotBeforeChild, parents[i], i));
        }
    }
}

void link(std::span<uint64_t> parents, uint64_t ancestor, uint64_t node) {
    if (ancestor == node || ancestor == kNoParent) return;
    if (node >= parents.size() || ancestor >= parents.size()) fatal(kMatrixIndexOutOfBounds);
    uint64_t p = ancestor;
    uint64_t v = node;
    while (true) {
        // Given ancestor < node, p < v holds on each pass and v strictly falls, so the loop ends.
        // For parents {kNoParent, kNoParent, 0}, link(1, 2) sets parents[2] = 1, then carries the
        // displaced 0 on and sets parents[1] = 0.
        const uint64_t q = parents[v];
        if (q == kNoParent) {
            parents[v] = p;
            return;
        }
        if (q == p) return;
        if (q > p) {
            v = q;
        } else {
            // q must stay an ancestor: hang p under q after splicing it above v.
            parents[v] = p;
            v = p;
            p = q;
        }
    }
}

void link_indices(std::span<uint64_t> parents, std::span<const uint64_t> indices) {
    // Neighbours suffice: for {1, 4, 6}, 4 gets ancestor 1 and 6 gets ancestor 4, so 6 reaches 1
    // as well.
    for (uint64_t k = 1; k < indices.size(); ++k) link(parents, indices[k - 1], indices[k]);
}

}  // namespace algebra_sparse::factorize
