#pragma once
// Scenes for the actuator tests: MJCF compiled with the actuator plug-in.

#include <string>
#include <string_view>

#include "velorin_actuator/builder/builder.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"

namespace velorin_actuator::testing {

using velorin_core::model::Model;
using velorin_fixtures::SteppedScene;
using Stepped = velorin_fixtures::SteppedScene;

inline korvane_scene_descriptor::World load(std::string_view mjcf) { return velorin_fixtures::load_mjcf(mjcf); }
inline auto compile(const korvane_scene_descriptor::World& world) {
    return velorin_fixtures::compile_with<builder::ActuatorModelBuilder>(world);
}
inline Model compile_ok(std::string_view mjcf) {
    return velorin_fixtures::compile_mjcf<builder::ActuatorModelBuilder>(mjcf);
}
inline std::string compile_error(std::string_view mjcf) {
    return velorin_fixtures::compile_mjcf_error<builder::ActuatorModelBuilder>(mjcf);
}

// One hinge about −y carrying a point-like mass m = 1 at l = 0.5 along x (a
// horizontal arm under gravity; positive angles lift it), with the given
// actuator section.
inline std::string arm(std::string_view actuators, float timestep = 0.002f) {
    return std::string(R"(<mujoco><option timestep=")") + std::to_string(timestep) + R"("/>
      <worldbody><body name="arm"><joint name="hinge" type="hinge" axis="0 -1 0"/>
        <geom type="sphere" size="0.01" pos="0.5 0 0" mass="1" contype="0" conaffinity="0"/>
      </body></worldbody><actuator>)" +
           std::string(actuators) + "</actuator></mujoco>";
}

}  // namespace velorin_actuator::testing
