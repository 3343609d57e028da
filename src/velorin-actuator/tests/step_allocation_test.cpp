// A step of a model with every component of these libraries (actuators of
// the joint and tendon kinds as forces, dampers and rows, a tendon with a
// spring, limit and friction, a connect, a weld and a joint coupling)
// allocates nothing once the thread's pools are warm.

#include <gtest/gtest.h>

#include "velorin_actuator/builder/builder.hpp"
#include "velorin_equality/builder.hpp"
#include "velorin_fixtures/counting_allocator.hpp"
#include "velorin_fixtures/mjcf_scene.hpp"
#include "velorin_sites/builder/compile_sites.hpp"
#include "velorin_tendon/builder.hpp"

namespace {

TEST(ActuatorStepAllocation, SteadyStepsAllocateNothing) {
    velorin_fixtures::SteppedScene world(
        velorin_fixtures::compile_mjcf<velorin_tendon::TendonModelBuilder, velorin_sites::builder::CompileSites,
                                       velorin_equality::EqualityConstraintsBuilder,
                                       velorin_actuator::builder::ActuatorModelBuilder>(R"(<mujoco><worldbody>
      <body name="a"><joint name="j" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/>
        <body name="b" pos="0.5 0 0"><joint name="k" type="hinge" axis="0 1 0"/>
          <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/></body></body>
      <body name="c" pos="2 0 0"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
      </worldbody>
      <tendon><fixed name="t" limited="true" range="-0.5 0.5" frictionloss="0.1" stiffness="1" damping="1">
        <joint joint="j" coef="1"/><joint joint="k" coef="1"/></fixed></tendon>
      <actuator><position joint="j" kp="10" kv="1" forcerange="-1 1" forcelimited="true"/><velocity joint="k" kv="1"/>
        <general joint="k" dyntype="filter" dynprm="0.1"/><motor tendon="t"/>
        <position tendon="t" kp="10" kv="1" forcerange="-1 1" forcelimited="true"/></actuator>
      <equality><connect body1="b" anchor="0.5 0 0"/><weld body1="c"/><joint joint1="k" joint2="j"/></equality>
    </mujoco>)"));
    world.step(200);
    velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kThisThread);
    world.step(50);
    EXPECT_EQ(count.stop(), 0);
}

}  // namespace
