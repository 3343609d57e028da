#include "velorin_core/algorithm/impulse_method/solver/primal_newton.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/cone.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/constraint_model.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/evaluate.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/padded_dense.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/workspace.hpp"
#include "velorin_fixtures/island_store.hpp"

namespace velorin_core::algorithm::impulse_method {
namespace {

using islanded::IslandedDynamicSystem;
using solver::common::SolverBackend;
using solver::common::SolverConfig;
using solver::common::SolverType;
using namespace solver::primal_newton;
using namespace testing;

SolverConfig config_for(SolverType type, uint64_t iterations = 100) { return dense_config(type, iterations); }

// A random island of n dofs in two mass groups with soft contact-like and equality rows.
IslandLayout random_island(std::mt19937& rng, uint64_t n, uint64_t unilateral, uint64_t equality) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    IslandLayout island;
    const uint64_t first = n / 2;
    for (const uint64_t k : {first, n - first}) {
        algebra_sparse::DenseMatrix a = algebra_sparse::DenseMatrix::NullaryExpr(
            static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k), [&] { return uniform(rng); });
        const algebra_sparse::DenseMatrix m =
            a * a.transpose() +
            algebra_sparse::DenseMatrix::Identity(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k));
        island.blocks.emplace_back(m.data(), m.data() + m.size());
    }
    for (uint64_t i = 0; i < n; ++i) island.velocity.push_back(2.0f * uniform(rng));
    auto random_row = [&] {
        Row row;
        for (uint64_t c = 0; c < n; ++c) {
            const float value = uniform(rng);
            if (std::fabs(value) > 0.3f) {
                row.columns.push_back(c);
                row.values.push_back(value);
            }
        }
        if (row.columns.empty()) {
            row.columns.push_back(0);
            row.values.push_back(1.0f);
        }
        return row;
    };
    for (uint64_t r = 0; r < unilateral; ++r) {
        UnilateralForceParams params = contact_normal(0.2f * uniform(rng));
        // Soft rows with an additive regularisation only: both solvers then solve the same problem
        // (a scale would act on the eliminated diagonal in PGS but on the raw one in Newton).
        params.force.inv_eff_mass_add = 0.05f;
        island.unilateral.push_back({random_row(), params});
    }
    for (uint64_t r = 0; r < equality; ++r) {
        ForceParams params{1.0f, 0.05f, 0.1f * uniform(rng)};
        island.equality.push_back({random_row(), params});
    }
    return island;
}

TEST(PrimalNewton, AgreesWithPgsOnRandomSoftIslands) {
    std::mt19937 rng(7);
    // Up to 32 dofs the dense rows and whole-column kernels, beyond them the sparse rows.
    for (const uint64_t n : {2ull, 5ull, 30ull, 40ull}) {
        for (int trial = 0; trial < 4; ++trial) {
            const IslandLayout island = random_island(rng, n, 3, 2);
            IslandedDynamicSystem pgs;
            build_store(pgs, {island});
            SolverConfig pgs_config = config_for(SolverType::PGS, 5000);
            pgs_config.tolerance = 1e-9f;
            pgs.solve(pgs_config, nullptr);
            IslandedDynamicSystem newton;
            build_store(newton, {island});
            SolverConfig newton_config = config_for(SolverType::Newton);
            newton_config.tolerance = 1e-5f;  // on the Newton step; 1e-7 is at float32 rounding for 30 dofs
            newton.solve(newton_config, nullptr);
            EXPECT_FALSE(newton.results[0].unilateral.discoverage) << n << " " << trial;
            for (uint64_t i = 0; i < n; ++i) EXPECT_NEAR(newton.velocity[i], pgs.velocity[i], 2e-3f) << n << " " << i;
            for (uint64_t i = 0; i < 3; ++i) EXPECT_NEAR(newton.lambda[i], pgs.lambda[i], 5e-3f) << n << " " << i;
            for (uint64_t i = 0; i < 2; ++i) EXPECT_NEAR(newton.eq_lambda[i], pgs.eq_lambda[i], 5e-3f) << n << " " << i;
        }
    }
}

