/*
 * Runs the sweep solvers on small systems A x + b with bounds and friction links, and checks x and
 * the reported outcome after one sweep or after a whole run. Lcp owns the arrays and hands out
 * views of them, so what a sweep writes shows in the Lcp's own x, and its scratch lasts from one
 * sweep to the next. Sweeps on one Lcp are numbered from 0 upwards. Larger systems come from
 * dominant_problem, which picks the answer first and derives b from it. Several tests copy an Lcp
 * before its first sweep, drive the two copies along different paths and require the same x.
 */
#include "lin_eq_solver/step.hpp"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Owns the storage behind a MixedDLCP. It must outlive the problems made from it, and resizing a
// vector calls for a new problem.
struct Lcp {
    uint64_t n;
    std::vector<float> a, b, x, lower, upper, tol;
    std::vector<FrictionLink> links;
    std::vector<float> scratch;

    // Members are initialized in declaration order, so n reads the size of b_in before b takes its
    // contents, and x, tol, links and scratch can then be sized from n. By default x starts at 0
    // and no row is a friction row.
    Lcp(std::vector<float> a_in, std::vector<float> b_in, std::vector<float> lo, std::vector<float> hi)
        : n(b_in.size()),
          a(std::move(a_in)),
          b(std::move(b_in)),
          x(n, 0.0f),
          lower(std::move(lo)),
          upper(std::move(hi)),
          tol(n, 1e-6f),
          links(n),
          scratch(sweep_scratch_size(n)) {}
    // Builds a new view at each call over the same vectors. The matrix is not marked symmetric
    // here; tests that want the symmetric layout set the flag on the returned problem.
    MixedDLCP problem() { return {{a, n}, b, x, links, lower, upper, tol, scratch}; }
};

// Returns the number of sweeps taken, counting the one that reported convergence, or -1 when the
// limit runs out. The problem is taken by value so that a temporary can be passed, yet the moves
// still land in the Lcp it views.
template <class Stepper>
int sweep_until_converged(const Stepper& stepper, MixedDLCP problem, int limit = 200) {
    for (int k = 0; k < limit; ++k) {
        // Only Converged ends the loop. A non-finite or stalled sweep is followed by further ones
        // and can end in -1.
        if (stepper.step(problem, k).outcome == SweepOutcome::Converged) return k + 1;
    }
    return -1;
}

TEST(GaussSeidel, SingleBoundedRowHitsItsBound) {
    // 2 x - 6 = 0 gives 3, clamped to the upper bound 1; with b = +6 the answer -3 clamps to 0.
    Lcp upper_case({2.0f}, {-6.0f}, {0.0f}, {1.0f});
    // A result above 0 rules out the -1 of a run that hit the limit. The first sweep moves x to 1
    // and the second finds nothing left to move.
    EXPECT_GT(sweep_until_converged(GaussSeidel{}, upper_case.problem()), 0);
    EXPECT_EQ(upper_case.x[0], 1.0f);
    Lcp lower_case({2.0f}, {6.0f}, {0.0f}, {1.0f});
    sweep_until_converged(GaussSeidel{}, lower_case.problem());
    EXPECT_EQ(lower_case.x[0], 0.0f);
}

TEST(GaussSeidel, TwoCoupledRowsReachTheKnownSolution) {
    // [[2, 1], [1, 2]] x = [3, 3] has x = (1, 1), inside the bounds.
    Lcp lcp({2.0f, 1.0f, 1.0f, 2.0f}, {-3.0f, -3.0f}, {-10.0f, -10.0f}, {10.0f, 10.0f});
    EXPECT_GT(sweep_until_converged(GaussSeidel{}, lcp.problem()), 0);
    EXPECT_NEAR(lcp.x[0], 1.0f, 1e-5f);
    EXPECT_NEAR(lcp.x[1], 1.0f, 1e-5f);
}

TEST(GaussSeidel, TwoCoupledRowsWithActiveBound) {
    // [[2, 1], [1, 2]] x + (-4, 1) with x >= 0: x1 = 0, x0 = 2, w1 = 2 + 1 = 3 >= 0.
    Lcp lcp({2.0f, 1.0f, 1.0f, 2.0f}, {-4.0f, 1.0f}, {0.0f, 0.0f}, {kInf, kInf});
    // Sweep 0 sets x0 = 4 / 2 = 2; row 1 then sees 1 + 2 = 3, wants -1.5 and is clamped to 0.
    // Sweep 1 moves neither row.
    sweep_until_converged(GaussSeidel{}, lcp.problem());
    EXPECT_NEAR(lcp.x[0], 2.0f, 1e-6f);
    EXPECT_EQ(lcp.x[1], 0.0f);
}

