#pragma once
// One island as the per-island solvers see it (borrowed slices of the world's
// island system), and the operations they share on its block-diagonal mass
// matrix: folding implicit damping into it, inverting and solving with it.

#include <cstdint>
#include <optional>
#include <span>

#include "algebra_sparse/csv.hpp"
#include "algebra_sparse/dense.hpp"
#include "algebra_sparse/diag.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/algorithm/impulse_method/solver/island_tree.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

inline constexpr uint64_t kNoParent = UINT64_MAX;

// Generalized damping forces of one island: sparse rows over the columns of the
// force's mass group, the group of each force and its coefficient.
struct DampingView {
    algebra_sparse::CsVecSetView jacobian;
    std::span<const uint64_t> articulation_indices;
    std::span<const float> coefficients;

    uint64_t num_damping_forces() const { return coefficients.size(); }
    void validate(uint64_t num_mass_groups) const;
};

inline constexpr const char* kDampingJacobianLength = "jacobian length must equal damping length";
inline constexpr const char* kDampingIndicesLength = "articulation_indices length must equal num_damping_forces";
inline constexpr const char* kDampingGroupOutOfBounds = "mass group index {} out of bounds (num_mass_groups = {})";
inline constexpr const char* kMassMatrixNotPositiveDefinite = "mass matrix block {} is not positive definite";

struct ImpulseDynamicSystem {
    std::optional<std::span<const float>> joint_damping;  // per-dof rates, when the island carries them
    uint64_t max_iterations = 0;
    float relaxation = 1.0f;
    float tolerance = 0.0f;
    common::SolverType solver_type = common::SolverType::PGS;
    algebra_sparse::DiagonalBlockMatrixViewMut mass;  // damping is folded in place
    std::span<uint64_t> elimination_tree;             // block-local parents, kNoParent for roots
    DampingView damping;
    velor_utils::mem::ObjectPools* pools = nullptr;
    std::span<const float> bias_force;
    std::optional<constraint::ConstraintViews> constraints;
    std::span<float> velocity;      // in and out
    std::span<float> acceleration;  // out
    std::span<const float> explicit_force;
    std::span<const float> explicit_acceleration;
    std::span<float> lambda;     // unilateral multipliers: start values in, solution out
    std::span<float> eq_lambda;  // equality multipliers
    float timestep = 0.0f;
    bool timed = true;  // measure the solve's time for IslandSolveResult::elapsed
    IslandTree tree;    // the island's articulations, when the step provides them

    uint64_t num_dofs() const { return velocity.size(); }
    uint64_t num_unilateral() const { return constraints ? constraints->unilateral.nrows() : 0; }
    uint64_t num_equality() const { return constraints ? constraints->equality.nrows() : 0; }
    // Shape invariants every solver checks first.
    void validate() const;

    static void apply_joint_damping(const algebra_sparse::DiagonalBlockMatrixViewMut& h,
                                    std::span<const float> joint_damping, float timestep);
    static void apply_joint_damping_with_acceleration_rhs(const algebra_sparse::DiagonalBlockMatrixViewMut& h,
                                                          std::span<float> rhs, std::span<const float> velocity,
                                                          std::span<const float> joint_damping, float timestep);
    static void apply_generalized_damping(const algebra_sparse::DiagonalBlockMatrixViewMut& h,
                                          std::span<uint64_t> elimination_tree, const DampingView& damping,
                                          float timestep);
    static void apply_generalized_damping_with_acceleration_rhs(const algebra_sparse::DiagonalBlockMatrixViewMut& h,
                                                                std::span<uint64_t> elimination_tree,
                                                                const DampingView& damping, std::span<float> rhs,
                                                                std::span<const float> velocity, float timestep);
};

// Links the columns of one sparse row (ascending, block-local) into one ancestor chain of
// the block's elimination tree, so the tree-structured factorisation stays exact after
// adding the row's JᵀJ.
void link_elimination_tree(std::span<uint64_t> block_tree, std::span<const uint64_t> columns);

// Outcome of a block operation: the first block that was not positive definite.
struct MassMatrixError {
    uint64_t block = 0;
};

// Replaces every block by its inverse. A block that is not positive definite (only
// reachable through negative damping) is reported and left unusable.
velor_utils::Result<void, MassMatrixError> invert_diag_inertia_matrix(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree,
    velor_utils::mem::ObjectPools& pools);
// x ← H⁻¹ x block by block without a copy: H is left holding its factor Lᵀ D L along the
// elimination tree (unit L below the diagonal, 1/D on it), which the row weights reuse.
// Blocks are symmetric with both triangles stored; short chains read the upper one, which
// stays as it was.
velor_utils::Result<void, MassMatrixError> solve_diag_inertia_matrix_in_place(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree,
    std::span<float> x);

// The same, and for each tree block the lane solve factors (up to kKeptLaneRowFloats dofs,
// parents before children, not a short chain), row i of its L (i's entries on its ancestors)
// in lane_rows[(first + i) · kKeptLaneRowFloats…] (first, the block's first dof), of which only
// the lane groups up to i's parent are written (none with four-lane groups, where the solve
// below does not read them): lane_rows holds kKeptLaneRowFloats floats a dof.
inline constexpr uint64_t kKeptLaneRowFloats = 32;
velor_utils::Result<void, MassMatrixError> solve_diag_inertia_matrix_in_place(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree, std::span<float> x,
    std::span<float> lane_rows);

