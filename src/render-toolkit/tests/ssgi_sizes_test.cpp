/*
 * Checks the arithmetic that turns a viewport into texture extents, buffer sizes and workgroup
 * counts, including the rounding for awkward sizes and the split of large dispatches over several
 * dimensions.
 */
#include "render_toolkit/ssgi/ssgi_sizes.hpp"

#include <gtest/gtest.h>

namespace render_toolkit::ssgi {
namespace {

TEST(SsgiSizes, FullHdViewAtHalfResolution) {
    const Extent viewport{1920, 1080};
    EXPECT_EQ(traced_extent(viewport, 2), (Extent{960, 540}));
    // Sides are rounded up to multiples of 64: 1920 is 30 x 64 already, while 1080 becomes 17 x 64
    // = 1088.
    EXPECT_EQ(hierarchical_depth_extent(viewport), (Extent{1920, 1088}));
    // Each 8 x 8 pixel tile takes 4 bytes.
    EXPECT_EQ(denoise_tile_list_bytes(viewport), 240u * 135u * 4u);
    EXPECT_EQ(hierarchical_depth_groups(viewport), (Extent{120, 68}));
    EXPECT_EQ(hierarchical_depth_additional_groups(viewport), (Extent{15, 9}));
    EXPECT_EQ(full_resolution_groups(viewport), (Extent{240, 135}));
}

TEST(SsgiSizes, SmallAndOddViews) {
    // Odd sides round up; tiny views keep one traced pixel and a 64 x 64 pyramid.
    EXPECT_EQ(traced_extent({7, 5}, 4), (Extent{2, 2}));
    EXPECT_EQ(traced_extent({1, 1}, 8), (Extent{1, 1}));
    // 10 over 3 gives 3, so the result is not simply the quotient rounded up, which would be 4.
    EXPECT_EQ(traced_extent({10, 10}, 3), (Extent{3, 3}));
    EXPECT_EQ(hierarchical_depth_extent({1, 65}), (Extent{64, 128}));
    EXPECT_EQ(full_resolution_groups({9, 8}), (Extent{2, 1}));
}

TEST(SsgiSizes, IndirectArgumentsHoldEveryWorkgroup) {
    // At 64 rays a group, 5,000,000 rays need 78,125 groups. That exceeds 65535 in x, so a second
    // row is added.
    EXPECT_EQ(ray_dispatch(5'000'000), (std::array<uint32_t, 3>{65535, 2, 1}));
    EXPECT_EQ(ray_dispatch(0), (std::array<uint32_t, 3>{0, 1, 1}));
    EXPECT_EQ(ray_dispatch(1), (std::array<uint32_t, 3>{1, 1, 1}));
    EXPECT_EQ(ray_dispatch(64), (std::array<uint32_t, 3>{1, 1, 1}));
    EXPECT_EQ(ray_dispatch(65), (std::array<uint32_t, 3>{2, 1, 1}));
    EXPECT_EQ(dispatch_grid(65535), (std::array<uint32_t, 3>{65535, 1, 1}));
    const auto huge = dispatch_grid(0xFFFFFFFFu);
    // The first factor is widened because the product may pass 32 bits. 0xFFFFFFFF is 65535 x
    // 65537, so two dimensions of at most 65535 cannot hold it and the third has to grow.
    EXPECT_GE(uint64_t{huge[0]} * huge[1] * huge[2], 0xFFFFFFFFull);
    EXPECT_LE(huge[1], kMaxWorkgroupsPerDimension);
}

}  // namespace
}  // namespace render_toolkit::ssgi