TEST(GaussSeidel, ReadsRowsOfAGeneralMatrix) {
    // Rows [2, 1] and [0, 1] (column-major storage): A x = (3, 1) gives x = (1, 1); reading
    // columns as rows would give (1.5, -0.5).
    Lcp lcp({2.0f, 0.0f, 1.0f, 1.0f}, {-3.0f, -1.0f}, {-10.0f, -10.0f}, {10.0f, 10.0f});
    // Sweep 0 gives x0 = 3 / 2 = 1.5 and x1 = 1; sweep 1 corrects x0 to (3 - 1) / 2 = 1.
    EXPECT_GT(sweep_until_converged(GaussSeidel{}, lcp.problem()), 0);
    EXPECT_NEAR(lcp.x[0], 1.0f, 1e-5f);
    EXPECT_NEAR(lcp.x[1], 1.0f, 1e-5f);
}

// Strictly diagonally dominant, so Gauss-Seidel converges; coupled beyond the neighbours,
// and unsymmetric unless asked, with x* = (1, −2, 3, ...) its answer inside wide bounds.
Lcp dominant_problem(uint64_t n, bool symmetric) {
    std::vector<float> a(n * n, 0.0f);
    for (uint64_t i = 0; i < n; ++i) {
        for (uint64_t j = 0; j < n; ++j) {
            // The distance is taken from the larger index, because i - j in unsigned arithmetic
            // would wrap for i < j.
            const uint64_t gap = i > j ? i - j : j - i;
            if (gap == 0 || gap > 3) continue;
            // Couplings are 1/2, 1/3 and 1/4 at distances 1, 2 and 3. A row's off-diagonal
            // magnitudes sum to at most 2 · 13/12, about 2.17, which stays below the diagonal of
            // 4.
            const float coupling = 1.0f / static_cast<float>(gap + 1);
            // Entry (i, j) is stored at j * n + i, column by column. In the general case entries
            // below the diagonal are halved and negated, so swapping rows and columns would change
            // the answer.
            a[j * n + i] = symmetric || i < j ? coupling : -0.5f * coupling;
        }
        a[i * n + i] = 4.0f;
    }
    std::vector<float> answer(n);
    // Gives 0.125, -0.5, 0.375, -1, and so on: multiples of 1/8, which float holds exactly. At 41
    // rows the largest magnitude is 10, well inside the bounds of ±100.
    for (uint64_t i = 0; i < n; ++i) answer[i] = static_cast<float>(i + 1) * (i % 2 == 0 ? 1.0f : -2.0f) / 8.0f;
    std::vector<float> b(n, 0.0f);
    // b = -A · answer, so A x + b vanishes at the answer up to float rounding.
    for (uint64_t i = 0; i < n; ++i) {
        for (uint64_t j = 0; j < n; ++j) b[i] -= a[j * n + i] * answer[j];
    }
    Lcp lcp(a, b, std::vector<float>(n, -100.0f), std::vector<float>(n, 100.0f));
    // Between 8 and 16 adjacent floats lie about 1e-6 apart, so 2e-6 leaves the largest rows about
    // two units of movement. A much tighter tolerance could make a run stall instead of converge.
    lcp.tol.assign(n, 2e-6f);
    return lcp;
}