// A tolerance no float32 direction can meet (zero): the solve ends, converged, once the
// direction is as small as float32 resolves at these velocities or, at the minimiser, stops
// shrinking, well before the iteration limit, with the same answer as at a reachable tolerance.
TEST(PrimalNewton, ToleranceBelowFloat32ResolutionEndsConvergedAtTheMinimiser) {
    std::mt19937 rng(11);
    for (const SolverBackend backend : {SolverBackend::Dense, SolverBackend::Sparse}) {
        for (const uint64_t n : {5ull, 30ull}) {
            const IslandLayout island = random_island(rng, n, 3, 2);
            IslandedDynamicSystem reference;
            build_store(reference, {island});
            SolverConfig config = config_for(SolverType::Newton);
            config.backend = backend;
            config.tolerance = 1e-5f;
            reference.solve(config, nullptr);
            IslandedDynamicSystem exact;
            build_store(exact, {island});
            config.tolerance = 0.0f;
            exact.solve(config, nullptr);
            EXPECT_LT(exact.results[0].unilateral.num_iter, config.max_iterations) << n;
            EXPECT_FALSE(exact.results[0].unilateral.discoverage) << n;
            EXPECT_GT(exact.results[0].unilateral.residual, 0.0f) << n;
            for (uint64_t i = 0; i < n; ++i)
                EXPECT_NEAR(exact.velocity[i], reference.velocity[i], 1e-4f) << n << " " << i;
            for (uint64_t i = 0; i < 3; ++i) EXPECT_NEAR(exact.lambda[i], reference.lambda[i], 1e-4f) << n << " " << i;
        }
    }
}

TEST(PrimalNewton, PlainRowImpulseStopsAtItsBound) {
    IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({1.0f})};
    island.velocity = {-3.0f};
    UnilateralForceParams params = contact_normal();
    params.lambda_upper_bound = 1.0f;
    params.force.inv_eff_mass_add = 0.01f;
    island.unilateral = {{{{0}, {1.0f}}, params}};
    build_store(store, {island});
    store.solve(config_for(SolverType::Newton), nullptr);
    EXPECT_EQ(store.lambda[0], 1.0f);
    EXPECT_NEAR(store.velocity[0], -2.0f, 1e-5f);
}

TEST(PrimalNewton, FrictionlessContactGivesTangentsNoImpulse) {
    IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({2.0f, 2.0f})};
    island.velocity = {5.0f, -1.0f};
    UnilateralForceParams normal = contact_normal();
    normal.force.inv_eff_mass_add = 1e-3f;
    island.unilateral = {{{{1}, {1.0f}}, normal}, {{{0}, {1.0f}}, friction_row(0, 0.0f)}};
    build_store(store, {island});
    store.solve(config_for(SolverType::Newton), nullptr);
    EXPECT_EQ(store.lambda[1], 0.0f);
    EXPECT_NEAR(store.velocity[0], 5.0f, 1e-6f);
    EXPECT_NEAR(store.velocity[1], 0.0f, 1e-2f);
}

TEST(PrimalNewton, SlidingContactStaysInsideTheEllipticCone) {
    IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({2.0f, 2.0f, 2.0f})};
    island.velocity = {3.0f, 4.0f, -1.0f};
    UnilateralForceParams normal = contact_normal();
    normal.force.inv_eff_mass_add = 1e-3f;
    UnilateralForceParams t1 = friction_row(0, 0.5f);
    UnilateralForceParams t2 = friction_row(0, 0.5f);
    t1.force.inv_eff_mass_add = t2.force.inv_eff_mass_add = 1e-3f;
    island.unilateral = {{{{2}, {1.0f}}, normal}, {{{0}, {1.0f}}, t1}, {{{1}, {1.0f}}, t2}};
    build_store(store, {island});
    store.solve(config_for(SolverType::Newton), nullptr);
    // The normal's offset holds the entry slip times mu beyond the resting slip (2.5 - 0.07), so
    // the cone zone keeps the normal residual at mu times the slip the step takes off
    // (0.25 lambda_n): -1 + lambda_n / 2 + 2.43 = 2.5 - 0.125 lambda_n, lambda_n = 1.712. Without
    // the offset the contact would part at mu times the whole slip (lambda_n above 1.9).
    const float normal_impulse = store.lambda[0];
    EXPECT_NEAR(normal_impulse, 1.712f, 1e-2f);
    EXPECT_NEAR(std::hypot(store.lambda[1], store.lambda[2]), 0.5f * normal_impulse, 2e-3f);
    EXPECT_LT(store.lambda[1], 0.0f);  // opposes the slide, along its direction
    EXPECT_NEAR(store.lambda[1] / store.lambda[2], 0.75f, 1e-3f);
}

