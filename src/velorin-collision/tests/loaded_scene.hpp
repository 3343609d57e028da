#pragma once
// Contact scenes as a user loads them: MJCF text through the scene loader,
// compiled with every compile plug-in. A scene that fails to load throws,
// which fails the calling test with the loader's message.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common_compiler/error.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_test {

inline velorin_core::model::Model load_scene(std::string_view mjcf) {
    auto model =
        velorin::loader::SceneLoaderFromBuf{
            std::nullopt, {mjcf.begin(), mjcf.end()}, velorin::loader::ModelFormat::Mjcf}
            .try_load();
    if (!model) throw std::runtime_error(common_compiler::error::display(model.error()));
    return std::move(*model);
}

// A flat n × n height field over [-r, r]² (geometry 0) and a free box of
// half extent 0.1 (geometry 1) resting on it off the grid lines.
inline std::string box_on_height_field(int n, float r) {
    std::string elevation;
    for (int k = 0; k < n * n; ++k) elevation += k == 0 ? "0" : " 0";
    return "<mujoco><option timestep=\"0.002\"/><asset><hfield name=\"ground\" nrow=\"" + std::to_string(n) +
           "\" ncol=\"" + std::to_string(n) + "\" size=\"" + std::to_string(r) + " " + std::to_string(r) +
           " 0.5 0.1\" elevation=\"" + elevation +
           "\"/></asset><worldbody><geom type=\"hfield\" hfield=\"ground\"/><body pos=\"0.03 0.02 0.1\">"
           "<freejoint/><geom type=\"box\" size=\"0.1 0.1 0.1\" mass=\"1\"/></body></worldbody></mujoco>";
}

// A flat floor whose top lies at z = 0: an infinite plane, a box, a flat
// 11 × 11 height field over [-1, 1]², or a convex mesh slab 0.1 m thick.
enum class Floor { Plane, Box, HeightField, MeshSlab };

// One free body (the MJCF of its geom, mass 1) dropped with its centre at
// `height` above the floor, off the grid lines and the slab's centre.
inline std::string dropped_on(Floor floor, const std::string& geom, float height) {
    std::string assets;
    std::string ground;
    switch (floor) {
        case Floor::Plane:
            ground = R"(<geom type="plane" size="5 5 0.1"/>)";
            break;
        case Floor::Box:
            ground = R"(<geom type="box" size="1 1 0.05" pos="0 0 -0.05"/>)";
            break;
        case Floor::HeightField: {
            std::string elevation = "0";
            for (int k = 1; k < 11 * 11; ++k) elevation += " 0";
            assets =
                R"(<hfield name="ground" nrow="11" ncol="11" size="1 1 0.5 0.1" elevation=")" + elevation + R"("/>)";
            ground = R"(<geom type="hfield" hfield="ground"/>)";
            break;
        }
        case Floor::MeshSlab:
            assets =
                R"(<mesh name="slab" vertex="-1 -1 -0.1 1 -1 -0.1 1 1 -0.1 -1 1 -0.1 -1 -1 0 1 -1 0 1 1 0 -1 1 0"/>)";
            ground = R"(<geom type="mesh" mesh="slab"/>)";
            break;
    }
    return "<mujoco><option timestep=\"0.002\"/><asset>" + assets +
           R"(<mesh name="pebble" vertex="-0.03 -0.02 -0.015 0.03 -0.02 -0.015 0.03 0.02 -0.015 -0.03 0.02 -0.015 )"
           R"(-0.025 -0.015 0.015 0.025 -0.015 0.015 0.025 0.015 0.015 -0.025 0.015 0.015"/></asset><worldbody>)" +
           ground + R"(<body pos="0.13 0.07 )" + std::to_string(height) + R"("><freejoint/>)" + geom +
           "</body></worldbody></mujoco>";
}

}  // namespace velorin_test
