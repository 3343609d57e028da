#pragma once
// A device and a renderer for the image tests, and the camera they look
// down with. They need a Vulkan device (lavapipe on CI) and fail without one.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_pbr/renderer.hpp"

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

}  // namespace velor_pbr::testing
