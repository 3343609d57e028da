#pragma once
// Scenes for the actuator tests: MJCF compiled with the actuator plug-in.

#include <string>
#include <string_view>
#include <vector>

#include "velorin_actuator/builder/builder.hpp"
#include "velorin_actuator/low/pipeline.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"
#include "velorin_tendon/builder.hpp"
#include "velorin_tendon/model.hpp"
#include "velorin_tendon/plugin.hpp"

namespace velorin_actuator::testing {

using velorin_core::model::Model;
using velorin_fixtures::SteppedScene;
using Stepped = velorin_fixtures::SteppedScene;

inline korvane_scene_descriptor::World load(std::string_view mjcf) { return velorin_fixtures::load_mjcf(mjcf); }
inline auto compile(const korvane_scene_descriptor::World& world) {
    return velorin_fixtures::compile_with<velorin_tendon::TendonModelBuilder, builder::ActuatorModelBuilder>(world);
}
inline Model compile_ok(std::string_view mjcf) {
    return velorin_fixtures::compile_mjcf<velorin_tendon::TendonModelBuilder, builder::ActuatorModelBuilder>(mjcf);
}
inline std::string compile_error(std::string_view mjcf) {
    return velorin_fixtures::compile_mjcf_error<velorin_tendon::TendonModelBuilder, builder::ActuatorModelBuilder>(
        mjcf);
}

// The actuators' explicit generalized forces in the world's current state
// (tendon lengths brought up to date first when the model has tendons).
inline std::vector<float> explicit_forces(Stepped& world) {
    if (world.model.contains<velorin_tendon::TendonModel>()) {
        world.run_stage<velorin_tendon::low::plugin::UpdateTendonKinematics>();
    }
    auto& pools = velor_utils::mem::mem_pool();
    auto pipeline = velorin_core::data::PipelineData::take(pools, world.model);
    std::vector<float> forces(world.kinematics().vel.size(), 0.0f), accelerations(forces.size(), 0.0f);
    velorin_core::pipeline::explicit_force::ExplicitForceContext context{world.model, pools,  world.data,
                                                                         *pipeline,   forces, accelerations};
    low::pipeline::BuildExplicitActuatorForces().build_explicit_forces(context);
    return forces;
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
