/*
 * Draws a random test island from a seed and hands it to a solver as an ImpulseDynamicSystem.
 * Building runs in one pass over a single generator: mass blocks first, then the per-dof vectors,
 * then equality rows, then unilateral rows, so the order of the draws is part of the result. The
 * system made from an island refers to the island's own arrays, and the solvers leave velocities,
 * accelerations and multipliers there. An island must therefore outlive its system, and its arrays
 * must not be resized while the system is in use.
 */
#pragma once
// A randomly generated island (tree-structured mass groups, equality rows, plain
// unilateral rows and contacts with friction) that owns all its arrays, so that
// each solver under comparison can run on its own copy.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "algebra_sparse/csr.hpp"
#include "algebra_sparse/diag.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

namespace velorin_core::algorithm::impulse_method::solver::testing {

// Field order matters: the tests fill this aggregate both by position and with designated
// initialisers, which must follow the order of declaration.
struct RandomIslandOptions {
    std::vector<uint64_t> group_sizes{3, 5, 4};
    uint64_t equality_rows = 3;
    uint64_t plain_rows = 3;  // unilateral rows with bounds [0, +inf) or a symmetric box
    // With the defaults, 3 contacts give 9 rows, which makes 12 unilateral rows together with the
    // 3 plain ones.
    uint64_t contacts = 3;    // normal row + two friction rows each
    float friction = 0.6f;
    float regularisation = 0.02f;  // inv_eff_mass_add of every row
    bool with_rows = true;
    float relaxation = 1.0f;     // PSOR's factor
    float bounciness = 0.0f;     // of every contact normal row
    bool warm_start = false;     // non-zero start multipliers (projected into their bounds by the solvers)
    float joint_damping = 0.0f;  // per-dof damping rate of every dof
};

// The eq_ arrays and eq_lambda hold one entry per equality row. The uni_ arrays, bounciness,
// lower, upper, friction and lambda hold one per unilateral row, so a new row has to extend all of
// its group.
struct RandomIsland {
    std::vector<float> mass_values;
    // Starts with 0 so that back() is the running dof total: group sizes 3, 5, 4 give 0, 3, 8, 12.
    std::vector<uint64_t> row_offsets{0};
    // Offsets of the square blocks in mass_values: sizes 3, 5, 4 give 0, 9, 34, 50.
    std::vector<uint64_t> value_offsets{0};
    std::vector<uint64_t> row_to_block;
    // Parent of each dof, counted within its own group and not shifted by the group's first dof;
    // kNoParent marks a root.
    std::vector<uint64_t> elimination_tree;

    algebra_sparse::CsrMatrix eq_jacobian;
    std::vector<float> eq_position_error, eq_scale, eq_add;
    algebra_sparse::CsrMatrix uni_jacobian;
    std::vector<float> bounciness, uni_position_error, uni_scale, uni_add, lower, upper;
    std::vector<constraint::FrictionLink> friction;

    std::vector<float> velocity, acceleration, explicit_force, explicit_acceleration, bias_force;
    // Start multipliers on entry to a solve and the resulting ones after it.
    std::vector<float> lambda, eq_lambda;
    std::vector<float> joint_damping;  // empty: none
    float timestep = 0.01f;
    float relaxation = 1.0f;
    bool with_rows = true;

    uint64_t num_dofs() const { return velocity.size(); }

