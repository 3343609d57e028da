#include "korvane_math/sincos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

using korvane_math::F32x4;
using korvane_math::sincos4;

// Distance in representable floats (same sign only; both results are checked near zero by absolute error).
int64_t ulps(float a, float b) {
    int32_t ia = 0;
    int32_t ib = 0;
    std::memcpy(&ia, &a, sizeof(a));
    std::memcpy(&ib, &b, sizeof(b));
    return std::abs(static_cast<int64_t>(ia) - static_cast<int64_t>(ib));
}

// Against float64 sine and cosine: within two ulps over a few turns (where hinge angles live),
// and within 2.4e-7 absolutely (two ulps of 1) up to the reduction's limit.
TEST(SinCos4, MatchesDoublePrecision) {
    struct Range {
        float low, high;
        int samples;
        bool ulp_bound;
    };
    const Range ranges[] = {{-7.0f, 7.0f, 400000, true}, {-8191.0f, 8191.0f, 400000, false}};
    std::mt19937 rng(7);
    for (const Range& range : ranges) {
        std::uniform_real_distribution<float> angle(range.low, range.high);
        for (int i = 0; i < range.samples; i += 4) {
            const F32x4 x{angle(rng), angle(rng), angle(rng), angle(rng)};
            const korvane_math::SinCos4 out = sincos4(x);
            for (int lane = 0; lane < 4; ++lane) {
                const double xd = x[lane];
                const float s = static_cast<float>(std::sin(xd));
                const float c = static_cast<float>(std::cos(xd));
                ASSERT_NEAR(out.sin[lane], s, 2.4e-7f) << x[lane];
                ASSERT_NEAR(out.cos[lane], c, 2.4e-7f) << x[lane];
                if (range.ulp_bound && std::fabs(s) > 1e-3f) {
                    ASSERT_LE(ulps(out.sin[lane], s), 2) << x[lane];
                }
                if (range.ulp_bound && std::fabs(c) > 1e-3f) {
                    ASSERT_LE(ulps(out.cos[lane], c), 2) << x[lane];
                }
            }
        }
    }
}

// Zero gives exactly (0, 1) (an unturned hinge stays the identity); quadrant edges keep their signs;
// lanes past the limit and non-finite lanes take the standard functions, lane by lane.
TEST(SinCos4, ExactPointsAndFallbackLanes) {
    const korvane_math::SinCos4 zero = sincos4(F32x4{0.0f, -0.0f, 0.0f, 0.0f});
    EXPECT_EQ(zero.sin[0], 0.0f);
    EXPECT_EQ(zero.cos[0], 1.0f);
    EXPECT_EQ(zero.cos[1], 1.0f);
    const float half_pi = static_cast<float>(M_PI / 2);
    const korvane_math::SinCos4 edges = sincos4(F32x4{half_pi, -half_pi, 2 * half_pi, 3 * half_pi});
    EXPECT_NEAR(edges.sin[0], 1.0f, 1e-7f);
    EXPECT_NEAR(edges.sin[1], -1.0f, 1e-7f);
    EXPECT_NEAR(edges.cos[2], -1.0f, 1e-7f);
    EXPECT_NEAR(edges.sin[3], -1.0f, 1e-7f);
    const float inf = std::numeric_limits<float>::infinity();
    const F32x4 mixed{1e6f, 0.5f, std::numeric_limits<float>::quiet_NaN(), -inf};
    const korvane_math::SinCos4 out = sincos4(mixed);
    EXPECT_EQ(out.sin[0], std::sin(1e6f));
    EXPECT_EQ(out.cos[0], std::cos(1e6f));
    EXPECT_NEAR(out.sin[1], std::sin(0.5f), 1e-7f);
    EXPECT_TRUE(std::isnan(out.sin[2]) && std::isnan(out.cos[2]));
    EXPECT_TRUE(std::isnan(out.sin[3]) && std::isnan(out.cos[3]));
    // One angle alone gives its lane's floats.
    float s = 0.0f;
    float c = 0.0f;
    korvane_math::sincos(0.5f, s, c);
    EXPECT_EQ(s, out.sin[1]);
    EXPECT_EQ(c, out.cos[1]);
}

}  // namespace
