#pragma once
// A headless application of the core group around a scene loaded through
// the scene loader, run frame by frame with a set frame time.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "dazoduda/command.hpp"
#include "dazoduda/plugins.hpp"
#include "korvane_editor/editor.hpp"
#include "velor_app/app.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/time.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace dazoduda_test {

using namespace std::chrono_literals;

inline velorin_core::model::Model loaded(std::string_view mjcf) {
    auto model = velorin::loader::SceneLoaderFromBuf{std::nullopt, std::vector<uint8_t>(mjcf.begin(), mjcf.end()),
                                                     velorin::loader::ModelFormat::Mjcf}
                     .try_load();
    if (!model) {
        ADD_FAILURE() << common_compiler::error::display(model.error());
        return velorin_core::model::Model{};
    }
    return std::move(*model);
}

// Two falling spheres' worth of scene: one free sphere at z = 1, no ground.
inline constexpr std::string_view kFallingSphere = R"(<mujoco><option timestep="0.005"/><worldbody>
    <body name="ball" pos="0 0 1"><freejoint/><geom type="sphere" size="0.1" mass="1"/></body>
    </worldbody></mujoco>)";

// Steps the tests count must not depend on how busy the machine is: every
// instance's wall-clock budget per tick is lifted (spawns give the default).
inline void lift_tick_budgets(velor_app::World& world) {
    if (auto* sim = world.resource_mut<velorin::simulator::Velorin>()) {
        for (auto& instance : sim->instances_mut()) instance.budget = std::chrono::hours(1);
    }
}

// The core group with an asset server, so that spawns create visuals.
struct VisualApp {
    velor_app::App app{false};
    VisualApp() {
        app.add_plugin(std::make_unique<velor_app::TimePlugin>());
        app.world().resource_mut<velor_app::Time>()->manual_delta = std::chrono::milliseconds(10);
        app.add_plugin(
            std::make_unique<velor_app::asset::AssetPlugin>(std::make_shared<velor_app::asset::MemoryReader>()));
        dazoduda::plugins::MultibodyPlugins group;
        group.headless = true;
        group.add_to(app);
    }
    velor_app::World& world() { return app.world(); }
};

struct HeadlessLoop {
    velor_app::App app{false};

    explicit HeadlessLoop(velorin_core::model::Model model, size_t worlds = 1,
                          std::chrono::nanoseconds delta = 10ms, bool body_drag = false) {
        app.add_plugin(std::make_unique<velor_app::TimePlugin>());
        app.world().resource_mut<velor_app::Time>()->manual_delta = delta;
        dazoduda::plugins::MultibodyPlugins group;
        group.headless = true;
        group.body_drag = body_drag;
        group.add_to(app);
        dazoduda::io::SceneLoadingSettings settings;
        settings.instances.resize(worlds);
        const auto spawned = dazoduda::command::spawn_scene_from_model(app.world(), std::move(model), settings);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error());
        lift_tick_budgets(app.world());
    }
    void with_editor(korvane_editor::PlayState state, bool paused) {
        korvane_editor::insert_editor_control(app.world(), state);
        app.world().resource_mut<korvane_editor::Editor>()->paused = paused;
    }
    velorin::simulator::Velorin& sim() { return *app.world().resource_mut<velorin::simulator::Velorin>(); }
    // Whole steps each instance took, from its simulated time.
    std::vector<int64_t> steps(std::chrono::nanoseconds step = 5ms) {
        std::vector<int64_t> out;
        for (const auto& instance : sim().instances()) out.push_back(instance.sim_time / step);
        return out;
    }
    const velorin::simulator::SceneInstance& instance(size_t i = 0) { return sim().instances()[i]; }
    float dof_z(size_t i = 0) {
        return instance(i).data.get<velorin_core::data::kinematics::DofKinematics>().pos[2];
    }
    float link_z(size_t i = 0) {
        return instance(i).data.get<velorin_core::data::kinematics::GlobalTransforms>().transforms[1].position.z();
    }
};

}  // namespace dazoduda_test
