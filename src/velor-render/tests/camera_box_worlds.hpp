#pragma once
// Headless clients on the software driver and worlds of the camera box
// (a red box over the ground, a camera looking down on it) launched side by
// side, synced and captured.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "velor_render/client.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velor_render::test_support {

using velorin_core::data::InstanceState;
using velorin_core::model::Model;

inline std::unique_ptr<client::RenderApp> start_headless(uint32_t width, uint32_t height,
                                                         options::AppOptions options = {},
                                                         service::ServiceConfig config = {}) {
    options.headless = true;
    config.width = width;
    config.height = height;
    return client::RenderApp::start(options, std::move(config));
}

inline std::shared_ptr<const Model> camera_box() {
    auto loaded = velorin::loader::load_model(std::filesystem::path(VELORIN_SCENES_DIR) / "camera_box.xml");
    if (!loaded) throw std::runtime_error("camera_box did not load");
    return std::make_shared<const Model>(std::move(*loaded));
}

// `count` worlds of the model launched 5 apart along x, each under its own
// lights (shared, world 0's would leave the others dark), with fresh data for each.
inline std::vector<InstanceState> launch_worlds(client::RenderApp& app, const std::shared_ptr<const Model>& model,
                                                uint64_t count) {
    load_model::LaunchRequest request;
    request.model = model;
    request.repeat = count;
    request.render_settings.share_lights_between_envs = false;
    std::vector<std::array<float, 3>> offsets;
    for (uint64_t w = 0; w < count; ++w) offsets.push_back({5.0f * static_cast<float>(w), 0.0f, 0.0f});
    request.scene_options = offsets;
    if (!app.launch(request)) throw std::runtime_error("the launch was refused");
    std::vector<InstanceState> worlds;
    for (uint64_t w = 0; w < count; ++w) worlds.push_back(velorin_hl::data::make_data(*model));
    return worlds;
}

// The box moved from beside the camera to under it.
inline void put_box_under_camera(const Model& model, InstanceState& world) {
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    const std::vector<float> under{0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f};
    if (!viewer->body(viewer->get_link_by_name("box")->link().body).set_dof_pos(world, under, true))
        throw std::runtime_error("the box did not move");
}

// The worlds' forward kinematics, then the worlds synced to the service.
inline void sync_at_rest(client::RenderApp& app, const Model& model, std::vector<InstanceState>& worlds,
                         bool geom_visuals = false) {
    std::vector<const InstanceState*> views;
    for (auto& world : worlds) {
        velorin::simulator::forward_kinematic(model, world);
        views.push_back(&world);
    }
    if (!app.sync_worlds(model, views, false, geom_visuals)) throw std::runtime_error("the worlds did not sync");
}

// Two worlds of the camera box, the box under the camera in world 1 only.
inline std::vector<InstanceState> launch_box_under_world1(client::RenderApp& app,
                                                          const std::shared_ptr<const Model>& model) {
    auto worlds = launch_worlds(app, model, 2);
    put_box_under_camera(*model, worlds[1]);
    sync_at_rest(app, *model, worlds);
    return worlds;
}

// The image a finished capture brought.
inline velor_pbr::RenderedImage take_image(capture::Captures& captures, const capture::CaptureTask& task) {
    auto taken = captures.try_take(task);
    EXPECT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
    return std::get<velor_pbr::RenderedImage>(*taken.result);
}

// The box's red, clear of the grey ground and the sky.
inline bool is_red(const std::array<uint8_t, 4>& px) { return px[0] > 2 * px[1] + 20 && px[0] > 2 * px[2] + 20; }

}  // namespace velor_render::test_support