    ImpulseDynamicSystem system(velor_utils::mem::ObjectPools& pools, common::SolverType type, uint64_t max_iterations,
                                float tolerance) {
        ImpulseDynamicSystem s;
        s.max_iterations = max_iterations;
        s.tolerance = tolerance;
        s.relaxation = relaxation;
        s.solver_type = type;
        // An empty vector leaves the system's own default in place instead of passing an empty
        // span.
        if (!joint_damping.empty()) s.joint_damping = std::span<const float>(joint_damping);
        s.mass = {mass_values, row_offsets, value_offsets, row_to_block};
        s.elimination_tree = elimination_tree;
        s.pools = &pools;
        s.bias_force = bias_force;
        // Without rows the constraints stay unset, even though the island's row arrays are filled.
        // That is a different case from views that hold zero rows.
        if (with_rows) {
            constraint::ConstraintViews views;
            views.unilateral = {
                uni_jacobian.view(), bounciness, uni_position_error, uni_scale, uni_add, lower, upper, friction};
            views.equality = {eq_jacobian.view(), eq_position_error, eq_scale, eq_add};
            s.constraints = views;
        }
        s.velocity = velocity;
        s.acceleration = acceleration;
        s.explicit_force = explicit_force;
        s.explicit_acceleration = explicit_acceleration;
        s.lambda = lambda;
        s.eq_lambda = eq_lambda;
        s.timestep = timestep;
        return s;
    }

    // Adds a row over the given (dof, value) entries.
    static void add_row(algebra_sparse::CsrMatrix& matrix, std::vector<std::pair<uint64_t, float>> entries) {
        // Pairs sort by dof first, so columns are pushed in ascending order although the dofs were
        // drawn in random order.
        std::sort(entries.begin(), entries.end());
        auto row = matrix.row_builder(1e-10f);
        for (const auto& [dof, value] : entries) row.push(dof, value);
    }
};

// The same seed and options give the same island with the same standard library. An extra draw
// anywhere shifts all the values drawn after it. The seed is cut to 32 bits.
inline RandomIsland make_random_island(uint64_t seed, const RandomIslandOptions& options) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::uniform_real_distribution<float> positive(0.5f, 1.5f);
    RandomIsland island;
    island.with_rows = options.with_rows;
    island.relaxation = options.relaxation;

