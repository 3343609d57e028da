#pragma once
// A device and a renderer for the image tests. They need a Vulkan device
// (lavapipe on CI) and fail without one.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_pbr/renderer.hpp"

namespace velor_pbr::testing {

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto device = velor_gpu::Device::create();
        ASSERT_TRUE(device) << device.error();
        device_ = std::move(*device);
        auto renderer = Renderer::create(*device_);
        ASSERT_TRUE(renderer) << renderer.error();
        renderer_ = std::move(*renderer);
    }
    void TearDown() override {
        renderer_.reset();
        device_.reset();
    }

    RenderedImage render_one(const Frame& frame, const View& view) {
        auto images = renderer_->render(frame, std::span(&view, 1));
        EXPECT_TRUE(images) << images.error();
        return images ? std::move(images->front()) : RenderedImage{};
    }

    std::unique_ptr<velor_gpu::Device> device_;
    std::unique_ptr<Renderer> renderer_;
};

}  // namespace velor_pbr::testing
