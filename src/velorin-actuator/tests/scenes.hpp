#pragma once
// Scenes written as MJCF and compiled with the actuator plug-in, and a world
// stepped by the simulator, for the actuator tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common_compiler/error.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_actuator/builder/builder.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_actuator::testing {

using velorin_core::model::Model;
using velorin_hl::compile::CompileError;

inline korvane_scene_descriptor::World load(std::string_view mjcf) {
    auto world = mjcf2kvr::load_mjcf_str(mjcf);
    if (!world) {
        ADD_FAILURE() << common_compiler::error::display(world.error());
        return {};
    }
    return *world;
}

inline velor_utils::Result<Model, CompileError> compile(const korvane_scene_descriptor::World& world) {
    auto registry = velorin_hl::compile::default_plugins();
    registry.add<builder::ActuatorModelBuilder>();
    return velorin_hl::compile::compile_world(world, std::move(registry));
}

inline Model compile_ok(std::string_view mjcf) {
    auto model = compile(load(mjcf));
    if (!model) {
        ADD_FAILURE() << model.error().display();
        return Model{};
    }
    return std::move(*model);
}

// The display text of the compile error, or "" when the scene compiles.
inline std::string compile_error(std::string_view mjcf) {
    auto model = compile(load(mjcf));
    return model ? std::string() : model.error().display();
}

// A world of the model at its initial positions, stepped by the simulator.
struct Stepped {
    explicit Stepped(Model m) : model(std::move(m)), data(velorin_hl::data::make_data(model)) {}
    Model model;
    velorin_core::data::InstanceState data;
    void step(int count = 1) {
        for (int i = 0; i < count; ++i) velorin::simulator::step(model, data);
    }
    velorin_core::data::DofKinematics& kinematics() { return data.get_mut<velorin_core::data::DofKinematics>(); }
};

// One hinge about y carrying a point-like mass m at distance l along x (a
// horizontal arm under gravity), with the given actuator section.
inline std::string arm(std::string_view actuators, float timestep = 0.002f, std::string_view joint_extra = "") {
    return std::string(R"(<mujoco><option timestep=")") + std::to_string(timestep) + R"("/>
      <worldbody><body name="arm"><joint name="hinge" type="hinge" axis="0 -1 0" )" +
           std::string(joint_extra) + R"(/>
        <geom type="sphere" size="0.01" pos="0.5 0 0" mass="1" contype="0" conaffinity="0"/>
      </body></worldbody><actuator>)" +
           std::string(actuators) + "</actuator></mujoco>";
}

}  // namespace velorin_actuator::testing