// The elliptic cone of a contact whose normal and friction rows regularise differently
// (1/0.25 and 1/0.025 by their own rows), checked against a direct minimisation of the primal
// cost in double: ½ Σ m (v − v₀)² plus the cone cost with weights D₀ and D₁ and
// μ = μ₁ √((1/D₁) / (1/D₀)), the normal residual offset by μ₁ times the slip at entry (5)
// beyond the resting slip (0.07). The tangent weighs what the normal does (D₁ = D₀, so μ = μ₁):
// with its own, ten times larger weight the cone would open by μ₁ / √10 only.
struct ConeReference {
    double d0, d1, mu1, mu;

    double contact_cost(double r0, double r1) const {
        const double n = mu * r0;
        const double u = mu1 * r1;
        const double t = std::fabs(u);
        if (t <= 1e-20) return n >= 0.0 ? 0.0 : 0.5 * d0 * r0 * r0;
        if (n >= mu * t) return 0.0;
        if (mu * n + t <= 0.0) return 0.5 * (d0 * r0 * r0 + d1 * r1 * r1);
        const double dm = d0 / (mu * mu * (1.0 + mu * mu));
        const double nt = n - mu * t;
        return 0.5 * dm * nt * nt;
    }
    // Tangent dof 0, normal dof 1, both of mass 2, starting at (5, −1).
    double cost(double v0, double v1) const {
        return (v0 - 5.0) * (v0 - 5.0) + (v1 + 1.0) * (v1 + 1.0) + contact_cost(v1 + mu1 * 5.0 - 0.07, v0);
    }
    // Gradient descent on the convex, continuously differentiable cost.
    std::pair<double, double> minimiser() const {
        double v0 = 5.0, v1 = -1.0;
        const double h = 1e-7, step = 1.0 / (4.0 + d0 + d1);
        for (int k = 0; k < 200000; ++k) {
            const double g0 = (cost(v0 + h, v1) - cost(v0 - h, v1)) / (2.0 * h);
            const double g1 = (cost(v0, v1 + h) - cost(v0, v1 - h)) / (2.0 * h);
            v0 -= step * g0;
            v1 -= step * g1;
        }
        return {v0, v1};
    }
};

// ConeReference's island solved by Newton: a friction row (μ 0.5, own regulariser 0.025) on
// dof 0 and the given normal on dof 1.
void solve_cone_island(IslandedDynamicSystem& store, SolverBackend backend, const UnilateralForceParams& normal) {
    IslandLayout island;
    island.blocks = {diagonal_block({2.0f, 2.0f})};
    island.velocity = {5.0f, -1.0f};
    UnilateralForceParams friction = friction_row(0, 0.5f);
    friction.force.inv_eff_mass_add = 0.025f;
    island.unilateral = {{{{1}, {1.0f}}, normal}, {{{0}, {1.0f}}, friction}};
    build_store(store, {island});
    SolverConfig config = config_for(SolverType::Newton);
    config.backend = backend;
    config.tolerance = 1e-6f;
    store.solve(config, nullptr);
}