// x ← H⁻¹ x with the factor solve_diag_inertia_matrix_in_place left in H, which stays as it is.
void solve_with_kept_factor(const algebra_sparse::DiagonalBlockMatrixView& h,
                            std::span<const uint64_t> elimination_tree, std::span<float> x);
// The same from the lane rows the overload above left (the same bits; Lᵀ from the lanes where
// the target has lanes of eight or more, otherwise the walk).
void solve_with_kept_factor(const algebra_sparse::DiagonalBlockMatrixView& h,
                            std::span<const uint64_t> elimination_tree, std::span<float> x,
                            std::span<const float> lane_rows);
// The first half of that solve, Y ← L⁻ᵀ Y, for several right-hand sides at once: for
// y = L⁻ᵀ Jᵀ of two rows, J₁ H⁻¹ J₂ᵀ = y₁ᵀ D⁻¹ y₂. Row i of `rows` (`width` floats, a
// multiple of four) holds dof i of every right-hand side; rows from dof `end` on are zero.
void solve_kept_factor_transposed_unit(const algebra_sparse::DiagonalBlockMatrixView& h,
                                       std::span<const uint64_t> elimination_tree, std::span<float> rows,
                                       uint64_t width, uint64_t end);
// D⁻¹ of the kept factor, one entry per dof.
void kept_factor_inverse_pivots(const algebra_sparse::DiagonalBlockMatrixView& h, std::span<float> out);

// x ← H⁻¹ x block by block for free motion, where nothing reuses the factor: H is left
// holding 1/D and a unit L (Lᵀ D L along the elimination tree, or L D Lᵀ for a long
// single chain), which need no square root and one division per dof.
velor_utils::Result<void, MassMatrixError> solve_free_motion_in_place(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree,
    std::span<float> x);

// Whether the island's free motion goes through the articulated-body recursion
// instead of its dense mass blocks: it has no rows, at least kTreeFreeMotionMinDofs
// dofs, one articulation per mass block and no damping force coupling dofs.
bool uses_tree_free_motion(const ImpulseDynamicSystem& system);
// acc ← (M + h K)⁻¹ (acc − K v) by the recursion, K the joint damping (rate · M_dd), as the
// dense path folds it. M's blocks are read, not changed. False when a joint's pivot is not
// positive definite.
bool solve_tree_free_motion(ImpulseDynamicSystem& system, std::span<float> acc);
// free_motion_force for such an island, with M read from the world's blocks (TreeInput).
void tree_free_motion_force(const ImpulseDynamicSystem& system, std::span<float> rhs);

// A_ii ← A_ii · scale_i + add_i.
void scale_add_diag_elements(algebra_sparse::DenseMatrixViewMut a, std::span<const float> scale,
                             std::span<const float> add);
// The unilateral rows' A_ii ← constraint::regularised_diagonal, row i at a(first + i, first + i).
void regularise_unilateral_diagonal(algebra_sparse::DenseMatrixViewMut a, uint64_t first,
                                    const constraint::UnilateralConstraintsView& rows);

// rhs = M a + f − c, the force side of the free motion before any damping.
void free_motion_force(const ImpulseDynamicSystem& system, std::span<float> rhs);
// The first stage every back end shares, up to the damped matrix: rhs = M a + f − c − D v₀
// with M as stored, then the joint and generalized damping D folded into M (M̃ = M + h D).
// The free velocity is v₀ + h M̃⁻¹ rhs: solving for the change keeps v₀'s digits, which
// M̃⁻¹ (M v₀ + …) would lose to the conditioning of a long chain's mass matrix.
void prepare_free_motion(ImpulseDynamicSystem& system, std::span<float> rhs);
// free_velocity ← v₀ + h · free_velocity, once free_velocity holds M̃⁻¹ rhs.
void add_free_velocity(std::span<const float> velocity, float timestep, std::span<float> free_velocity);
// Replaces the damped matrix by its inverse and writes free_velocity = v₀ + h M̃⁻¹ rhs. A block
// that is not positive definite skips the island (skip_island_for_mass_matrix) and returns false.
bool invert_to_free_velocity(ImpulseDynamicSystem& system, std::span<const float> rhs, std::span<float> free_velocity,
                             common::IslandSolveResult& result);
// What every back end does with an island whose mass block is not positive definite: keeps
// its velocity, zeroes its acceleration and reports both kinds of rows as not converged,
// with or without rows. The caller reports it (the step's status names the island).
void skip_island_for_mass_matrix(ImpulseDynamicSystem& system, common::IslandSolveResult& result);

// acceleration = (v − v₀) / h, then velocity = v.
void write_velocity_state(std::span<float> velocity, std::span<float> acceleration, std::span<const float> new_velocity,
                          float timestep);

}  // namespace velorin_core::algorithm::impulse_method::solver