// Row counts on both sides of the lane widths and of the longest rows held in registers.
TEST(GaussSeidel, ReachesTheAnswerOfProblemsOfEveryWidth) {
    for (const uint64_t n : {1u, 5u, 8u, 9u, 16u, 17u, 31u, 32u, 33u, 41u}) {
        for (const bool symmetric : {true, false}) {
            SCOPED_TRACE(testing::Message() << n << (symmetric ? " symmetric" : " general"));
            Lcp lcp = dominant_problem(n, symmetric);
            MixedDLCP problem = lcp.problem();
            // The flag promises that A equals its transpose, so it may be set only for matrices
            // built symmetric.
            problem.a.symmetric = symmetric;
            // The first sweep from 0 against a plain one in double: each row sees the rows
            // before it already moved.
            std::vector<double> reference(n, 0.0);
            // The diagonal term adds nothing to the residual, since reference[i] is still 0 when
            // row i is reached. Bounds are left out because the ±100 of the problem do not bind.
            for (uint64_t i = 0; i < n; ++i) {
                double residual = lcp.b[i];
                for (uint64_t j = 0; j < n; ++j) residual += double{lcp.a[j * n + i]} * reference[j];
                reference[i] -= residual / double{lcp.a[i * n + i]};
            }
            GaussSeidel{}.step(problem, 0);
            for (uint64_t i = 0; i < n; ++i) EXPECT_NEAR(lcp.x[i], reference[i], 1e-5) << "first sweep, row " << i;
            // Starts at 1 because sweep 0 has already run above; the count doubles as the index of
            // the next sweep.
            int sweeps = 1;
            while (sweeps < 200 && GaussSeidel{}.step(problem, sweeps).outcome != SweepOutcome::Converged) ++sweeps;
            ASSERT_LT(sweeps, 200);
            for (uint64_t i = 0; i < n; ++i) {
                const float answer = static_cast<float>(i + 1) * (i % 2 == 0 ? 1.0f : -2.0f) / 8.0f;
                EXPECT_NEAR(lcp.x[i], answer, 1e-5f) << "row " << i;
            }
        }
    }
}

// The matrix is laid out once a solve; x is read afresh at every sweep.
TEST(GaussSeidel, FollowsAnXMovedBetweenSweepsAndChecksItsScratch) {
    for (const uint64_t n : {6u, 40u}) {
        SCOPED_TRACE(n);
        Lcp lcp = dominant_problem(n, true);
        MixedDLCP problem = lcp.problem();
        GaussSeidel{}.step(problem, 0);
        // Assigning the same number of elements keeps the vector's storage, so the view in problem
        // stays valid and sees the new values.
        lcp.x.assign(n, 0.5f);
        GaussSeidel{}.step(problem, 1);

        // The fresh problem starts at 0.5 and takes its first sweep from there. Exact equality
        // below then shows that nothing of the x before the move was carried over into sweep 1.
        Lcp fresh = dominant_problem(n, true);
        fresh.x.assign(n, 0.5f);
        MixedDLCP fresh_problem = fresh.problem();
        GaussSeidel{}.step(fresh_problem, 0);
        EXPECT_EQ(lcp.x, fresh.x);
    }
    Lcp lcp = dominant_problem(9, true);
    // The scratch is shortened before problem() is called, because the view takes its length at
    // that moment.
    lcp.scratch.resize(sweep_scratch_size(9) - 1);
    MixedDLCP problem = lcp.problem();
    try {
        GaussSeidel{}.step(problem, 0);
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "Sweep scratch holds 247 floats; 9 rows need 248.");
    }
}

TEST(GaussSeidel, FrictionClampedToMuTimesNormalImpulse) {
    // Normal row pushed to 2; friction row wants 5 but |x| <= 0.5 · 2.
    for (const float push : {5.0f, -5.0f}) {
        // The identity matrix leaves the rows uncoupled, so the friction link is the only way row
        // 0 can affect row 1. The stored bounds of row 1 are infinite and the limit of ±1 comes
        // from the link alone.
        Lcp lcp({1.0f, 0.0f, 0.0f, 1.0f}, {-2.0f, -push}, {0.0f, -kInf}, {kInf, kInf});
        // The link holds the presence flag, the index of the normal row and the friction
        // coefficient, in that order.
        lcp.links[1] = {1, 0, 0.5f};
        sweep_until_converged(GaussSeidel{}, lcp.problem());
        EXPECT_EQ(lcp.x[0], 2.0f);
        EXPECT_EQ(lcp.x[1], std::copysign(1.0f, push));
    }
}

TEST(GaussSeidel, FrictionOfSeparatedNormalIsExactlyZero) {
    // The normal row wants -2 and is clamped to 0, so the friction limit is 0.8 · 0 and the wanted
    // 5 becomes 0. One sweep is enough because row 0 comes before row 1.
    Lcp lcp({1.0f, 0.0f, 0.0f, 1.0f}, {2.0f, -5.0f}, {0.0f, -kInf}, {kInf, kInf});
    lcp.links[1] = {1, 0, 0.8f};
    MixedDLCP problem = lcp.problem();
    GaussSeidel{}.step(problem, 0);
    EXPECT_EQ(lcp.x[0], 0.0f);
    EXPECT_EQ(lcp.x[1], 0.0f);
}

