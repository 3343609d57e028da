#include "korvane_math/lane_arrays.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace korvane_math::lane_arrays {
namespace {

// Every length up to three quads and every position of the one marked entry: the short
// arrays, the whole quads and the overlapping last quad each see it.
TEST(LaneArrays, FindsOneMarkedEntryAtEveryPositionOfEveryLength) {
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

TEST(LaneArrays, TestsTheArraysEntryByEntryTogether) {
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

// An update in place (out one of the inputs) over every length up to three quads: each entry
// gets the floats the one-by-one loop gives, the quads and the remainder alike.
TEST(LaneArrays, SetsEveryEntryAsTheLoopDoes) {
    for (size_t n = 0; n <= 11; ++n) {
        std::vector<float> position(n);
        std::vector<float> velocity(n);
        for (size_t i = 0; i < n; ++i) {
            position[i] = 0.1f * static_cast<float>(i) - 0.37f;
            velocity[i] = 1.3f / static_cast<float>(i + 3);
        }
        std::vector<float> expected = position;
        const float h = 0.002f;
        for (size_t i = 0; i < n; ++i) expected[i] += h * velocity[i];
        set_entries(position, [h](F32x4 p, F32x4 v) { return p + h * v; }, position, velocity);
        EXPECT_EQ(position, expected) << n;
    }
}

}  // namespace
}  // namespace korvane_math::lane_arrays
