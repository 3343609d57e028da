#pragma once
// Unilateral rows that no solve can honour, left out of every back end alike with impulse
// 0: a row without a friction link whose stored bounds are unusable (NaN, or lower above
// upper), with the friction rows that hang on it, and a friction row beyond the
// kMaxContactTangents of its normal row. The island's unilateral rows then report
// non-convergence.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

// Whether row i of the given per-row arrays is left out; `tangent_counts` (one zeroed entry
// per row) counts the friction rows met so far per normal row, so rows are visited in order.
// Inline: every island's set-up asks it of each row.
inline bool row_left_out(std::span<const float> lower, std::span<const float> upper,
                         std::span<const constraint::FrictionLink> friction, std::span<uint8_t> tangent_counts,
                         uint64_t i) {
    const constraint::FrictionLink& link = friction[i];
    if (link.present == 0) return !(lower[i] <= upper[i]);  // NaN, or lower above upper
    if (tangent_counts.empty()) return false;
    uint8_t& count = tangent_counts[link.normal_jacobi_index];
    if (count == constraint::kMaxContactTangents) return true;
    ++count;
    return false;
}

// Calls visit(i) for every left-out row, ascending; returns how many there were.
template <class Visit>
uint64_t for_each_left_out_row(std::span<const float> lower, std::span<const float> upper,
                               std::span<const constraint::FrictionLink> friction, std::span<uint8_t> tangent_counts,
                               Visit visit) {
    uint64_t count = 0;
    for (uint64_t i = 0; i < lower.size(); ++i) {
        if (!row_left_out(lower, upper, friction, tangent_counts, i)) continue;
        visit(i);
        ++count;
    }
    return count;
}

// The bounds and friction links a projected Gauss-Seidel solve works with: the stored ones
// when no row is left out, else pooled copies in which every left-out row has bounds [0, 0]
// and no friction link (its friction rows then have bounds ±0).
class ScreenedUnilateralRows {
public:
    ScreenedUnilateralRows(const constraint::UnilateralConstraintsView& rows, velor_utils::mem::ObjectPools& pools);

    std::span<const float> lower;
    std::span<const float> upper;
    std::span<const constraint::FrictionLink> friction;
    uint64_t left_out = 0;

private:
    std::optional<velor_utils::mem::Guard<std::vector<float>>> lower_copy_;
    std::optional<velor_utils::mem::Guard<std::vector<float>>> upper_copy_;
    std::optional<velor_utils::mem::Guard<std::vector<constraint::FrictionLink>>> friction_copy_;
};

}  // namespace velorin_core::algorithm::impulse_method::solver