TEST(GaussSeidel, NonFiniteRowStopsTheSweepThere) {
    // Rows 0-2 update, row 3 has a NaN right-hand side, row 4 stays untouched.
    const uint64_t n = 5;
    std::vector<float> a(n * n, 0.0f);
    for (uint64_t i = 0; i < n; ++i) a[i * n + i] = 1.0f;
    Lcp lcp(a, {-1.0f, -1.0f, -1.0f, kNaN, -1.0f}, std::vector<float>(n, -kInf), std::vector<float>(n, kInf));
    MixedDLCP problem = lcp.problem();
    EXPECT_EQ(GaussSeidel{}.step(problem, 0).outcome, SweepOutcome::NonFinite);
    // Row 3 keeps its old 0 and does not take the NaN. The vector comparison would also fail on a
    // stored NaN, which equals nothing.
    EXPECT_EQ(lcp.x, (std::vector<float>{1.0f, 1.0f, 1.0f, 0.0f, 0.0f}));
}

TEST(GaussSeidel, UnusableBoundsLeaveTheRowOutOfTheSweepAndItsConvergence) {
    // Two kinds of unusable bounds: one that is not a number, and a lower bound above the upper
    // one.
    for (const auto& [lo, hi] : {std::pair{kNaN, 1.0f}, std::pair{1.0f, 0.0f}}) {
        Lcp lcp({1.0f, 0.0f, 0.0f, 1.0f}, {-1.0f, -1.0f}, {lo, 0.0f}, {hi, 2.0f});
        // Starting away from 0 shows that the sweep itself sets the left-out row to 0.
        lcp.x[0] = 5.0f;
        MixedDLCP problem = lcp.problem();
        SweepResult sweep;
        EXPECT_NO_THROW(sweep = GaussSeidel{}.step(problem, 0));
        EXPECT_EQ(lcp.x[0], 0.0f);  // left out, impulse 0
        EXPECT_EQ(lcp.x[1], 1.0f);
        EXPECT_EQ(sweep.left_out, 1u);
        sweep = GaussSeidel{}.step(problem, 1);
        EXPECT_EQ(sweep.outcome, SweepOutcome::Converged);  // the left-out row does not hold it back
        // Still 1 after the second sweep: the count belongs to a single sweep and does not add up.
        EXPECT_EQ(sweep.left_out, 1u);
    }
}

TEST(GaussSeidel, StallsWhenNoRowMovesBeyondFloatResolution) {
    // A converging problem with a tolerance float32 cannot reach: the sweeps stall instead.
    Lcp lcp({2.0f, 1.0f, 1.0f, 2.0f}, {-0.3f, -0.7f}, {-10.0f, -10.0f}, {10.0f, 10.0f});
    // With a tolerance of 0 the run has to end through the stalled flag.
    lcp.tol = {0.0f, 0.0f};
    MixedDLCP problem = lcp.problem();
    SweepResult sweep = GaussSeidel{}.step(problem, 0);
    EXPECT_FALSE(sweep.stalled);
    int k = 1;
    while (!sweep.stalled && k < 1000) sweep = GaussSeidel{}.step(problem, k++);
    // For this matrix the error shrinks about fourfold a sweep, so float resolution is reached
    // after a dozen or so sweeps, far below 100.
    EXPECT_LT(k, 100);
    // [[2, 1], [1, 2]] x = (0.3, 0.7): x = (−0.1, 1.1) / 3, met up to rounding.
    EXPECT_NEAR(lcp.x[0], -0.1f / 3.0f, 1e-6f);
    EXPECT_NEAR(lcp.x[1], 1.1f / 3.0f, 1e-6f);
    // A slack of 0 still allows for rounding in the check, so a stalled x can pass.
    EXPECT_TRUE(problem.satisfied_within(0.0f));
}

TEST(GaussSeidel, InfiniteToleranceNeverBlocksConvergence) {
    Lcp lcp({1.0f}, {-100.0f}, {-kInf}, {kInf});
    lcp.tol[0] = kInf;
    MixedDLCP problem = lcp.problem();
    const SweepResult sweep = GaussSeidel{}.step(problem, 0);
    // The row moves by 100 in this sweep and still counts as converged. The move is reported all
    // the same, as 100 and as its square 10000.
    EXPECT_EQ(sweep.outcome, SweepOutcome::Converged);
    EXPECT_EQ(sweep.max_delta, 100.0f);
    EXPECT_EQ(sweep.sum_sq_delta, 10000.0f);
}

