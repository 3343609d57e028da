#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"
#include "velorin_core/model/checked.hpp"

#include <span>

namespace velorin_core::pipeline::implicit_damping_force {

algebra_sparse::CsVecView ImplicitDampingForces::row(uint64_t term) const {
    const uint64_t begin = model::checked(row_offsets, term);
    const uint64_t end = model::checked(row_offsets, term + 1);
    return {std::span<const uint64_t>(col_indices).subspan(begin, end - begin),
            std::span<const float>(values).subspan(begin, end - begin)};
}

void ImplicitDampingForces::reset(uint64_t columns) {
    n_cols = columns;
    // Most steps add no term: then everything is still as the last reset left it.
    if (coefficients.empty() && col_indices.empty() && values.empty() && row_offsets.size() == 1 &&
        row_offsets[0] == 0) {
        return;
    }
    coefficients.clear();
    col_indices.clear();
    row_offsets.assign(1, 0);
    values.clear();
}

void MassGroupToDampingForces::reset(uint64_t num_groups) {
    // Lists change only through add(): with no node added since the last reset, they are empty.
    if (nodes.empty() && groups.size() == num_groups) return;
    nodes.clear();
    groups.assign(num_groups, List{});
}

}  // namespace velorin_core::pipeline::implicit_damping_force
