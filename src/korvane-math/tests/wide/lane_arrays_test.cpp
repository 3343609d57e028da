#include "korvane_math/lane_scan.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace korvane_math::lane_scan {
namespace {

// Every length up to three quads and every position of the one marked entry: the short
// arrays, the whole quads and the overlapping last quad each see it.
TEST(LaneScan, FindsOneMarkedEntryAtEveryPositionOfEveryLength) {
    for (size_t n = 0; n <= 12; ++n) {
        std::vector<float> values(n, 0.0f);
        EXPECT_FALSE(any_nonzero(values)) << n;
        for (size_t at = 0; at < n; ++at) {
            values[at] = -3.0f;
            EXPECT_TRUE(any_nonzero(values)) << n << " " << at;
            values[at] = std::numeric_limits<float>::quiet_NaN();
            EXPECT_TRUE(any_nonzero(values)) << n << " " << at;
            values[at] = 0.0f;
        }
    }
}

TEST(LaneScan, TestsTheArraysEntryByEntryTogether) {
    const std::vector<float> a{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    std::vector<float> b{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    const auto differ = [](F32x4 x, F32x4 y) { return x != y; };
    EXPECT_FALSE(any_entry(differ, a, b));
    b[5] = 7.0f;
    EXPECT_TRUE(any_entry(differ, a, b));
    EXPECT_FALSE(any_entry(differ, std::span<const float>(a).first(2), std::span<const float>(b).first(2)));
    b[1] = 0.0f;
    EXPECT_TRUE(any_entry(differ, std::span<const float>(a).first(2), std::span<const float>(b).first(2)));
}

}  // namespace
}  // namespace korvane_math::lane_scan