TEST(GaussSeidel, LinearEquationsSolveAndNeverReportNonFinite) {
    std::vector<float> a{4.0f, 1.0f, 1.0f, 3.0f}, b{-1.0f, -2.0f}, x{0.0f, 0.0f}, tol{1e-7f, 1e-7f};
    // Linear equations carry no bounds, friction links or scratch, only the matrix, b, x and the
    // tolerances.
    LinearEquations problem{{a, 2}, b, x, tol};
    for (int k = 0; k < 100; ++k) {
        if (GaussSeidel{}.step(problem, k).outcome == SweepOutcome::Converged) break;
    }
    // The determinant is 4 · 3 - 1 · 1 = 11, which gives x = ((3 - 2) / 11, (8 - 1) / 11).
    EXPECT_NEAR(x[0], 1.0f / 11.0f, 1e-6f);
    EXPECT_NEAR(x[1], 7.0f / 11.0f, 1e-6f);

    b[0] = kNaN;
    // With a NaN in b the sweep reports only that it has not converged, so a loop over linear
    // equations needs its own limit to end.
    EXPECT_EQ(GaussSeidel{}.step(problem, 0).outcome, SweepOutcome::NotConverged);
}

TEST(SoR, RelaxationFactorRange) {
    EXPECT_NO_THROW(SoR(0.0f));
    EXPECT_NO_THROW(SoR(2.0f));
    try {
        // The next float above 2 is the smallest value that must be refused, so both ends of the
        // range are included.
        SoR bad(std::nextafter(2.0f, 3.0f));
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "Relaxation factor must be in the range [0, 2]. current is 2.0000002");
    }
    // Comparisons with NaN are false, so a check written as "below 0 or above 2" would let it
    // through.
    EXPECT_THROW(SoR(std::numeric_limits<float>::quiet_NaN()), velor_utils::FatalError);
}

TEST(SoR, ZeroFactorNeverMovesAndOneMatchesGaussSeidel) {
    Lcp still({2.0f}, {-6.0f}, {-kInf}, {kInf});
    MixedDLCP problem = still.problem();
    // Converged means that the rows stopped moving, not that the equation holds: x stays at 0
    // although 2 · 0 - 6 is far from 0.
    EXPECT_EQ(SoR(0.0f).step(problem, 0).outcome, SweepOutcome::Converged);
    EXPECT_EQ(still.x[0], 0.0f);

    Lcp a({2.0f, 1.0f, 1.0f, 2.0f}, {-3.0f, -3.0f}, {-10.0f, -10.0f}, {10.0f, 10.0f});
    Lcp b = a;
    for (int k = 0; k < 5; ++k) {
        // The views are rebuilt for each sweep, but they refer to the same x and scratch, so the
        // sweeps still form one run.
        MixedDLCP pa = a.problem();
        MixedDLCP pb = b.problem();
        SoR(1.0f).step(pa, k);
        GaussSeidel{}.step(pb, k);
    }
    EXPECT_NEAR(a.x[0], b.x[0], 1e-6f);
    EXPECT_NEAR(a.x[1], b.x[1], 1e-6f);
}

TEST(DynSoR, NormalRowMovesHalfwayFrictionRowAllTheWay) {
    Lcp lcp({1.0f, 0.0f, 0.0f, 1.0f}, {-4.0f, -1.0f}, {0.0f, -kInf}, {kInf, kInf});
    lcp.links[1] = {1, 0, 1.0f};
    // The stepper's rule refers to this copy, which therefore has to outlive the stepper.
    const std::vector<FrictionLink> links = lcp.links;
    const DynSoR stepper([&links](uint64_t i) { return links[i].present != 0 ? 1.0f : 0.5f; });
    MixedDLCP problem = lcp.problem();
    stepper.step(problem, 0);
    EXPECT_EQ(lcp.x[0], 2.0f);  // halfway to 4
    EXPECT_EQ(lcp.x[1], 1.0f);  // all the way to 1 (inside ±1 · 2)
}

