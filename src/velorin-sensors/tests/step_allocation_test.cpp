// A step of a world with every sensor family allocates nothing once the
// world has been stepped: scratch lists come from the thread's pools and the
// sensor-frame lists keep their size. Global operator new is replaced
// (counting_allocator.hpp), so this file is an executable of its own.

#include <gtest/gtest.h>

#include "support.hpp"
#include "velorin_fixtures/counting_allocator.hpp"
#include "velorin_fixtures/pool_workers.hpp"

namespace velorin_sensors_test {
namespace {

namespace ks = kvr::sensor;

TEST(SensorStepAllocation, ASteadyStepWithEverySensorFamilyAllocatesNothing) {
    auto world = load(R"(
<mujoco><worldbody>
  <geom name="floor" type="plane" size="5 5 0.1"/>
  <site name="eye" pos="0 0 2" euler="180 0 0"/>
  <body name="box" pos="0 0 0.1"><freejoint/><geom name="box" type="box" size="0.1 0.1 0.1" mass="2"/>
    <site name="bottom" type="box" pos="0 0 -0.1" size="0.11 0.11 0.02"/></body>
  <body name="arm" pos="1 0 0.5"><joint name="hinge" type="hinge" axis="0 0 1"/>
    <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05"/><site name="tip" pos="0.5 0 0"/></body>
</worldbody></mujoco>)");
    using T = ks::FrameSensorType;
    for (const T type : {T::FramePos, T::FrameQuat, T::FrameLinVel, T::FrameAngVel, T::FrameLinAcc, T::ZAxis}) {
        world.sensors.frame.push_back(make::frame("f" + std::to_string(int(type)), make::site("tip"), type,
                                                  make::object_ref(make::site("bottom"))));
    }
    world.sensors.joint.push_back({"q", "hinge", ks::JointSensorType::JointVel});
    world.sensors.touch.push_back({"touch", "bottom"});
    world.sensors.subtree.push_back({"angmom", "box", ks::SubtreeSensorType::AngMom});
    namespace cm = ks::contact_match;
    for (const auto reduce : {ks::ContactSensorReduce::None_, ks::ContactSensorReduce::MinDist,
                              ks::ContactSensorReduce::MaxForce, ks::ContactSensorReduce::NetForce}) {
        world.sensors.contact.push_back(
            {{}, cm::GeomPair{{"floor", "box"}}, 3, {true, true, true, true, true, true, true}, reduce});
    }
    ks::LidarSensor lidar;
    lidar.site = "eye";
    lidar.cutoff = 10.0f;
    lidar.pattern = ks::lidar_pattern::Grid{40, 40, {-30, 30}, {-30, 30}};
    world.sensors.lidar.push_back(lidar);
    lidar.hz = 10.0f;
    world.sensors.lidar.push_back(lidar);
    SensorWorld w(compile(world, true));
    w.vel()[6] = 1.0f;
    w.step(500);
    ASSERT_TRUE(velorin_fixtures::start_every_pool_worker());
    velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kAllThreads);
    w.step(50);
    EXPECT_EQ(count.stop(), 0);
    EXPECT_GT(w.sensor("touch")[0], 0.0f);
}

}  // namespace
}  // namespace velorin_sensors_test