TEST(PrimalNewton, ConeWeighsFrictionRowsAsItsNormal) {
    const ConeReference as_normal{4.0, 4.0, 0.5, 0.5};
    const auto [v0, v1] = as_normal.minimiser();
    const double normal_impulse = 2.0 * (v1 + 1.0);  // M (v − v₀) = Jᵀ λ
    const double friction_impulse = 2.0 * (v0 - 5.0);
    // With the tangent's own weight the answer is far off: the test tells the two apart.
    const ConeReference own{4.0, 40.0, 0.5, 0.5 * std::sqrt(4.0 / 40.0)};
    EXPECT_GT(std::fabs(2.0 * (own.minimiser().second + 1.0) - normal_impulse), 0.05);  // tolerance below: 1e-3

    UnilateralForceParams normal = contact_normal();
    normal.force.inv_eff_mass_add = 0.25f;
    for (const SolverBackend backend : {SolverBackend::Dense, SolverBackend::Sparse}) {
        IslandedDynamicSystem store;
        solve_cone_island(store, backend, normal);
        EXPECT_NEAR(store.velocity[0], v0, 1e-4);
        EXPECT_NEAR(store.velocity[1], v1, 1e-4);
        EXPECT_NEAR(store.lambda[0], normal_impulse, 1e-3);
        EXPECT_NEAR(store.lambda[1], friction_impulse, 1e-3);
    }
}

// A normal softened against its inverse mass reference (R 0.25 by its row, 5 by the
// reference) keeps its tangents at the weight its row gives (4, not 0.2): friction as stiff as
// on an ordinary contact, where tying it to the referenced weight would let a near-null row's
// push creep.
TEST(PrimalNewton, ReferencedNormalKeepsItsFrictionRowsWeight) {
    const ConeReference own{0.2, 4.0, 0.5, 0.5 * std::sqrt(0.25 / 5.0)};
    const auto [v0, v1] = own.minimiser();
    const ConeReference referenced{0.2, 0.2, 0.5, 0.5};
    EXPECT_GT(std::fabs(referenced.minimiser().first - v0), 0.005);  // tolerance below: 1e-4

    UnilateralForceParams normal = contact_normal();
    normal.force.inv_eff_mass_scale = 1.5f;
    normal.force.inv_eff_mass_add = 0.0f;
    normal.inv_mass_reference = 10.0f;
    for (const SolverBackend backend : {SolverBackend::Dense, SolverBackend::Sparse}) {
        IslandedDynamicSystem store;
        solve_cone_island(store, backend, normal);
        EXPECT_NEAR(store.velocity[0], v0, 1e-4);
        EXPECT_NEAR(store.velocity[1], v1, 1e-4);
    }
}

TEST(PrimalNewton, SixthTangentIsLeftOutInsteadOfStoppingTheStep) {
    IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({1.0f, 1.0f})};
    island.velocity = {1.0f, -1.0f};
    UnilateralForceParams normal = contact_normal();
    normal.force.inv_eff_mass_add = 1e-3f;
    island.unilateral = {{{{1}, {1.0f}}, normal}};
    for (int k = 0; k < 6; ++k) island.unilateral.push_back({{{0}, {1.0f}}, friction_row(0, 0.5f)});
    build_store(store, {island});
    EXPECT_NO_THROW(store.solve(config_for(SolverType::Newton), nullptr));
    EXPECT_EQ(store.lambda[6], 0.0f);
    for (const float v : store.velocity) EXPECT_TRUE(std::isfinite(v));
}

