#pragma once
// The scene of the viewer's batch tests: four worlds of a red box over a grey
// floor, falling from z = 1, seen by one camera 3 m in front (y = -3) looking
// along +y. World 1 is not simulated: its box stays at z = 1 while the
// others' come to rest on the floor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "dazoduda/command.hpp"
#include "support.hpp"

namespace dazoduda_test {

inline constexpr std::string_view kWatchedBox = R"(<mujoco><option timestep="0.002"/><worldbody>
    <geom type="plane" size="1 1 0.1" rgba="0.5 0.5 0.5 1"/>
    <camera name="front" pos="0 -3 1" xyaxes="1 0 0 0 0 1" fovy="45"/>
    <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" rgba="1 0 0 1"/></body>
    </worldbody></mujoco>)";

inline constexpr uint32_t kWatchedWorlds = 4;
inline constexpr uint32_t kRestingWorld = 1;

// The four worlds spawned (world w offset 5 w along x, which a batch leaves out).
inline void spawn_watched_boxes(velor_app::World& world, velorin_core::model::Model model = loaded(kWatchedBox)) {
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(kWatchedWorlds);
    settings.instances[kRestingWorld].simulate = false;
    for (size_t w = 0; w < kWatchedWorlds; ++w) settings.instances[w].offset = {float(w) * 5.0f, 0.0f, 0.0f};
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, std::move(model), settings));
}

// The row of a world's image of side `tile` where a box centre at height z lands (depth 3, on the axis, fovy 45).
inline uint32_t watched_box_row(uint32_t tile, float z) {
    return uint32_t(std::lround(tile / 2.0f - (z - 1.0f) / 3.0f * (tile / 2.0f) / std::tan(0.3926991f)));
}

}  // namespace dazoduda_test
