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

TEST(MixedDLCP, NaNBoundsAreSkippedNotFatal) {
    Contact c({kNaN, 5.0f});  // a diverged normal multiplier carried in as start value
    EXPECT_NO_THROW(c.problem().clamp_x());
    EXPECT_EQ(c.x[1], 5.0f);
    EXPECT_TRUE(std::isnan(c.x[0]));
}

TEST(MixedDLCP, InvertedNumericBoundsAreABrokenInvariant) {
    Contact c({0.0f, 0.0f});
    c.lower[0] = 1.0f;
    c.upper[0] = 0.0f;
    EXPECT_THROW(c.problem().clamp_x(), velor_utils::FatalError);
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
