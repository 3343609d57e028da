#pragma once
// A crate of 1 kg dropped on a belt driven by a heavy drum (hinge "drive",
// armature kDrumArmature): the belt sits in the world, or on a body of its
// own (on a stiff vertical hinge) declared after the crate.

#include <string>

#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_conveyor/builder.hpp"
#include "velorin_conveyor/model.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"

namespace velorin_conveyor::test {

inline constexpr float kDrumArmature = 50.0f;
inline constexpr float kCrateMass = 1.0f;

inline velor_utils::Result<velorin_core::model::Model, velorin_hl::compile::CompileError> belt_scene(
    const std::string& axis, float gain, bool belt_in_world) {
    const std::string belt = std::string(R"(<body name="belt" pos="0 0 0.05">)") +
                             (belt_in_world ? "" : R"(<joint type="hinge" axis="0 0 1" armature="1000"/>)") +
                             R"(<geom type="box" size="2 2 0.05" mass="1"/></body>)";
    const std::string crate = R"(<body name="crate" pos="0 0 0.2"><freejoint/>
        <geom type="box" size="0.1 0.1 0.1" mass="1" friction="0.5"/></body>)";
    auto world = velorin_fixtures::load_mjcf(
        R"(<mujoco><option timestep="0.002"/><worldbody>)" + (belt_in_world ? belt + crate : crate + belt) +
        R"(<body name="drum" pos="0 0 -1"><joint name="drive" type="hinge" axis="0 1 0" armature="50"/>
             <geom type="sphere" size="0.05" mass="1" contype="0" conaffinity="0"/></body>
           </worldbody></mujoco>)");
    auto& plugin = world.extension.plugins[std::string(kPluginName)];
    plugin.name = std::string(kPluginName);
    plugin.instances.push_back(
        {"belt", {{"body", "belt"}, {"joint", "drive"}, {"axis", axis}, {"gain", std::to_string(gain)}}});
    return velorin_fixtures::compile_with<velorin_broadphase::impls::builder::BroadphaseModelBuilder,
                                          velorin_collision::builder::ContactModelBuilder, ConvyorModelBuilder>(world);
}

// The velocity column of the drum's joint.
inline uint64_t drive_dof(const velorin_core::model::Model& model) {
    const auto& low = model.get<velorin_core::model::LowPhyScene>();
    return low.joints.joints.at(model.get<ConveyorModel>().entries.at(0).joint).dof_vel_index;
}

}  // namespace velorin_conveyor::test
