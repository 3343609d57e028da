#pragma once
// Force parameters of constraint rows and the borrowed views of one island's rows.

#include <cstdint>
#include <optional>
#include <span>

#include "algebra_sparse/csr.hpp"
#include "lin_eq_solver/problem.hpp"
#include "velor_utils/result.hpp"

namespace velorin_core::algorithm::impulse_method::solver::constraint {

// Parameters of an equality row; 1 and 0 for a hard row.
struct ForceParams {
    float inv_eff_mass_scale = 1.0f;
    float inv_eff_mass_add = 0.0f;
    float position_error = 0.0f;
};

// The normal row whose impulse bounds a friction row, in the same row buffer.
struct TangentFriction {
    uint64_t normal_jacobi_index = 0;  // always below the friction row's own index
    float friction = 0.0f;
};

struct UnilateralForceParams {
    std::optional<TangentFriction> friction;  // absent: a "normal" row
    float bounciness = 0.0f;
    ForceParams force;
    float lambda_lower_bound = 0.0f;
    float lambda_upper_bound = 0.0f;
    // The inverse mass the row's regulariser is measured against (see regularised_diagonal);
    // 0 for a row measured against its own diagonal.
    float inv_mass_reference = 0.0f;
};

// The soft rows' regulariser R = (scale − 1)·A_ii + add, relative to the row's own diagonal,
// softens a row by its lever arm: a contact at a box's corner (A_ii four times 1/m) sinks as
// far as one under the centre that carries four times its load, and a row the dofs can hardly
// move becomes an almost infinitely stiff spring. A row with an inverse mass reference (a
// contact: its two bodies' inverse weights) takes R = (scale − 1)·reference + add instead, so
// that each contact's depth follows its own load.
float referenced_regulariser(float inv_eff_mass_scale, float inv_eff_mass_add, float inv_mass_reference);
// A PGS row's diagonal: A_ii·scale + add, or A_ii + referenced_regulariser for a row with a reference.
float regularised_diagonal(float effective_inverse_mass, float inv_eff_mass_scale, float inv_eff_mass_add,
                           float inv_mass_reference);

// Stored per unilateral row of the island system: {present 0/1, island-local normal row, coefficient}.
using FrictionLink = lin_eq_solver::FrictionLink;

// The elliptic cone of the primal Newton solver holds a normal row and at most this
// many friction rows.
inline constexpr uint64_t kMaxContactTangents = 5;

struct UnilateralRowsError {
    enum class Kind : uint8_t {
        TooManyTangents,  // a normal row with more than kMaxContactTangents friction rows
        NormalNotBefore,  // a friction row whose normal row is not an earlier row
        NormalIsTangent,  // a friction row pointing at another friction row
        InvalidFriction,  // a friction coefficient that is negative or not finite
    };
    Kind kind;
    uint64_t row;  // the offending friction row
    std::string display() const;
};

// Checks the friction links of one buffer (or island) of unilateral rows; row builders call
// it before handing rows to the solver, so that no solver meets an unsupported contact.
velor_utils::Result<void, UnilateralRowsError> validate_unilateral_rows(
    std::span<const std::optional<TangentFriction>> links);
velor_utils::Result<void, UnilateralRowsError> validate_unilateral_rows(std::span<const FrictionLink> links);
// The same check on the links of a buffer's row parameters, read in place.
velor_utils::Result<void, UnilateralRowsError> validate_unilateral_rows(std::span<const UnilateralForceParams> rows);

inline constexpr const char* kPerRowLengthMismatch = "assertion `left == right` failed\n  left: {}\n right: {}";

struct EqualityConstraintsView {
    algebra_sparse::CsrMatrixView jacobian;
    std::span<const float> position_error;
    std::span<const float> inv_eff_mass_scale;
    std::span<const float> inv_eff_mass_add;

    uint64_t nrows() const { return jacobian.nrows(); }
    void assert_valid() const;
};

struct UnilateralConstraintsView {
    algebra_sparse::CsrMatrixView jacobian;
    std::span<const float> bounciness;
    std::span<const float> position_error;
    std::span<const float> inv_eff_mass_scale;
    std::span<const float> inv_eff_mass_add;
    std::span<const float> lambda_lower_bound;
    std::span<const float> lambda_upper_bound;
    std::span<const FrictionLink> friction;
    std::span<const float> inv_mass_reference;

    uint64_t nrows() const { return jacobian.nrows(); }
    // Every per-row array has one element per Jacobian row.
    void assert_valid() const;
};

// The island's rows as handed to a solver: the unilateral rows, then the equality rows.
struct ConstraintViews {
    UnilateralConstraintsView unilateral;
    EqualityConstraintsView equality;
};

}  // namespace velorin_core::algorithm::impulse_method::solver::constraint