// Whether an accepted step stays on its piece, from the states the evaluations recorded, against
// the walk over every row at both ends: random islands of contacts (two tangents, one tangent)
// and a bounded plain row, stepped along random directions by the line search's steps, so that
// rows start and end inactive, resting and sliding. After each trial the step is taken, with a
// full evaluation after it only when the trial changed the Hessian, as the solver does.
TEST(PrimalNewton, AcceptedStepStaysOnItsPieceAsTheWalkOverTheRowsFinds) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const uint64_t n = 5;
    // Rows: contact (0, 1, 2), contact (3, 4), a plain row 5 bounded at 0.3.
    std::vector<solver::constraint::FrictionLink> links{{0, 0, 0.0f}, {1, 0, 0.6f}, {1, 0, 0.4f},
                                                        {0, 0, 0.0f}, {1, 3, 0.8f}, {0, 0, 0.0f}};
    const uint64_t m = links.size();
    std::vector<float> lower(m, 0.0f), upper(m, std::numeric_limits<float>::infinity());
    for (const uint64_t tangent : {1u, 2u, 4u}) lower[tangent] = -upper[tangent];
    upper[5] = 0.3f;
    const std::vector<float> zeros(m, 0.0f), ones(m, 1.0f), adds(m, 0.05f);
    std::vector<float> masses{1.0f, 2.0f, 0.5f, 1.5f, 1.0f}, inverse(n);
    for (uint64_t i = 0; i < n; ++i) inverse[i] = 1.0f / masses[i];
    std::vector<uint64_t> block_rows(n + 1), row_to_block(n);
    for (uint64_t i = 0; i <= n; ++i) block_rows[i] = i;
    for (uint64_t i = 0; i < n; ++i) row_to_block[i] = i;
    const algebra_sparse::DiagonalBlockMatrixView mass{masses, block_rows, block_rows, row_to_block};
    const algebra_sparse::DiagonalBlockMatrixView inverse_mass{inverse, block_rows, block_rows, row_to_block};
    const std::vector<uint64_t> eq_offsets{0};
    uint64_t trials = 0, stays = 0;
    for (int island = 0; island < 40; ++island) {
        std::vector<uint64_t> indices, offsets{0};
        std::vector<float> values;
        for (uint64_t r = 0; r < m; ++r) {
            for (uint64_t c = 0; c < n; ++c) {
                if (c == r % n || uniform(rng) > 0.2f) {
                    indices.push_back(c);
                    values.push_back(uniform(rng));
                }
            }
            offsets.push_back(indices.size());
        }
        std::vector<float> position_error(m);
        for (float& e : position_error) e = 0.5f * uniform(rng);
        const solver::constraint::ConstraintViews views{
            {{indices, offsets, values, n}, zeros, position_error, ones, adds, lower, upper, links, zeros},
            {{{}, eq_offsets, {}, n}, {}, {}, {}}};
        std::vector<float> v_free(n);
        for (float& v : v_free) v = uniform(rng);
        const Eigen::Map<const algebra_sparse::DenseVector> free(v_free.data(), static_cast<Eigen::Index>(n));

        CachedPrimalWorkspace ws(n, 0, m);
        padded_dense::fill_dense_rows(views.equality.jacobian, views.unilateral.jacobian, n, ws.dense_rows);
        padded_dense::copy_blocks(mass, ws.mass);
        build_constraint_model(ws.model, views, inverse_mass, v_free);
        ws.v = free;
        ws.v_is_free = true;
        Evaluation current = evaluate_primal_full(ws, free, views, ws.model);
        for (int step = 0; step < 4; ++step) {
            for (uint64_t i = 0; i < n; ++i) ws.direction(static_cast<Eigen::Index>(i)) = 0.3f * uniform(rng);
            const Directional directional = prepare_directional(ws, views);
            Evaluation trial;
            for (float alpha = 1.0f; alpha > 0.1f; alpha *= 0.5f) {
                trial = evaluate_trial(ws, views, ws.model, directional, alpha);
                const bool walked = step_stays_on_piece(ws.plan, views.unilateral, ws.model, alpha);
                EXPECT_EQ(trial_stays_on_piece(ws, views.unilateral, ws.model, alpha), walked)
                    << island << " " << step << " " << alpha;
                ++trials;
                stays += walked ? 1 : 0;
            }
            accept_step(ws, 0.125f);
            if (!trial.hessian_unchanged) current = evaluate_primal_after_trial(ws, free, views, ws.model, trial);
        }
    }
    // Both answers are met often.
    EXPECT_GT(stays, trials / 10);
    EXPECT_LT(stays, trials - trials / 10);
}

TEST(PrimalNewton, NoRowsGivesTheFreeVelocity) {
    IslandedDynamicSystem store;
    IslandLayout island;
    island.blocks = {diagonal_block({2.0f})};
    island.velocity = {1.0f};
    island.explicit_force = {4.0f};
    build_store(store, {island});
    store.solve(config_for(SolverType::Newton), nullptr);
    EXPECT_FLOAT_EQ(store.velocity[0], 1.02f);
    EXPECT_NEAR(store.acceleration[0], 2.0f, 1e-4f);  // (v − v₀) / h in float32
    EXPECT_EQ(store.results[0].unilateral, (solver::common::IterationResult{0, 0.0f, false}));
}