    for (const uint64_t size : options.group_sizes) {
        const auto k = static_cast<Eigen::Index>(size);
        std::vector<uint64_t> parents(size, kNoParent);
        // Dof 0 has no parent, and a later dof can only pick a smaller index, so the walk up the
        // ancestors below must end.
        for (uint64_t i = 1; i < size; ++i) {
            // Three draws in four attach the dof to a parent; the fourth leaves it as another
            // root, so one group can hold several trees.
            if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) {
                parents[i] = std::uniform_int_distribution<uint64_t>(0, i - 1)(rng);
            }
        }
        Eigen::MatrixXf l = Eigen::MatrixXf::Zero(k, k);
        for (uint64_t i = 0; i < size; ++i) {
            // A diagonal of at least 0.5 keeps the factor invertible, which makes the mass block
            // positive definite.
            l(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i)) = positive(rng);
            // Off-diagonal entries exist just for ancestors. If dofs 1 and 2 are both children of
            // 0, l(2,1) stays 0.
            for (uint64_t a = parents[i]; a != kNoParent; a = parents[a]) {
                l(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(a)) = 0.5f * uniform(rng);
            }
        }
        // The transposed factor comes first so that separate branches stay uncoupled. With dofs 1
        // and 2 both children of 0, entry (1,2) is l(2,1) * l(2,2) = 0, whereas l * lᵀ would give
        // l(1,0) * l(2,0).
        const Eigen::MatrixXf block = l.transpose() * l;
        // Eigen stores the block by columns; as it is symmetric, reading it by rows gives the same
        // matrix.
        island.mass_values.insert(island.mass_values.end(), block.data(), block.data() + block.size());
        island.row_offsets.push_back(island.row_offsets.back() + size);
        island.value_offsets.push_back(island.value_offsets.back() + size * size);
        island.elimination_tree.insert(island.elimination_tree.end(), parents.begin(), parents.end());
    }
    const uint64_t n = island.row_offsets.back();
    island.row_to_block.resize(n);
    algebra_sparse::compute_row_to_block(island.row_offsets, island.row_to_block);

    auto fill = [&](std::vector<float>& array, float scale) {
        array.resize(n);
        for (float& value : array) value = scale * uniform(rng);
    };
    fill(island.velocity, 1.0f);
    fill(island.explicit_force, 2.0f);
    fill(island.explicit_acceleration, 1.0f);
    fill(island.bias_force, 2.0f);
    island.acceleration.assign(n, 0.0f);
    // Zero damping leaves the array empty, which system() takes as none.
    if (options.joint_damping != 0.0f) island.joint_damping.assign(n, options.joint_damping);

    // Each row touches two or three random dofs, possibly of different groups.
    auto random_entries = [&]() {
        std::vector<std::pair<uint64_t, float>> entries;
        const int count = std::uniform_int_distribution<int>(2, 3)(rng);
        std::vector<uint64_t> dofs;
        // Draws again on a repeated dof so that a row never holds the same column twice. This
        // needs at least as many dofs in the island as the count, which can be 3.
        while (static_cast<int>(dofs.size()) < count) {
            const uint64_t dof = std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
            if (std::find(dofs.begin(), dofs.end(), dof) == dofs.end()) dofs.push_back(dof);
        }
        for (const uint64_t dof : dofs) {
            float value = uniform(rng);
            // Keeps coefficients away from zero so that no row nearly vanishes; -0.04, for
            // example, becomes 0.5.
            if (std::fabs(value) < 0.1f) value = 0.5f;
            entries.push_back({dof, value});
        }
        return entries;
    };

    island.eq_jacobian = algebra_sparse::CsrMatrix(n);
    for (uint64_t i = 0; i < options.equality_rows; ++i) {
        RandomIsland::add_row(island.eq_jacobian, random_entries());
        island.eq_position_error.push_back(0.2f * uniform(rng));
        island.eq_scale.push_back(1.0f);
        island.eq_add.push_back(options.regularisation);
        island.eq_lambda.push_back(options.warm_start ? uniform(rng) : 0.0f);
    }
    island.uni_jacobian = algebra_sparse::CsrMatrix(n);
    // Appends one entry to each unilateral array, which keeps them aligned by row. A random
    // position error is drawn by the caller, before the row's entries.
    auto add_unilateral = [&](float position_error, float low, float high, constraint::FrictionLink link) {
        RandomIsland::add_row(island.uni_jacobian, random_entries());
        island.bounciness.push_back(0.0f);
        island.uni_position_error.push_back(position_error);
        island.uni_scale.push_back(1.0f);
        island.uni_add.push_back(options.regularisation);
        island.lower.push_back(low);
        island.upper.push_back(high);
        island.friction.push_back(link);
        island.lambda.push_back(options.warm_start ? 2.0f * uniform(rng) : 0.0f);
    };
    const float infinity = std::numeric_limits<float>::infinity();
    for (uint64_t i = 0; i < options.plain_rows; ++i) {
        // Even rows are one-sided with a negative position error, odd rows are boxes of ±0.2;
        // three plain rows give two of the first kind and one of the second.
        if (i % 2 == 0) {
            add_unilateral(-0.3f * positive(rng), 0.0f, infinity, {});
        } else {
            add_unilateral(0.3f * uniform(rng), -0.2f, 0.2f, {});
        }
    }
    for (uint64_t c = 0; c < options.contacts; ++c) {
        // The length of lambda is the index of the row about to be added. With three plain rows,
        // the contact normals land at 3, 6 and 9.
        const uint64_t normal = island.lambda.size();
        add_unilateral(-0.5f * positive(rng), 0.0f, infinity, {});
        // Has to run before the friction rows are added, because it changes the last entry.
        island.bounciness.back() = options.bounciness;
        // The row bounds are infinite because the limit of a friction row comes from its link to
        // the normal row: friction times that row's multiplier.
        for (int t = 0; t < 2; ++t) add_unilateral(0.0f, -infinity, infinity, {1, normal, options.friction});
    }
    return island;
}

}  // namespace velorin_core::algorithm::impulse_method::solver::testing
