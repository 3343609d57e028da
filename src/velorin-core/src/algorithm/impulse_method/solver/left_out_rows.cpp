/*
 * Gives a solver unilateral rows in which those left out hold zero bounds and an empty friction
 * link, so row numbering stays unchanged. The constructor starts with views of the caller's
 * arrays, tests the rows in order, and switches the views to pooled copies only if a row is left
 * out.
 */
#include "velorin_core/algorithm/impulse_method/solver/left_out_rows.hpp"

#include <algorithm>

namespace velorin_core::algorithm::impulse_method::solver {

namespace {

// Only an island with more friction rows than one full contact can hold an extra one.
bool may_hold_extra_tangents(std::span<const constraint::FrictionLink> friction) {
    uint64_t friction_rows = 0;
    for (const constraint::FrictionLink& link : friction) friction_rows += link.present != 0 ? 1 : 0;
    return friction_rows > constraint::kMaxContactTangents;
}

}  // namespace

ScreenedUnilateralRows::ScreenedUnilateralRows(const constraint::UnilateralConstraintsView& rows,
                                               velor_utils::mem::ObjectPools& pools)
    : lower(rows.lambda_lower_bound), upper(rows.lambda_upper_bound), friction(rows.friction) {
    const uint64_t m = rows.nrows();
    // The per-row tangent counts are taken from the pools only when the friction rows could
    // overfill a contact; otherwise the test gets an empty span.
    std::optional<velor_utils::mem::Guard<std::vector<uint8_t>>> counts;
    if (may_hold_extra_tangents(rows.friction)) counts.emplace(pools.take_sized<uint8_t>(m));
    const std::span<uint8_t> tangent_counts = counts ? std::span<uint8_t>(**counts) : std::span<uint8_t>();
    for (uint64_t i = 0; i < m; ++i) {
        if (!row_left_out(rows.lambda_lower_bound, rows.lambda_upper_bound, rows.friction, tangent_counts, i)) continue;
        // The first left-out row triggers full copies, so the caller's arrays are never written
        // and later tests still read the original bounds and links.
        if (!lower_copy_) {
            lower_copy_.emplace(pools.take_sized<float>(m));
            upper_copy_.emplace(pools.take_sized<float>(m));
            friction_copy_.emplace(pools.take<std::vector<constraint::FrictionLink>>());
            std::copy(lower.begin(), lower.end(), (*lower_copy_)->begin());
            std::copy(upper.begin(), upper.end(), (*upper_copy_)->begin());
            (*friction_copy_)->assign(friction.begin(), friction.end());
        }
        (**lower_copy_)[i] = 0.0f;
        (**upper_copy_)[i] = 0.0f;
        (**friction_copy_)[i] = constraint::FrictionLink{};
        ++left_out;
    }
    // From here the views point into vectors held by this object, so they must not be used after
    // it is gone.
    if (lower_copy_) {
        lower = **lower_copy_;
        upper = **upper_copy_;
        friction = **friction_copy_;
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver
