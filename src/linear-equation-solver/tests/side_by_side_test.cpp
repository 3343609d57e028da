#include "lin_eq_solver/side_by_side.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lin_eq_solver/step.hpp"
#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// How a problem's friction rows name their normal rows.
enum class Links {
    Threes,  // contacts of three rows: a normal row, then two friction rows on it
    Mixed,   // contacts of two and of three rows in turn, as a leg's contacts come
    Far,     // friction rows on the normal row of the contact after theirs, or on row 0
};

// A contact-like problem: A = J Jᵀ + softening over `dofs` columns (rank-deficient when rows
// outnumber dofs, as a leg pressed at many points is), normal rows bounded below by 0 and
// friction rows on them (see Links), a warm start inside the bounds.
struct Contacts {
    uint64_t n;
    std::vector<float> a, b, x, lower, upper, tol, scratch;
    std::vector<FrictionLink> links;

    Contacts(uint64_t rows, uint64_t dofs, float softening, uint32_t seed, Links kind = Links::Threes)
        : n(rows),
          a(rows * rows),
          b(rows),
          x(rows),
          lower(rows, 0.0f),
          upper(rows, kInf),
          tol(rows),
          scratch(sweep_scratch_size(rows)),
          links(rows) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<float> j(rows * dofs);
        for (float& e : j) e = unit(random);
        for (uint64_t r = 0; r < rows; ++r) {
            for (uint64_t c = 0; c < rows; ++c) {
                float sum = 0.0f;
                for (uint64_t k = 0; k < dofs; ++k) sum += j[r * dofs + k] * j[c * dofs + k];
                a[c * rows + r] = sum + (r == c ? softening : 0.0f);
            }
            b[r] = unit(random);
            tol[r] = 1e-4f * (1.5f + unit(random));
            const uint64_t normal = normal_row(kind, r, rows);
            if (normal != r) links[r] = {1, normal, 0.8f};
            x[r] = normal == r ? 2.0f * std::fabs(unit(random)) : 0.0f;
        }
    }
    // The normal row of row r's contact (r itself for a normal row).
    static uint64_t normal_row(Links kind, uint64_t r, uint64_t rows) {
        switch (kind) {
            case Links::Threes:
                return r - r % 3;
            case Links::Mixed:
                return r - r % 5 + (r % 5 < 2 ? 0 : 2);  // rows 0, 1 | 2, 3, 4 of every five
            case Links::Far:
                if (r % 3 == 0) return r;
                return r % 3 == 1 && r - r % 3 + 3 < rows ? r - r % 3 + 3 : 0;
        }
        return r;
    }
    MixedDLCP problem() { return {{a, n, true}, b, x, links, lower, upper, tol, scratch}; }
};

struct Case {
    const char* name;
    std::vector<uint64_t> rows;  // one problem each
    uint64_t max_sweeps;
    float softening;       // 1 converges in a few sweeps, 1e-4 runs to the cap
    int64_t left_out_row;  // in the second problem, -1 for none
    int64_t poisoned_row;  // b not a number in the third problem, -1 for none
    Links links = Links::Threes;
    // In the first problem both bounds +∞ (its x becomes +∞ there), -1 for none.
    int64_t infinite_row = -1;
    bool zero_tolerance = false;  // the runs can only settle, never converge
};