// R = max((scale − 1)|A| + add, 1e-6 · max(|A|, 1e-20)): the larger term wins, and an A that
// is not a number falls back to the floor of 1e-26 rather than giving a NaN weight. A row with
// an inverse mass reference takes (scale − 1) · reference + add in place of its own term.
TEST(RowWeight, RegularisationTakesTheLargerTermAndFloorsANaN) {
    struct Case {
        float a, scale, add, reference, regularisation;
    };
    const Case cases[] = {
        {2.0f, 1.5f, 0.1f, 0.0f, 1.1f},                                       // (scale − 1)|A| + add
        {-4.0f, 1.0f, 0.0f, 0.0f, 4e-6f},                                     // 1e-6 |A|, sign dropped
        {0.0f, 1.0f, 0.0f, 0.0f, 1e-26f},                                     // 1e-6 · 1e-20
        {std::numeric_limits<float>::quiet_NaN(), 1.5f, 0.1f, 0.0f, 1e-26f},  // NaN A: the floor
        {1e-4f, 1.5f, 0.0f, 20.0f, 10.0f},  // a nearly null row: the reference's
        {2.0f, 1.5f, 0.1f, 0.2f, 0.2f},     // the reference's, also when the row's own is larger
        {1e-4f, 1.0f, 0.0f, 2.0f, 1e-10f},  // a hard row keeps no floor
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(row_weight(c.a, c.scale, c.add, c.reference), 1.0f / c.regularisation) << c.a;
    }
}

TEST(UnilateralRowValidation, RefusesWhatTheConeCannotHold) {
    using solver::constraint::TangentFriction;
    using Kind = solver::constraint::UnilateralRowsError::Kind;
    std::vector<std::optional<TangentFriction>> rows{std::nullopt};
    for (int k = 0; k < 5; ++k) rows.push_back(TangentFriction{0, 0.5f});
    EXPECT_TRUE(solver::constraint::validate_unilateral_rows(rows).has_value());
    rows.push_back(TangentFriction{0, 0.5f});
    const auto too_many = solver::constraint::validate_unilateral_rows(rows);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().kind, Kind::TooManyTangents);
    EXPECT_EQ(too_many.error().row, 6u);

    const std::vector<std::optional<TangentFriction>> chained{std::nullopt, TangentFriction{0, 0.5f},
                                                              TangentFriction{1, 0.5f}};
    EXPECT_EQ(solver::constraint::validate_unilateral_rows(chained).error().kind, Kind::NormalIsTangent);
    const std::vector<std::optional<TangentFriction>> negative{std::nullopt, TangentFriction{0, -0.1f}};
    EXPECT_EQ(solver::constraint::validate_unilateral_rows(negative).error().kind, Kind::InvalidFriction);
    const std::vector<std::optional<TangentFriction>> forward{TangentFriction{1, 0.5f}, std::nullopt};
    EXPECT_EQ(solver::constraint::validate_unilateral_rows(forward).error().kind, Kind::NormalNotBefore);

    // A buffer's row parameters, read in place, get the same verdicts.
    using Links = std::vector<std::optional<TangentFriction>>;
    for (const Links* links : {static_cast<const Links*>(&rows), &chained, &negative, &forward}) {
        std::vector<solver::constraint::UnilateralForceParams> params(links->size());
        for (size_t i = 0; i < links->size(); ++i) params[i].friction = (*links)[i];
        const auto expected = solver::constraint::validate_unilateral_rows(*links);
        const auto in_place =
            solver::constraint::validate_unilateral_rows(std::span<const solver::constraint::UnilateralForceParams>(params));
        ASSERT_FALSE(in_place.has_value());
        EXPECT_EQ(in_place.error().kind, expected.error().kind);
        EXPECT_EQ(in_place.error().row, expected.error().row);
    }
}