// A matrix marked symmetric is read from its columns; on an exactly symmetric matrix every
// stepper must then move exactly as on the general layout, sweep by sweep.
TEST(Sweeps, SymmetricLayoutMovesLikeTheGeneralOne) {
    const auto per_row = [](uint64_t i) { return i == 0 ? 1.0f : 0.5f; };
    // Each call builds its stepper anew, so whatever carries over from sweep to sweep lives in the
    // problem's arrays.
    const std::vector<std::pair<const char*, std::function<SweepResult(MixedDLCP&, uint64_t)>>> steppers = {
        {"GaussSeidel", [](MixedDLCP& p, uint64_t k) { return GaussSeidel{}.step(p, k); }},
        {"SoR", [](MixedDLCP& p, uint64_t k) { return SoR(1.3f).step(p, k); }},
        {"DynSoR", [per_row](MixedDLCP& p, uint64_t k) { return DynSoR(per_row).step(p, k); }},
    };
    // Distinct entries, row 1 clamped at its lower bound, row 2 a friction row on row 0.
    const std::vector<float> a = {4.0f, 1.0f, 0.5f, 1.0f, 3.0f, -0.25f, 0.5f, -0.25f, 2.0f};
    for (const auto& [name, step] : steppers) {
        SCOPED_TRACE(name);
        Lcp general(a, {-4.0f, 2.0f, -3.0f}, {0.0f, 0.0f, -kInf}, {kInf, kInf, kInf});
        general.links[2] = {1, 0, 0.4f};
        // Copied before the first sweep, so both start from the same x and have separate scratch.
        Lcp symmetric = general;
        for (uint64_t k = 0; k < 6; ++k) {
            MixedDLCP g = general.problem();
            MixedDLCP s = symmetric.problem();
            s.a.symmetric = true;
            const SweepResult rg = step(g, k);
            const SweepResult rs = step(s, k);
            EXPECT_EQ(general.x, symmetric.x) << "sweep " << k;
            EXPECT_EQ(rg.max_delta, rs.max_delta);
            EXPECT_EQ(rg.outcome, rs.outcome);
        }
        // In the first Gauss-Seidel sweep x0 = 1, row 1 wants -(2 + 1) / 3 = -1 and is clamped to
        // 0, and row 2 wants 1.25 but is held to 0.4 · 1. Bound and friction limit are thus both
        // at work in the comparison.
        EXPECT_EQ(general.x[1], 0.0f);
        EXPECT_NE(general.x[2], 0.0f);
    }
}

// Plain rows take 1, friction rows their own factor and other rows the common one, sweep by
// sweep exactly as a per-row rule saying the same; both factors are range-checked.
TEST(RowKindSoR, RelaxesEachKindOfRowByItsFactor) {
    const std::vector<float> a = {4.0f, 1.0f, 0.5f, 1.0f, 3.0f, -0.25f, 0.5f, -0.25f, 2.0f};
    // Row 0 is the one that changes: with no plain rows it takes the common 0.7, with one plain
    // row it takes 1. Row 1 takes 0.7 and friction row 2 takes 1.2 both times.
    for (const uint64_t plain_rows : {0u, 1u}) {
        SCOPED_TRACE(plain_rows);
        Lcp kinds(a, {-4.0f, -2.0f, -3.0f}, {-kInf, 0.0f, -kInf}, {kInf, kInf, kInf});
        kinds.links[2] = {1, 0, 0.4f};
        Lcp rule = kinds;
        const std::vector<FrictionLink> links = kinds.links;
        const RowKindSoR stepper(plain_rows, 0.7f, 1.2f);
        const DynSoR reference([&links, plain_rows](uint64_t i) {
            if (i < plain_rows) return 1.0f;
            return links[i].present != 0 ? 1.2f : 0.7f;
        });
        for (uint64_t k = 0; k < 6; ++k) {
            MixedDLCP p = kinds.problem();
            MixedDLCP q = rule.problem();
            // Both sweeps run inside this comparison, so x may be compared only after it.
            EXPECT_EQ(stepper.step(p, k).max_delta, reference.step(q, k).max_delta);
            EXPECT_EQ(kinds.x, rule.x) << "sweep " << k;
        }
    }
    EXPECT_THROW(RowKindSoR(0, 2.5f, 1.0f), velor_utils::FatalError);
    EXPECT_THROW(RowKindSoR(0, 1.0f, -0.1f), velor_utils::FatalError);
}

