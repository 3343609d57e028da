// Point clouds: the device copy's life across revisions and the discs drawn
// against the shading's CPU copy. They need a Vulkan device (lavapipe on CI)
// and fail without one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../gpu_fixture.hpp"
#include "velor_pbr/outputs/point_cloud.hpp"

namespace velor_pbr::outputs {
namespace {

// Checks the shading of a point's disc at chosen radii, then the device copy of a cloud over
// several updates, then a drawn point pixel by pixel. disc_shade takes the squared distance from
// the centre in units of the radius, so 1 is the rim. The last test uses it to work out the
// expected colours, which ties the drawn image to the values fixed in the first test. The device
// copy is driven by the cloud's revision number, and its capacity is tracked apart from its point
// count.
TEST(DiscShade, BrighterCoreSoftRimAndNothingPastIt) {
    EXPECT_NEAR(disc_shade(0.0f).color_scale, 1.10f, 1e-6f);
    EXPECT_NEAR(disc_shade(0.0f).alpha_scale, 1.0f, 1e-6f);
    EXPECT_NEAR(disc_shade(0.5f).color_scale, 0.82f, 1e-6f);
    EXPECT_NEAR(disc_shade(0.82f).alpha_scale, 1.0f, 1e-6f);
    // The value agrees with a smoothstep from 0.82 to 1: t = 0.08 / 0.18 = 0.444 gives 0.417, and
    // 1 - 0.417 = 0.583.
    EXPECT_NEAR(disc_shade(0.9f).alpha_scale, 0.583f, 1e-3f);
    EXPECT_NEAR(disc_shade(1.0f).alpha_scale, 0.0f, 1e-6f);
    EXPECT_EQ(disc_shade(1.01f).alpha_scale, 0.0f);
}

using PointCloudTest = velor_pbr::testing::DeviceTest<PointCloudRenderer>;
using velor_pbr::testing::down_from;

// The revision is given apart from the number of points, so a test can change the points and keep
// the revision.
PointCloud cloud_of(size_t n, uint64_t revision) {
    PointCloud cloud;
    for (size_t i = 0; i < n; ++i) {
        // A point is eight floats, 32 bytes: position, diameter in pixels, then colour.
        cloud.points.push_back({{0.1f * static_cast<float>(i), 0, 0, 4}, {1, 1, 1, 1}});
    }
    cloud.revision = revision;
    return cloud;
}

TEST_F(PointCloudTest, TheDeviceCopyFollowsRevisionsGrowsByRecreationAndKeepsItsCapacity) {
    GpuPointCloud empty(*device_, PointCloud{});
    EXPECT_EQ(empty.point_count(), 0u);
    // Room for one zeroed point is kept even for an empty cloud, since Vulkan does not allow a
    // buffer of size 0.
    EXPECT_EQ(empty.capacity(), 1u);
    ASSERT_EQ(empty.points().size(), 32u);
    const auto* blank = static_cast<const std::byte*>(empty.points().data());
    for (size_t i = 0; i < 32; ++i) ASSERT_EQ(blank[i], std::byte{0});
    // Not drawn: the image stays transparent black.
    const auto image = renderer_->render(std::span(&empty, 1), down_from(0, 0, 5), 16, 16);
    ASSERT_TRUE(image) << image.error();
    for (uint8_t byte : image->rgba) ASSERT_EQ(byte, 0);

    GpuPointCloud gpu(*device_, cloud_of(10, 1));
    EXPECT_EQ(gpu.capacity(), 10u);
    gpu.update(*device_, cloud_of(11, 2));
    // The copy grows to just the size needed, with no spare room.
    EXPECT_EQ(gpu.capacity(), 11u);
    EXPECT_EQ(gpu.point_count(), 11u);
    EXPECT_EQ(gpu.points().size(), 11u * 32);
    gpu.update(*device_, cloud_of(3, 3));
    // A smaller cloud lowers the point count but leaves the larger buffer in place.
    EXPECT_EQ(gpu.capacity(), 11u);
    EXPECT_EQ(gpu.point_count(), 3u);
    // New points under the same revision are not uploaded.
    gpu.update(*device_, cloud_of(5, 3));
    // The revision alone decides whether points are uploaded. Whoever changes a cloud must change
    // its revision too, or the old points stay.
    EXPECT_EQ(gpu.point_count(), 3u);
    EXPECT_EQ(gpu.revision(), 3u);
}

TEST_F(PointCloudTest, APointIsADiscOfItsPixelSizeShadedAsTheCpuCopySays) {
    // Diameter 21 pixels at the image centre (32, 24) of a 64x48 view.
    PointCloud cloud;
    cloud.points.push_back({{0, 0, 0, 21}, {0.5f, 0.25f, 0.125f, 1.0f}});
    cloud.revision = 1;
    const GpuPointCloud gpu(*device_, cloud);
    const auto image = renderer_->render(std::span(&gpu, 1), down_from(0, 0, 5), 64, 48);
    ASSERT_TRUE(image) << image.error();
    int inside = 0;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // Pixels are sampled at their centres, hence the 0.5, and 10.5 is the radius. Pixel x
            // = 42 gives (42.5 - 32) / 10.5 = 1, right on the rim.
            const float dx = (static_cast<float>(x) + 0.5f - 32.0f) / 10.5f;
            const float dy = (static_cast<float>(y) + 0.5f - 24.0f) / 10.5f;
            const float r2 = dx * dx + dy * dy;
            const auto got = image->pixel(x, y);
            if (std::abs(r2 - 1.0f) < 0.05f) continue;  // rim pixels: coverage decides
            if (r2 > 1.0f) {
                ASSERT_EQ(got, (std::array<uint8_t, 4>{0, 0, 0, 0})) << x << "," << y;
                continue;
            }
            ++inside;
            const DiscShade shade = disc_shade(r2);
            const float alpha = shade.alpha_scale;
            // The expected colour is multiplied by alpha. Near the centre red is about 0.5 * 1.10
            // = 0.55, byte 140.
            const float want[4] = {0.5f * shade.color_scale * alpha, 0.25f * shade.color_scale * alpha,
                                   0.125f * shade.color_scale * alpha, alpha};
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(got[c] / 255.0f, want[c], 2.5f / 255.0f) << x << "," << y << " channel " << c;
            }
        }
    }
    // Makes sure enough pixels were compared: the disc without its skipped rim covers about 3.14 *
    // 10.5 * 10.5 * 0.95 = 329 pixels.
    EXPECT_GT(inside, 300);
}

}  // namespace
}  // namespace velor_pbr::outputs