TEST(PrimalWorkspacePool, SameDofsSameWorkspaceAndLruEviction) {
    PrimalWorkspacePool pool;
    CachedPrimalWorkspace* first = &pool.workspace(3, 1, 2);
    const uint64_t bytes = pool.retained_bytes;
    EXPECT_EQ(bytes, workspace_byte_estimate(3, 1, 2));
    EXPECT_EQ(&pool.workspace(3, 1, 2), first);
    EXPECT_EQ(pool.retained_bytes, bytes);

    // Other row counts over the same dofs refit the same workspace, which keeps the
    // estimate of the largest rows it held.
    CachedPrimalWorkspace& refit = pool.workspace(3, 0, 5);
    EXPECT_EQ(&refit, first);
    EXPECT_EQ(refit.uni_force.size(), 5u);
    EXPECT_EQ(refit.plan.uni_residual.size(), 5u);
    EXPECT_TRUE(refit.eq_force.empty());
    EXPECT_EQ(&pool.workspace(3, 1, 2), first);
    EXPECT_EQ(first->uni_state.size(), 2u);
    EXPECT_EQ(pool.entries.size(), 1u);
    EXPECT_EQ(pool.retained_bytes, workspace_byte_estimate(3, 0, 5));

    // A workspace above the budget is kept alone, then evicted by the next new key.
    pool.workspace(2100, 0, 0);
    EXPECT_EQ(pool.entries.size(), 1u);
    pool.workspace(4, 0, 0);
    ASSERT_EQ(pool.entries.size(), 1u);
    EXPECT_EQ(pool.entries[0]->n, 4u);
    EXPECT_EQ(workspace_byte_estimate(24, 0, 0), 4 * (2 * 576 + 144) + 57 * 24 + 16 * 576);
}

// The rank-one terms taken over the rows' dense copies give the lower triangle the pairwise walk
// gives, to the bit, on both sides of every whole-column width, for rows that start and end
// anywhere (the equality row first, then two unilateral ones).
TEST(DenseHessian, RankOneOverDenseRowCopiesMatchesTheWalkOverPairs) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const uint64_t n : {1u, 3u, 7u, 8u, 9u, 16u, 23u, 27u, 32u}) {
        algebra_sparse::CsrMatrix equality(n);
        algebra_sparse::CsrMatrix unilateral(n);
        for (algebra_sparse::CsrMatrix* rows : {&equality, &unilateral, &unilateral}) {
            auto row = rows->row_builder(0.0f);
            for (uint64_t j = 0; j < n; ++j) {
                if (j == 0 || j + 1 == n || uniform(rng) > 0.0f) row.push(j, uniform(rng));
            }
        }
        padded_dense::DenseRows dense;
        padded_dense::fill_dense_rows(equality.view(), unilateral.view(), n, dense);
        ASSERT_TRUE(dense.active);
        algebra_sparse::DenseMatrix walked = padded_dense::padded_zero(n);
        walked.topRows(static_cast<Eigen::Index>(n)).setIdentity();
        algebra_sparse::DenseMatrix lanes = walked;
        const std::array<float, 3> weights{2.5f, 0.75f, 3.0f};
        for (uint64_t r = 0; r < 3; ++r) {
            const algebra_sparse::CsVecView row = r == 0 ? equality.view().row(0) : unilateral.view().row(r - 1);
            add_rank_one(walked, row, weights[r]);
            padded_dense::add_rank_one(dense, r, row, weights[r], lanes);
        }
        for (uint64_t c = 0; c < n; ++c) {
            for (uint64_t r = c; r < n; ++r) {
                const auto i = static_cast<Eigen::Index>(r), j = static_cast<Eigen::Index>(c);
                EXPECT_EQ(lanes(i, j), walked(i, j)) << n << " " << r << " " << c;
            }
        }
    }
}

