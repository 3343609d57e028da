#pragma once
// A scene loaded through the user's loader (every compile plug-in) with a
// device, a renderer and the model's visuals; the worlds of a model at their
// initial state. Fails the test without a Vulkan device.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_render/model_visuals.hpp"

namespace velorin_render::testing {

struct DrawnScene {
    std::optional<velorin_core::model::Model> model;
    std::unique_ptr<velor_gpu::Device> device;
    std::unique_ptr<velor_pbr::Renderer> renderer;
    std::optional<ModelVisuals> visuals;
};

// Call under ASSERT_NO_FATAL_FAILURE.
inline void draw_scene(const std::filesystem::path& path, const VisualOptions& options, DrawnScene& scene) {
    auto model = velorin::loader::load_model(path);
    ASSERT_TRUE(model);
    scene.model.emplace(std::move(*model));
    auto device = velor_gpu::Device::create();
    ASSERT_TRUE(device) << device.error();
    scene.device = std::move(*device);
    auto renderer = velor_pbr::Renderer::create(*scene.device);
    ASSERT_TRUE(renderer) << renderer.error();
    scene.renderer = std::move(*renderer);
    auto visuals = ModelVisuals::create(*scene.model, *scene.renderer, options);
    ASSERT_TRUE(visuals) << visuals.error();
    scene.visuals.emplace(std::move(*visuals));
}

// The text written to a file of that name in the test's temporary folder.
inline std::filesystem::path scene_file(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    std::ofstream(path) << text;
    return path;
}

inline std::vector<velorin_core::data::InstanceState> initial_worlds(const velorin_core::model::Model& model,
                                                                     uint32_t count) {
    std::vector<velorin_core::data::InstanceState> worlds;
    for (uint32_t w = 0; w < count; ++w) {
        worlds.push_back(velorin_hl::data::make_data(model));
        velorin::simulator::forward_kinematic(model, worlds.back());
    }
    return worlds;
}

}  // namespace velorin_render::testing