// One call running many sweeps holds x between them; it must leave the same bits, after the
// same number of sweeps, as the sweeps run one at a time under the same rule, for every kind
// of stepper and for rows held in registers and read from memory alike.
TEST(Solve, RunsTheSweepsOneAtATimeWouldRun) {
    using Step = std::function<SweepResult(MixedDLCP&, uint64_t)>;
    using Solve = std::function<SweepRun(MixedDLCP&, uint64_t)>;
    const auto per_row = [](uint64_t i) { return i % 3 == 0 ? 1.0f : 0.6f; };
    const RowKindSoR kinds(2, 0.5f, 1.0f);
    const std::vector<std::tuple<const char*, Step, Solve>> steppers = {
        {"GaussSeidel", [](MixedDLCP& p, uint64_t k) { return GaussSeidel{}.step(p, k); },
         [](MixedDLCP& p, uint64_t m) { return GaussSeidel{}.solve(p, m); }},
        {"SoR", [](MixedDLCP& p, uint64_t k) { return SoR(1.3f).step(p, k); },
         [](MixedDLCP& p, uint64_t m) { return SoR(1.3f).solve(p, m); }},
        {"RowKindSoR", [kinds](MixedDLCP& p, uint64_t k) { return kinds.step(p, k); },
         [kinds](MixedDLCP& p, uint64_t m) { return kinds.solve(p, m); }},
        {"DynSoR", [per_row](MixedDLCP& p, uint64_t k) { return DynSoR(per_row).step(p, k); },
         [per_row](MixedDLCP& p, uint64_t m) { return DynSoR(per_row).solve(p, m); }},
    };
    struct Case {
        const char* name;
        uint64_t n;
        uint64_t max_sweeps;
        float tol;
        bool friction;  // row 2 a friction row on row 0
        bool left_out;  // row 1's bounds unusable
        bool poisoned;  // row n - 1's constant not a number
    };
    const std::vector<Case> cases = {
        {"converges, first quad of a pair", 4, 200, 2e-6f, false, false, false},
        {"converges, first quad of a pair, friction", 4, 200, 2e-6f, true, false, false},
        {"converges, one quad pair", 7, 200, 2e-6f, false, false, false},
        {"converges, three quads", 12, 200, 2e-6f, false, false, false},
        {"converges, one quad pair, friction", 7, 200, 2e-6f, true, false, false},
        {"converges, held rows", 13, 200, 2e-6f, false, false, false},
        {"converges, held rows, friction", 13, 200, 2e-6f, true, false, false},
        {"held rows, whole quad pairs", 32, 200, 2e-6f, false, false, false},
        {"held rows, whole quad pairs, friction", 32, 200, 2e-6f, true, false, false},
        {"longest held rows, a padding quad", 33, 200, 2e-6f, true, false, false},
        {"longest held rows", 37, 200, 2e-6f, true, false, false},
        {"rows read from memory", 45, 200, 2e-6f, true, false, false},
        {"sweep limit", 13, 3, 0.0f, false, false, false},
        {"sweep limit, friction", 13, 3, 0.0f, true, false, false},
        {"stalls at float resolution", 9, 1000, 0.0f, false, false, false},
        {"stalls at float resolution, friction", 9, 1000, 0.0f, true, false, false},
        {"a row left out", 13, 200, 2e-6f, false, true, false},
        {"a row left out, from memory", 45, 200, 2e-6f, false, true, false},
        {"non-finite row", 13, 200, 2e-6f, false, false, true},
        {"non-finite row, friction", 13, 200, 2e-6f, true, false, true},
        {"non-finite row, first quad of a pair", 4, 200, 2e-6f, false, false, true},
        {"non-finite row, from memory", 45, 200, 2e-6f, false, false, true},
        {"a row left out, two wide registers", 26, 200, 2e-6f, true, true, false},
        {"non-finite row, two wide registers", 32, 200, 2e-6f, true, false, true},
    };
    for (const auto& [name, step, solve] : steppers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << ", " << c.name);
            Lcp one_call = dominant_problem(c.n, true);
            // Replaces the tolerance of dominant_problem; the cases with 0 can end only by
            // settling or at the sweep limit.
            one_call.tol.assign(c.n, c.tol);
            // Row 3 clamped at a bound.
            one_call.lower[3] = 0.0f;
            // Row 0 has to stay at or above 0 here, since a friction row under a negative normal
            // is left out and would spoil the count of 0 expected below.
            if (c.friction) one_call.links[2] = {1, 0, 0.05f};
            if (c.left_out) one_call.lower[1] = kNaN;
            if (c.poisoned) one_call.b[c.n - 1] = kNaN;
            one_call.x.assign(c.n, 0.25f);
            // Copied once all changes are in, so both paths start from the same data.
            Lcp by_sweep = one_call;

            MixedDLCP p = one_call.problem();
            p.a.symmetric = true;
            const SweepRun run = solve(p, c.max_sweeps);

            MixedDLCP q = by_sweep.problem();
            q.a.symmetric = true;
            SweepRunRule rule(c.max_sweeps);
            // The loop body is empty: the condition runs sweep k and hands its result to the rule,
            // which also enforces the sweep limit.
            for (uint64_t k = 0; !rule.ends(step(q, k)); ++k) {
            }
            EXPECT_EQ(run.sweeps, rule.run().sweeps);
            EXPECT_EQ(run.end, rule.run().end);
            EXPECT_EQ(run.residual, rule.run().residual);
            EXPECT_EQ(run.left_out, rule.run().left_out);
            for (uint64_t i = 0; i < c.n; ++i) {
                // Comparing bits tells +0 from -0, which a float comparison would treat as equal.
                EXPECT_EQ(std::bit_cast<uint32_t>(one_call.x[i]), std::bit_cast<uint32_t>(by_sweep.x[i])) << "row " << i;
            }
            // The order of the branches matters: the sweep limit cases also have a tolerance of 0,
            // so the limit has to be tested before the tolerance. The sweep that meets the
            // non-finite row is itself counted, hence 1.
            if (c.poisoned) {
                EXPECT_EQ(run.end, RunEnd::NonFinite);
                EXPECT_EQ(run.sweeps, 1u);
            } else if (c.max_sweeps == 3) {
                EXPECT_EQ(run.end, RunEnd::Limit);
                EXPECT_EQ(run.sweeps, 3u);
            } else if (c.tol == 0.0f) {
                EXPECT_EQ(run.end, RunEnd::Settled);
            } else {
                EXPECT_EQ(run.end, RunEnd::Converged);
                EXPECT_EQ(run.left_out, c.left_out ? 1u : 0u);
            }
        }
    }
    Lcp untouched = dominant_problem(5, true);
    MixedDLCP problem = untouched.problem();
    // A limit of 0 runs no sweep and leaves x as it was.
    EXPECT_EQ(GaussSeidel{}.solve(problem, 0).sweeps, 0u);
    EXPECT_EQ(untouched.x, std::vector<float>(5, 0.0f));
}