TEST(DenseHessian, RankOneAndContactBlockTouchOnlyTheLowerTriangle) {
    algebra_sparse::DenseMatrix h = algebra_sparse::DenseMatrix::Zero(3, 3);
    const std::vector<uint64_t> columns{0, 2};
    const std::vector<float> values{1.0f, 2.0f};
    add_rank_one(h, {columns, values}, 0.0f);
    EXPECT_TRUE(h.isZero());
    add_rank_one(h, {columns, values}, 3.0f);
    EXPECT_EQ(h(0, 0), 3.0f);
    EXPECT_EQ(h(2, 0), 6.0f);
    EXPECT_EQ(h(0, 2), 0.0f);
    EXPECT_EQ(h(2, 2), 12.0f);

    // Contact rows sharing column 1: the result equals J_cᵀ B J_c (lower triangle).
    algebra_sparse::CsrMatrix jacobian(3);
    {
        auto row = jacobian.row_builder(0.0f);
        row.push(0, 1.0f);
        row.push(1, 2.0f);
    }
    {
        auto row = jacobian.row_builder(0.0f);
        row.push(1, -1.0f);
        row.push(2, 0.5f);
    }
    ContactTangents tangents;
    tangents.rows[0] = 1;
    tangents.count = 1;
    ContactBlock block{};
    block[0] = 2.0f;
    block[1] = 0.5f;
    block[kMaxContactDim] = 0.5f;
    block[kMaxContactDim + 1] = 1.0f;
    ContactHessianScratch scratch;
    scratch.contact_jacobian = algebra_sparse::DenseMatrix::Zero(6, 3);
    scratch.block_times_jacobian = algebra_sparse::DenseMatrix::Zero(6, 3);
    scratch.marks.assign(3, 0);
    algebra_sparse::DenseMatrix contact = algebra_sparse::DenseMatrix::Zero(3, 3);
    add_dense_contact_block_hessian(contact, jacobian.view(), 0, tangents, block, scratch);
    algebra_sparse::DenseMatrix jc(2, 3);
    jc << 1.0f, 2.0f, 0.0f, 0.0f, -1.0f, 0.5f;
    algebra_sparse::DenseMatrix b(2, 2);
    b << 2.0f, 0.5f, 0.5f, 1.0f;
    const algebra_sparse::DenseMatrix expected = jc.transpose() * b * jc;
    for (int c = 0; c < 3; ++c) {
        for (int r = c; r < 3; ++r) EXPECT_NEAR(contact(r, c), expected(r, c), 1e-6f) << r << c;
    }
    EXPECT_EQ(std::count(scratch.marks.begin(), scratch.marks.end(), 1), 0);
}

TEST(DenseHessian, CholeskyFailureLeavesAZeroMatrixAndAnUnchangedHessianReusesTheFactor) {
    algebra_sparse::DenseMatrix h = algebra_sparse::DenseMatrix::Zero(2, 2);
    h(0, 0) = 1.0f;  // zero pivot at (1, 1)
    algebra_sparse::DenseVector x;
    CholeskyCache cache;
    EXPECT_FALSE(solve_cholesky(h, algebra_sparse::DenseVector::Ones(2), x, cache, false));
    EXPECT_TRUE(h.isZero());

    const int n = 24;
    const algebra_sparse::DenseMatrix spd = 2.0f * algebra_sparse::DenseMatrix::Identity(n, n);
    const algebra_sparse::DenseVector g = -algebra_sparse::DenseVector::Ones(n);
    cache.lower_copy = algebra_sparse::DenseMatrix::Zero(n, n);
    algebra_sparse::DenseMatrix large = spd;
    const std::optional<float> largest = solve_cholesky(large, g, x, cache, false);
    ASSERT_TRUE(largest);
    EXPECT_NEAR(x(5), 0.5f, 1e-6f);
    EXPECT_EQ(*largest, x.cwiseAbs().maxCoeff());
    EXPECT_TRUE(cache.factor_valid);
    // Reassembled to the same values: compared, found equal, solved with the cached factor (a
    // factorisation would swap H's storage into the kept copy).
    large = spd;
    const float* const storage = large.data();
    ASSERT_TRUE(solve_cholesky(large, g, x, cache, false));
    EXPECT_EQ(large.data(), storage);
    EXPECT_NEAR(x(5), 0.5f, 1e-6f);
    // One entry changed at the far end of the lower triangle: factored again.
    large = spd;
    large(n - 1, 0) = 1.0f;  // the last pivot becomes 2 − 1/2
    ASSERT_TRUE(solve_cholesky(large, g, x, cache, false));
    EXPECT_NEAR(x(n - 1), 1.0f / 3.0f, 1e-6f);
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method
