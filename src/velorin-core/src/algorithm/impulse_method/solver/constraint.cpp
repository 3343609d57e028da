/*
 * Checks the links from friction rows to their normal rows, computes the regularised diagonal of a
 * row, and checks that per-row arrays match their Jacobian. The validate_unilateral_rows overloads
 * differ just in how a link is stored: each wraps its storage in accessors and leaves the rules to
 * validate_links. A bad link comes back as an error value that display turns into text, while a
 * length mismatch is fatal.
 */
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::impulse_method::solver::constraint {

namespace {

constexpr const char* kTooManyTangentsText = "unilateral row {}: a contact takes at most {} friction rows";
constexpr const char* kNormalNotBeforeText = "unilateral row {}: its normal row must be an earlier row";
constexpr const char* kNormalIsTangentText = "unilateral row {}: its normal row is itself a friction row";
constexpr const char* kInvalidFrictionText = "unilateral row {}: friction coefficient must be finite and >= 0";

void check_length(uint64_t left, uint64_t right) {
    if (left != right) velor_utils::fatal(fmt::format(fmt::runtime(kPerRowLengthMismatch), left, right));
}

// present(i), normal(i) and friction(i) describe row i's link.
template <class Present, class Normal, class Friction>
velor_utils::Result<void, UnilateralRowsError> validate_links(uint64_t n, Present present, Normal normal,
                                                              Friction friction) {
    // Per-thread, so that row builders validating every step allocate nothing once warm.
    thread_local std::vector<uint8_t> tangent_counts;
    // Clears the counts of the previous call on this thread; entries are indexed by normal row.
    tangent_counts.assign(n, 0);
    for (uint64_t row = 0; row < n; ++row) {
        // This test must come first: for optional links, the two accessors below dereference the
        // link.
        if (!present(row)) continue;
        const uint64_t normal_row = normal(row);
        const float mu = friction(row);
        // This also keeps normal_row below n, so the lookups that follow stay in range. Row 0 can
        // therefore never be a friction row.
        if (normal_row >= row)
            return velor_utils::error(UnilateralRowsError{UnilateralRowsError::Kind::NormalNotBefore, row});
        if (present(normal_row))
            return velor_utils::error(UnilateralRowsError{UnilateralRowsError::Kind::NormalIsTangent, row});
        // The negated comparison rejects NaN along with negative values; isfinite is there for
        // positive infinity.
        if (!(mu >= 0.0f) || !std::isfinite(mu)) {
            return velor_utils::error(UnilateralRowsError{UnilateralRowsError::Kind::InvalidFriction, row});
        }
        // Counts before comparing, so the row reported is the first one past the limit.
        if (++tangent_counts[normal_row] > kMaxContactTangents) {
            return velor_utils::error(UnilateralRowsError{UnilateralRowsError::Kind::TooManyTangents, row});
        }
    }
    return {};
}

}  // namespace

// The row named in the text is the friction row that carries the link, not its normal row.
std::string UnilateralRowsError::display() const {
    switch (kind) {
        case Kind::TooManyTangents:
            return fmt::format(fmt::runtime(kTooManyTangentsText), row, kMaxContactTangents);
        case Kind::NormalNotBefore:
            return fmt::format(fmt::runtime(kNormalNotBeforeText), row);
        case Kind::NormalIsTangent:
            return fmt::format(fmt::runtime(kNormalIsTangentText), row);
        case Kind::InvalidFriction:
            return fmt::format(fmt::runtime(kInvalidFrictionText), row);
    }
    return {};
}

velor_utils::Result<void, UnilateralRowsError> validate_unilateral_rows(
    std::span<const std::optional<TangentFriction>> links) {
    return validate_links(
        links.size(), [&](uint64_t i) { return links[i].has_value(); },
        [&](uint64_t i) { return links[i]->normal_jacobi_index; }, [&](uint64_t i) { return links[i]->friction; });
}

velor_utils::Result<void, UnilateralRowsError> validate_unilateral_rows(std::span<const FrictionLink> links) {
    return validate_links(
        links.size(), [&](uint64_t i) { return links[i].present != 0; },
        [&](uint64_t i) { return links[i].normal_jacobi_index; }, [&](uint64_t i) { return links[i].friction; });
}

velor_utils::Result<void, UnilateralRowsError> validate_unilateral_rows(std::span<const UnilateralForceParams> rows) {
    return validate_links(
        rows.size(), [&](uint64_t i) { return rows[i].friction.has_value(); },
        [&](uint64_t i) { return rows[i].friction->normal_jacobi_index; },
        [&](uint64_t i) { return rows[i].friction->friction; });
}

// The amount to add to a diagonal when the scale applies to the reference instead of the diagonal:
// scale 1.5, add 0.25 and reference 2 give 0.5 * 2 + 0.25 = 1.25.
float referenced_regulariser(float inv_eff_mass_scale, float inv_eff_mass_add, float inv_mass_reference) {
    return (inv_eff_mass_scale - 1.0f) * inv_mass_reference + inv_eff_mass_add;
}

// A reference that is zero, negative or NaN counts as none. With diagonal 4, scale 1.5 and add
// 0.25, a row without a reference gets 4 * 1.5 + 0.25 = 6.25, and one with reference 2 gets 4 +
// 1.25 = 5.25. The two forms agree, up to rounding, when the reference equals the diagonal.
float regularised_diagonal(float effective_inverse_mass, float inv_eff_mass_scale, float inv_eff_mass_add,
                           float inv_mass_reference) {
    // A row without a reference keeps its diagonal to the bit.
    if (!(inv_mass_reference > 0.0f)) return effective_inverse_mass * inv_eff_mass_scale + inv_eff_mass_add;
    return effective_inverse_mass + referenced_regulariser(inv_eff_mass_scale, inv_eff_mass_add, inv_mass_reference);
}

// Row offsets hold one entry more than there are rows, so 3 rows need 4 offsets. Adding one to
// each array's size, rather than taking one from the offsets, avoids unsigned wrap-around and
// makes an empty offset array fail even with zero rows.
void EqualityConstraintsView::assert_valid() const {
    const uint64_t offsets = jacobian.row_offsets.size();
    check_length(position_error.size() + 1, offsets);
    check_length(inv_eff_mass_scale.size() + 1, offsets);
    check_length(inv_eff_mass_add.size() + 1, offsets);
}

void UnilateralConstraintsView::assert_valid() const {
    const uint64_t offsets = jacobian.row_offsets.size();
    check_length(bounciness.size() + 1, offsets);
    check_length(position_error.size() + 1, offsets);
    check_length(inv_eff_mass_scale.size() + 1, offsets);
    check_length(inv_eff_mass_add.size() + 1, offsets);
    check_length(lambda_lower_bound.size() + 1, offsets);
    check_length(lambda_upper_bound.size() + 1, offsets);
    check_length(friction.size() + 1, offsets);
    // Rows without a reference still need an entry here, one that is not above zero.
    check_length(inv_mass_reference.size() + 1, offsets);
}

}  // namespace velorin_core::algorithm::impulse_method::solver::constraint
