#pragma once
// What the viewer's image tests share: the spawn's free camera turned into an
// image target, and one sun in place of the spawn's lights, so colours depend
// on the scene alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "dazoduda/plugins.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/light_tracking.hpp"
#include "velor_app/app.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_app/time.hpp"

namespace dazoduda_test {

// The headless viewer's core group drawn by the render plug-in (batch
// rendering and GPU buffer export as asked), with the clock
// and an in-memory asset source; false (a test failure noted) without a device.
inline bool add_drawn_viewer(velor_app::App& app, bool batch_render = false, bool buffer_export = false) {
    app.add_plugin(std::make_unique<velor_app::TimePlugin>());
    app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(std::make_shared<velor_app::asset::MemoryReader>()));
    auto plugin = render_toolkit::app::RenderPlugin::create();
    EXPECT_TRUE(plugin) << plugin.error();
    if (!plugin) return false;
    app.add_plugin(std::move(*plugin));
    dazoduda::plugins::MultibodyPlugins group;
    group.headless = true;
    group.batch_render = batch_render;
    group.buffer_export = buffer_export;
    group.add_to(app);
    return true;
}

// Exposure for a 20000 lx sun.
inline constexpr float kSunExposure = 1.0f / 20000.0f;

// A sun of 20000 lx shining along (0.3, 1, -0.5).
inline void add_sun(velor_app::World& world) {
    velor_pbr::Light sun;
    sun.intensity = 20000.0f;
    world.spawn_with(render_toolkit::app::Light3d{sun},
                     render_toolkit::Transform{korvane_math::Vec3::zero(),
                                               render_toolkit::looking_at(korvane_math::Vec3::zero(),
                                                                          korvane_math::Vec3{{0.3f, 1.0f, -0.5f}})});
}

// The spawn's lights switched off and the sun added.
inline void light_by_sun_only(velor_app::World& world) {
    for (const auto light : world.with<render_toolkit::app::Light3d>())
        world.get_mut<render_toolkit::app::Light3d>(light)->light.intensity = 0.0f;
    add_sun(world);
}

// The free camera drawing into a width x height image (no window, no viewport
// to place it) from `pose`, exposed for the sun.
inline void free_camera_as_image(velor_app::World& world, velor_app::Entity free, const render_toolkit::Transform& pose,
                                 uint32_t width, uint32_t height, float fovy) {
    world.remove<render_toolkit::WindowCamera>(free);
    world.insert(free, render_toolkit::Camera{true, render_toolkit::RenderTargetInfo{width, height, 1.0f, std::nullopt}});
    world.insert(free, pose);
    world.insert(free, render_toolkit::Projection{
                           render_toolkit::PerspectiveProjection{fovy, float(width) / float(height), 0.1f, 100.0f}});
    world.get_mut<render_toolkit::app::ViewSettings>(free)->exposure = kSunExposure;
}

}  // namespace dazoduda_test