// Every problem swept side by side ends as GaussSeidel::solve leaves it alone, to the bit.
TEST(SideBySide, EachLaneEndsAsTheProblemSweptAlone) {
    const std::vector<Case> cases = {
        {"legs of unequal row counts", {16, 24, 20, 18}, 100, 1e-4f, -1, -1},
        {"one lane ends early", {9, 21, 6, 12}, 100, 1.0f, -1, -1},
        {"three lanes, one and two row groups", {5, 12, 33}, 100, 1e-3f, -1, -1},
        {"two lanes", {7, 3}, 100, 1e-2f, -1, -1},
        {"one lane", {24}, 100, 1e-4f, -1, -1},
        {"one row", {1, 1}, 100, 1e-4f, -1, -1},
        {"a row left out", {15, 15, 15, 15}, 100, 1e-2f, 3, -1},
        {"a row left out in the only sweep", {15, 15, 15, 15}, 1, 1e-2f, 3, -1},
        {"a lane meets a non-finite row", {12, 15, 9, 18}, 100, 1e-3f, -1, 7},
        {"a lane meets a non-finite first row", {12, 15, 9, 18}, 100, 1e-3f, -1, 0},
        {"one sweep", {16, 24, 20, 18}, 1, 1e-4f, -1, -1},
        {"longest rows", {64, 40, 10, 63}, 30, 1e-3f, 6, 5},
        {"a problem without rows", {0, 6, 9}, 100, 1e-2f, -1, -1},
        {"contacts of two and three rows", {16, 24, 19, 20}, 100, 1e-4f, -1, -1, Links::Mixed},
        {"friction rows on far normal rows", {16, 24, 19, 20}, 100, 1e-3f, 3, -1, Links::Far},
        {"x unbounded in the last row of a short lane", {16, 24, 20, 18}, 100, 1e-3f, -1, -1, Links::Threes, 15},
        {"x unbounded within a lane", {16, 24, 20, 18}, 100, 1e-3f, -1, -1, Links::Mixed, 7},
        {"runs that settle", {12, 15, 9, 18}, 300, 1.0f, -1, -1, Links::Mixed, -1, true},
        {"contacts filling 25 to 32 rows", {26, 32, 25, 29}, 100, 1e-4f, -1, -1, Links::Mixed},
        {"far normal rows in 25 to 32 rows", {26, 32, 28, 31}, 100, 1e-3f, -1, -1, Links::Far},
        {"32 rows, a row left out and a non-finite row", {32, 32, 32, 26}, 100, 1e-3f, 10, 20, Links::Mixed},
        {"33 rows, a row left out and a non-finite row", {33, 33, 33, 26}, 100, 1e-3f, 30, 31, Links::Mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Contacts> alone;
        for (uint64_t k = 0; k < c.rows.size(); ++k) {
            alone.emplace_back(c.rows[k], 3, c.softening, static_cast<uint32_t>(17 * k + c.rows[k]), c.links);
            Contacts& p = alone.back();
            if (k == 0 && c.infinite_row >= 0) {
                p.lower[c.infinite_row] = kInf;
                p.upper[c.infinite_row] = kInf;
            }
            if (c.zero_tolerance) std::fill(p.tol.begin(), p.tol.end(), 0.0f);
            if (k == 1 && c.left_out_row >= 0) {
                p.lower[c.left_out_row] = 1.0f;
                p.upper[c.left_out_row] = 0.0f;
                p.x[c.left_out_row] = 1e3f;  // its move to 0 would be the sweep's largest if it counted
            }
            if (k == 2 && c.poisoned_row >= 0) p.b[c.poisoned_row] = kNaN;
        }
        std::vector<Contacts> together = alone;
        std::vector<MixedDLCP> problems;
        std::vector<MixedDLCP*> lanes;
        uint64_t longest = 0;
        for (Contacts& p : together) {
            problems.push_back(p.problem());
            longest = std::max(longest, p.n);
        }
        for (MixedDLCP& p : problems) lanes.push_back(&p);
        std::vector<SweepRun> runs(lanes.size());
        std::vector<float> scratch(side_by_side_scratch_size(longest));
        solve_side_by_side(lanes, c.max_sweeps, runs, scratch);

        bool some_ended_early = false;
        for (uint64_t k = 0; k < alone.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "problem " << k);
            MixedDLCP problem = alone[k].problem();
            const SweepRun run = GaussSeidel{}.solve(problem, c.max_sweeps);
            EXPECT_EQ(runs[k].sweeps, run.sweeps);
            EXPECT_EQ(runs[k].end, run.end);
            EXPECT_EQ(std::bit_cast<uint32_t>(runs[k].residual), std::bit_cast<uint32_t>(run.residual));
            EXPECT_EQ(runs[k].left_out, run.left_out);
            for (uint64_t i = 0; i < alone[k].n; ++i) {
                EXPECT_EQ(std::bit_cast<uint32_t>(together[k].x[i]), std::bit_cast<uint32_t>(alone[k].x[i]))
                    << "row " << i;
            }
            some_ended_early |= run.sweeps < c.max_sweeps;
            if (k == 1 && c.left_out_row >= 0) {
                EXPECT_GE(run.left_out, 1u);
            }
            if ((k == 2 && c.poisoned_row >= 0) || (k == 0 && c.infinite_row >= 0)) {
                EXPECT_EQ(run.end, RunEnd::NonFinite);
            }
            if (c.zero_tolerance) {
                EXPECT_EQ(run.end, RunEnd::Settled);
            }
        }
        // The cases mean what they say: lanes of one group end at different sweeps.
        if (c.softening == 1.0f || c.poisoned_row >= 0) {
            EXPECT_TRUE(some_ended_early);
        }
    }
}

TEST(SideBySide, RefusesMoreProblemsThanLanesAndTooLittleScratch) {
    std::vector<Contacts> contacts(kSideBySideLanes + 1, Contacts(6, 3, 1.0f, 1));
    std::vector<MixedDLCP> problems;
    for (Contacts& p : contacts) problems.push_back(p.problem());
    std::vector<MixedDLCP*> lanes;
    for (MixedDLCP& p : problems) lanes.push_back(&p);
    std::vector<SweepRun> runs(lanes.size());
    std::vector<float> scratch(side_by_side_scratch_size(6));
    EXPECT_THROW(solve_side_by_side(lanes, 10, runs, scratch), velor_utils::FatalError);
    std::vector<float> short_scratch(side_by_side_scratch_size(6) - 1);
    EXPECT_THROW(solve_side_by_side(std::span(lanes).first(2), 10, runs, short_scratch), velor_utils::FatalError);
}

}  // namespace
}  // namespace lin_eq_solver
