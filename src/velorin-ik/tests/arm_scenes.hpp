#pragma once
// Scenes of the IK and OSC tests, loaded through the user's scene loader
// (every compile plug-in), and a world of one at chosen positions.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/view/link_chain.hpp"

namespace velorin_ik::testing {

// A planar arm of three z hinges (link1 to link3, lengths 1, 1 and 0.5 to
// the tip), a body under a ball joint and a free body.
inline constexpr std::string_view kPlanarArm = R"(<mujoco>
  <compiler angle="radian"/>
  <worldbody>
    <body name="link1">
      <joint name="j1" type="hinge" axis="0 0 1"/>
      <geom type="capsule" fromto="0 0 0 1 0 0" size="0.05"/>
      <body name="link2" pos="1 0 0">
        <joint name="j2" type="hinge" axis="0 0 1" limited="true" range="-2.5 2.5"/>
        <geom type="capsule" fromto="0 0 0 1 0 0" size="0.05"/>
        <body name="link3" pos="1 0 0">
          <joint name="j3" type="hinge" axis="0 0 1"/>
          <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05"/>
        </body>
      </body>
    </body>
    <body name="socket" pos="0 3 0">
      <joint name="ball" type="ball"/>
      <geom type="sphere" size="0.1"/>
    </body>
    <body name="floater" pos="0 -3 1">
      <freejoint/>
      <geom type="box" size="0.1 0.1 0.1"/>
    </body>
  </worldbody>
</mujoco>)";

// A spatial chain: a tilted base, a hinge, a slide on a slanted axis, a hinge
// about x, a fixed link merged into its parent (the end link), and a sibling.
inline constexpr std::string_view kSpatialChain = R"(<mujoco>
  <compiler angle="radian"/>
  <worldbody>
    <body name="base" pos="0.1 0.2 0.3" euler="0.3 0 0.2">
      <geom type="sphere" size="0.1"/>
      <body name="s1" pos="0 0 0.2">
        <joint name="h1" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0 0 0.4" size="0.04"/>
        <body name="s2" pos="0 0 0.4" euler="0 0.4 0">
          <joint name="slide" type="slide" axis="1 0 1" range="-0.2 0.2"/>
          <geom type="box" size="0.05 0.05 0.05"/>
          <body name="s3" pos="0.3 0 0" euler="0.5 0 0">
            <joint name="h3" type="hinge" axis="1 0 0" pos="0 0 0.1"/>
            <geom type="capsule" fromto="0 0 0 0 0.3 0" size="0.03"/>
            <body name="s4" pos="0 0.3 0" euler="0 0 0.7">
              <geom type="sphere" size="0.03"/>
            </body>
          </body>
        </body>
      </body>
    </body>
  </worldbody>
</mujoco>)";

// The kinematics of a six-joint arm (base fixed, seven links), whose
// home pose (all zero) holds three of its hinges at their lower limit 0.
inline constexpr std::string_view kLimitedArm = R"(<mujoco>
  <compiler angle="radian"/>
  <worldbody>
    <body name="link1">
      <inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
      <body name="link2" pos="0.0665 0 0.078" euler="3.141592654 0 0">
        <joint name="joint1" type="hinge" axis="0 0 1"/>
        <inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
        <body name="link3" pos="-0.046 0 -0.0674" euler="3.141592654 0 0">
          <joint name="joint2" type="hinge" axis="0 1 0" limited="true" range="0 3.5"/>
          <inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
          <body name="link4" pos="-0.0052 0 -0.29055">
            <joint name="joint3" type="hinge" axis="0 1 0" limited="true" range="0 3.5"/>
            <inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
            <body name="link5" pos="0.0408 0 0.09695" euler="3.141592654 0 0">
              <joint name="joint4" type="hinge" axis="0 0 1"/>
              <inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
              <body name="link6" pos="-0.0408 0 -0.063" euler="3.141592654 0 0">
                <joint name="joint5" type="hinge" axis="0 1 0" limited="true" range="0 3.5"/>
                <inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
                <body name="link7" pos="-0.0408 0 -0.14863" euler="0 3.14159 0">
                  <joint name="joint6" type="hinge" axis="0 0 1"/>
                  <inertial pos="0 0 0" mass="1" diaginertia="0.01 0.01 0.01"/>
                </body>
              </body>
            </body>
          </body>
        </body>
      </body>
    </body>
  </worldbody>
</mujoco>)";

inline velorin_core::model::Model load_scene(std::string_view mjcf) {
    velorin::loader::SceneLoaderFromBuf loader{std::nullopt, std::vector<uint8_t>(mjcf.begin(), mjcf.end()),
                                               velorin::loader::ModelFormat::Mjcf};
    auto model = std::move(loader).try_load();
    if (!model) throw std::runtime_error(common_compiler::error::display(model.error()));
    return std::move(*model);
}

inline velorin_core::model::Model load_scene_file(const std::string& path) {
    auto model = velorin::loader::SceneLoaderFromFile{path}.try_load();
    if (!model) throw std::runtime_error(common_compiler::error::display(model.error()));
    return std::move(*model);
}

inline velorin_hl::model::view::SceneTreeViewer viewer_of(const velorin_core::model::Model& model) {
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) throw std::runtime_error(viewer.error());
    return *viewer;
}

inline velorin_hl::model::link_chain::LinkChain build_chain(const velorin_core::model::Model& model,
                                                            std::string end, std::optional<std::string> start = {},
                                                            std::optional<velorin_hl::model::view::Pose> offset = {}) {
    auto chain = velorin_hl::model::link_chain::LinkChainBuilder{std::move(end), std::move(start), offset}.build(
        viewer_of(model));
    if (!chain) throw std::runtime_error(chain.error().display());
    return std::move(*chain);
}

// A world of the model at `positions` (the world's whole vector) with the
// link transforms of those positions.
inline velorin_core::data::InstanceState world_at(const velorin_core::model::Model& model,
                                                  const std::vector<float>& positions) {
    auto world = velorin_hl::data::make_data(model);
    auto& pos = world.get_mut<velorin_core::data::DofKinematics>().pos;
    for (size_t i = 0; i < positions.size() && i < pos.size(); ++i) pos[i] = positions[i];
    velorin::simulator::forward_kinematic(model, world);
    return world;
}

}  // namespace velorin_ik::testing