// The plateau rule: moves that set no new low, small beside the values, end the run after
// kPlateauSweeps of them; a new low or a large move starts the count again.
TEST(SweepRunRule, EndsOnTheRoundingFloor) {
    SweepRunRule rule(1000);
    SweepResult floor;
    floor.outcome = SweepOutcome::NotConverged;
    // With stalled false and the outcome not converged, only the plateau count can end this run,
    // as the limit of 1000 is meant to stay out of reach.
    floor.stalled = false;
    floor.max_delta = 1e-5f;
    floor.max_abs_x = 1.0f;
    EXPECT_FALSE(rule.ends(floor));  // a first low
    // Repeating the same move sets no new low, so these sweeps count towards the plateau and stop
    // one short of it.
    for (uint64_t k = 1; k < kPlateauSweeps; ++k) EXPECT_FALSE(rule.ends(floor)) << k;
    SweepResult large = floor;
    // A move of 1 beside values of 1 is large and clears the count. The earlier low of 1e-5 still
    // stands, so the next small move counts at once.
    large.max_delta = 1.0f;
    EXPECT_FALSE(rule.ends(large));
    for (uint64_t k = 1; k < kPlateauSweeps; ++k) EXPECT_FALSE(rule.ends(floor)) << k;
    EXPECT_TRUE(rule.ends(floor));
    EXPECT_EQ(rule.run().end, RunEnd::Settled);
    // One first low, kPlateauSweeps - 1 small moves, one large move and kPlateauSweeps small moves
    // add up to 2 · kPlateauSweeps + 1.
    EXPECT_EQ(rule.run().sweeps, 2 * kPlateauSweeps + 1);
}

}  // namespace
}  // namespace lin_eq_solver
