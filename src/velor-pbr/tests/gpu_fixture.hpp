#pragma once
// A device and a renderer for the image tests, the camera they look down
// with, the scene of one deferred view that the effect tests build, and the
// comparisons of images read back. They need a Vulkan device (lavapipe on CI)
// and fail without one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/renderer.hpp"
#include "velor_pbr/transform.hpp"

namespace velor_pbr::testing {

// Any of the renderers: what R::create makes on the device.
template <class R>
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto device = velor_gpu::Device::create();
        ASSERT_TRUE(device) << device.error();
        device_ = std::move(*device);
        auto renderer = R::create(*device_);
        ASSERT_TRUE(renderer) << renderer.error();
        renderer_ = std::move(*renderer);
    }
    void TearDown() override {
        renderer_.reset();
        device_.reset();
    }

    std::unique_ptr<velor_gpu::Device> device_;
    std::unique_ptr<R> renderer_;
};

// Straight down the -Z axis from height, one unit across at distance two.
inline Camera down_from(float x, float y, float height) {
    Camera camera;
    camera.position = Vec3{{x, y, height}};
    camera.fovy = 2.0f * std::atan(0.5f);
    camera.near = 0.1f;
    return camera;
}

class GpuTest : public DeviceTest<Renderer> {
protected:
    RenderedImage render_one(const Frame& frame, const View& view) {
        auto images = renderer_->render(frame, std::span(&view, 1));
        EXPECT_TRUE(images) << images.error();
        return images ? std::move(images->front()) : RenderedImage{};
    }
};

// Through a PNG file and back, so that the test sees what a user sees.
inline RenderedImage through_png(const RenderedImage& image, const std::string& name) {
    const auto path = std::filesystem::path(::testing::TempDir()) / (name + ".png");
    const auto written = write_png(path.string(), image);
    EXPECT_TRUE(written) << written.error();
    auto read = read_png(path.string());
    EXPECT_TRUE(read) << read.error();
    return read ? std::move(*read) : RenderedImage{};
}

// The largest difference of one channel between two images of one size.
inline int largest_difference(const RenderedImage& a, const RenderedImage& b) {
    EXPECT_EQ(a.rgba.size(), b.rgba.size());
    int largest = 0;
    for (size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i)
        largest = std::max(largest, std::abs(int{a.rgba[i]} - int{b.rgba[i]}));
    return largest;
}

// The scene a test builds in frame_ and one deferred 128 x 128 view of it
// without tone mapping, whose camera the test places.
class DeferredViewTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        view_.width = 128;
        view_.height = 128;
        view_.deferred = true;
        view_.tone_mapping = ToneMapping::None;
    }

    // The pixel of view_ (or of another view) that shows a scene point.
    std::pair<uint32_t, uint32_t> pixel_of(Vec3 point) const { return pixel_in(view_, point); }
    static std::pair<uint32_t, uint32_t> pixel_in(const View& view, Vec3 point) {
        const float aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
        const Mat4 view_projection = perspective_infinite_reversed(view.camera.fovy, aspect, view.camera.near) *
                                     rigid_inverse(view.camera.position, view.camera.rotation);
        const Vec3 ndc = transform_point(view_projection, point);
        return {static_cast<uint32_t>((ndc[0] + 1.0f) * 0.5f * view.width),
                static_cast<uint32_t>((1.0f - ndc[1]) * 0.5f * view.height)};
    }

    Frame frame_;
    View view_;
};

}  // namespace velor_pbr::testing
