#include "lin_eq_solver/problem.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"

namespace lin_eq_solver {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A normal row (bounds [0, inf)) followed by one friction row with coefficient mu.
struct Contact {
    std::vector<float> a{1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<float> b{0.0f, 0.0f};
    std::vector<float> x;
    std::vector<FrictionLink> links{{0, 0, 0.0f}, {1, 0, 0.5f}};
    std::vector<float> lower{0.0f, -kInf};
    std::vector<float> upper{kInf, kInf};
    std::vector<float> tol{1e-6f, 1e-6f};

    explicit Contact(std::vector<float> start) : x(std::move(start)) {}
    MixedDLCP problem() { return {{a, 2}, b, x, links, lower, upper, tol}; }
};

TEST(MixedDLCP, FrictionBoundsFollowNormalRow) {
    Contact c({2.0f, 5.0f});
    const auto [lo, hi] = c.problem().get_bound(1);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
}

TEST(MixedDLCP, ClampProjectsFrictionAgainstProjectedNormal) {
    Contact c({-3.0f, 5.0f});  // normal below 0 is projected to 0 first, so friction goes to 0
    c.problem().clamp_x();
    EXPECT_EQ(c.x[0], 0.0f);
    EXPECT_EQ(c.x[1], 0.0f);

    Contact d({4.0f, -5.0f});
    d.problem().clamp_x();
    EXPECT_EQ(d.x[1], -2.0f);
}

TEST(MixedDLCP, UnusableBoundsLeaveTheRowOutWithZero) {
    struct Case {
        const char* name;
        std::vector<float> start;
        float lower0, upper0;
        std::vector<float> expected;  // NaN: stays NaN
    };
    const Case cases[] = {
        // A diverged normal multiplier carried in: the friction row's bounds are NaN.
        {"nan normal start", {kNaN, 5.0f}, 0.0f, kInf, {kNaN, 0.0f}},
        // A row builder's NaN bound: the row goes to 0, its friction row follows (±0).
        {"nan stored bound", {5.0f, 5.0f}, kNaN, kInf, {0.0f, 0.0f}},
        // Inverted stored bounds, and a friction row under a negative normal (bounds ±(−1 · 0.5)).
        {"inverted stored bounds", {0.5f, 0.5f}, 1.0f, 0.0f, {0.0f, 0.0f}},
        {"negative normal", {-2.0f, 0.5f}, -3.0f, 3.0f, {-2.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Contact contact(c.start);
        contact.lower[0] = c.lower0;
        contact.upper[0] = c.upper0;
        uint64_t left_out = 0;
        EXPECT_NO_THROW(left_out = contact.problem().clamp_x()) << c.name;
        EXPECT_EQ(left_out, 1u) << c.name;  // every case leaves out exactly one row
        for (uint64_t i = 0; i < 2; ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(contact.x[i])) << c.name;
            } else {
                EXPECT_EQ(contact.x[i], c.expected[i]) << c.name << " row " << i;
            }
        }
    }
}

TEST(MixedDLCP, SatisfiedWithinChecksComplementarityUpToRounding) {
    // x = (2, 0) with w = (0, 3): row 1 rests at its lower bound with w >= 0.
    std::vector<float> a{2.0f, 1.0f, 1.0f, 2.0f}, b{-4.0f, 1.0f}, x{2.0f, 0.0f}, lower{0.0f, 0.0f}, upper{kInf, kInf},
        tol{1e-6f, 1e-6f};
    std::vector<FrictionLink> links(2);
    MixedDLCP problem{{a, 2}, b, x, links, lower, upper, tol};
    EXPECT_TRUE(problem.satisfied_within(0.0f));
    x[0] = std::nextafter(2.0f, 3.0f);  // one unit off: rounding, not a violation
    EXPECT_TRUE(problem.satisfied_within(0.0f));
    x[0] = 2.001f;  // w_0 = 0.002
    EXPECT_FALSE(problem.satisfied_within(1e-3f));
    EXPECT_TRUE(problem.satisfied_within(3e-3f));
    x[0] = 2.0f;
    b[1] = -5.0f;  // w_1 = -3 at the lower bound: the row should push
    EXPECT_FALSE(problem.satisfied_within(1e-3f));
    lower[1] = upper[1] = 0.0f;  // pinned rows hold with any w
    EXPECT_TRUE(problem.satisfied_within(1e-3f));
}

TEST(MixedDLCP, ShapeMismatchIsOutOfBounds) {
    Contact c({0.0f, 0.0f});
    c.links[1].normal_jacobi_index = 7;
    try {
        c.problem().assert_valid();
        FAIL();
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), kMatrixIndexOutOfBounds);
    }
}

}  // namespace
}  // namespace lin_eq_solver
