// The sensor compile step: batch and value layout, frames, stage wiring and
// the errors of bad sensor configurations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_sensors/builtin/low/contact.hpp"
#include "velorin_sensors/builtin/low/site.hpp"
#include "velorin_sensors/low/stage/dynamics.hpp"
#include "velorin_sensors/low/stage/kinematics.hpp"
#include "velorin_sensors/low/stage/raycast.hpp"

namespace velorin_sensors_test {
namespace {

using velorin_sensors::low::model::SensorModel;
using velorin_sensors::low::model::SiteLocation;
using velorin_sensors::low::stage::dynamics::UpdateDynamicsSensorStage;
using velorin_sensors::low::stage::kinematics::UpdateKinematicsSensorStage;
using velorin_sensors::low::stage::raycast::UpdateRaycastSensorStage;
namespace ks = kvr::sensor;

// The tests below rely on the numbering this text gives: base is link 1 and tip is link 2. Site
// "origin" sits exactly on its link while "beside" is 1e-5 off, which decides whether a frame is
// needed. The base subtree holds g0, g1 and g2, the tip subtree g1 and g2, and the pair counts
// follow from that.
constexpr std::string_view kArm = R"(
<mujoco><worldbody>
  <geom name="floor" type="plane" size="5 5 0.1"/>
  <site name="world_site" pos="0 0 1"/>
  <body name="base" pos="0 0 0.5"><joint name="j0" type="hinge" axis="0 0 1"/>
    <geom name="g0" type="capsule" fromto="0 0 0 1 0 0" size="0.05"/>
    <site name="origin"/><site name="beside" pos="0.00001 0 0"/>
    <body name="tip" pos="1 0 0"><joint name="j1" type="hinge" axis="0 1 0"/>
      <geom name="g1" type="box" size="0.1 0.1 0.1"/><geom name="g2" type="sphere" size="0.1" pos="0.3 0 0"/>
      <site name="end" pos="0.5 0 0" euler="0 0 90"/></body></body>
  <body name="hand" mocap="true" pos="0 2 1"><geom size="0.05" contype="0" conaffinity="0"/><site name="held"/></body>
</worldbody></mujoco>)";

// Brace lists in the tests fill these flags in order: kinematics in the forward kinematics graph,
// kinematics in the step graph, then raycast and dynamics.
struct Stages {
    bool kinematics_fk, kinematics_step, raycast, dynamics;
    bool operator==(const Stages&) const = default;
};

// Kinematics is looked up in both graphs, raycast and dynamics only in the step graph, so a
// raycast or dynamics node in the forward kinematics graph would not show here.
Stages stages_of(const velorin_core::model::Model& model) {
    const auto& p = model.get<velorin_hl::pipeline::Pipelines>();
    return {p.forward_kinematic.node_of<UpdateKinematicsSensorStage>().has_value(),
            p.step.node_of<UpdateKinematicsSensorStage>().has_value(),
            p.step.node_of<UpdateRaycastSensorStage>().has_value(),
            p.step.node_of<UpdateDynamicsSensorStage>().has_value()};
}

// The batches exist even when they hold no sensor, so code may look one up without first asking
// whether any sensor of its kind was declared. What an empty set must not do is add a stage to
// either graph.
TEST(SensorCompile, EmptySetHasSixEmptyBatchesAndNoStage) {
    const auto model = compile(load(kArm));
    const auto& sensors = model.get<SensorModel>();
    EXPECT_EQ(sensors.batches.size(), 6u);
    EXPECT_EQ(sensors.total_values, 0u);
    EXPECT_TRUE(sensors.frames.empty());
    EXPECT_EQ(stages_of(model), (Stages{false, false, false, false}));
    EXPECT_TRUE(SensorWorld(model).values().empty());
}

// The joint sensor is declared first but its batch comes after the frame batch, so its value lands
// last. Within the frame batch the declaration order holds.
TEST(SensorCompile, ValuesFollowBatchOrderThenRecordOrder) {
    auto world = load(kArm);
    world.sensors.joint.push_back({"c", "j1", ks::JointSensorType::JointPos});
    world.sensors.frame.push_back(make::frame("a", make::site("end"), ks::FrameSensorType::FramePos));
    world.sensors.frame.push_back(make::frame("b", make::site("end"), ks::FrameSensorType::FrameQuat));
    const auto model = compile(world);
    SensorWorld w(model);
    const auto& view = model.get<velorin_sensors::model::ApparentSensorModel>();
    const auto& sensors = model.get<SensorModel>();
    // Half-open ranges: a position takes 3 values, a quaternion 4 and a hinge angle 1, which gives
    // 0-3, 3-7, 7-8 and a total of 8.
    const std::pair<uint64_t, uint64_t> expected[] = {{0, 3}, {3, 7}, {7, 8}};
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(view.value_range(sensors, *view.find(names[i])), expected[i]) << i;
    EXPECT_EQ(sensors.total_values, 8u);
    EXPECT_EQ(w.values().size(), 8u);
    // An unknown name comes back as an error that quotes it, not as an index.
    EXPECT_EQ(view.find("missing").error(), "sensor 'missing' not found");
}

// Reading a link directly saves a frame, so a site is mapped to its link only when it lies exactly
// on the link origin. The records are checked in the order the sensors were added.
TEST(SensorCompile, SitesAtALinkOriginReadTheLinkAndOthersAddAFrame) {
    auto world = load(kArm);
    const auto pos = ks::FrameSensorType::FramePos;
    world.sensors.frame.push_back(make::frame("origin", make::site("origin"), pos));
    world.sensors.frame.push_back(make::frame("beside", make::site("beside"), pos));
    world.sensors.frame.push_back(make::frame("link", make::link("tip"), pos));
    world.sensors.frame.push_back(make::frame("ref", make::site("origin"), ks::FrameSensorType::FrameQuat,
                                              make::object_ref(make::site("origin"))));
    const auto model = compile(world);
    const auto& sensors = model.get<SensorModel>();
    const auto* batch = sensors.batches.find<velorin_sensors::builtin::low::site::SiteKinematicsSensorBatch>();
    // The batch is dereferenced next, so a missing one has to end the test here.
    ASSERT_NE(batch, nullptr);
    const auto& records = batch->batch.sensors;
    EXPECT_EQ(records[0].location, SiteLocation::link(1));
    EXPECT_EQ(records[1].location, SiteLocation::frame(0));  // 1e-5 off the origin
    EXPECT_EQ(records[2].location, SiteLocation::link(2));
    EXPECT_EQ(records[3].location, SiteLocation::link(1));
    EXPECT_EQ(records[3].reference, velorin_sensors::low::model::RefTo::frame(1));  // a reference is always a frame
    // One frame for "beside" and one for the reference to "origin". The locations that resolve to
    // links add none, although the last sensor names "origin" both as its location and as its
    // reference.
    EXPECT_EQ(sensors.frames.size(), 2u);
    EXPECT_EQ(stages_of(model), (Stages{true, true, false, true}));
}

// Each case adds one sensor to a fresh world and compares the stages and the flag byte exactly, so
// an extra flag fails just as a missing one does. The 0x10 bit is set in all the cases; 0x13, 0x1e
// and 0x12 add 0x03, 0x0e and 0x02 to it.
TEST(SensorCompile, StagesAndFlagsFollowTheSensorsPresent) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*add)(ks::SensorSet&);
        Stages stages;
        uint8_t flags;
    };
    const Case cases[] = {
        {"joint only: no frame work, the contact batch still asks for forces",
         [](ks::SensorSet& s) {
             s.joint.push_back({"j", "j0", ks::JointSensorType::JointVel});
         },
         {true, true, false, true},
         0x10},
        {"linear acceleration: inverse dynamics and frame poses",
         [](ks::SensorSet& s) {
             s.frame.push_back(make::frame("acc", make::link("tip"), ks::FrameSensorType::FrameLinAcc));
         },
         {true, true, false, true},
         0x13},
        {"touch on a link origin: no kinematics stage",
         [](ks::SensorSet& s) {
             // Site "origin" resolves to its link, so no frame has to be updated. A touch sensor
             // on "beside" does bring in the kinematics stage, as the next test shows.
             s.touch.push_back({"t", "origin"});
         },
         {false, false, false, true},
         0x10},
        {"velocity: every frame list",
         [](ks::SensorSet& s) {
             // Site "end" is 0.5 away from its link origin, so this sensor needs a frame of its
             // own as well as the velocities.
             s.frame.push_back(make::frame("v", make::site("end"), ks::FrameSensorType::FrameLinVel));
         },
         {true, true, false, true},
         0x1e},
        {"lidar",
         [](ks::SensorSet& s) {
             ks::LidarSensor lidar;
             lidar.site = "world_site";
             lidar.cutoff = 10.0f;
             // Two beams across in a single row. With hscan given, neither hz nor reportrate is
             // needed.
             lidar.pattern = ks::lidar_pattern::Grid{2, 1, {-10, 10}, {0, 0}};
             s.lidar.push_back(lidar);
         },
         {true, true, true, true},
         0x12},
    };
    for (const Case& c : cases) {
        // The world is loaded anew so that sensors of one case do not reach the next.
        auto world = load(kArm);
        c.add(world.sensors);
        const auto model = compile(world);
        EXPECT_EQ(stages_of(model), c.stages) << c.what;
        EXPECT_EQ(model.get<SensorModel>().compute_flags, c.flags) << c.what;
    }
}

// Having both stages in the graph is not enough: the sensor stage must name collision among its
// own dependencies, or nothing in this check would tie their order.
TEST(SensorCompile, TouchFramesWaitForCollisionInTheForwardKinematicsGraph) {
    auto world = load(kArm);
    world.sensors.touch.push_back({"t", "beside"});  // off the origin: a frame
    const auto model = compile(world, true);
    const auto& fk = model.get<velorin_hl::pipeline::Pipelines>().forward_kinematic;
    const auto sensors = fk.node_of<UpdateKinematicsSensorStage>();
    const auto collision = fk.node_of<velorin_collision::plugin::CollisionStage>();
    // Both lookups are dereferenced below, so the test stops here if either stage is absent.
    ASSERT_TRUE(sensors && collision);
    EXPECT_THAT(fk.node(*sensors).deps, ::testing::Contains(*collision));
}

// Touch sensors turn the contacting-geometry report on; the contact batch,
// always present, keeps the contact forces computed.
TEST(SensorCompile, SensorsRaiseTheContactReportsTheyRead) {
    struct Case {
        const char* what;
        void (*add)(ks::SensorSet&);
        // The one report that differs between the cases; the other expectations in the loop hold
        // for both.
        bool contacting_geoms;
    };
    const Case cases[] = {
        {"joint only",
         [](ks::SensorSet& s) {
             s.joint.push_back({"j", "j0", ks::JointSensorType::JointVel});
         },
         false},
        {"touch",
         [](ks::SensorSet& s) {
             s.touch.push_back({"t", "origin"});
         },
         true},
    };
    for (const Case& c : cases) {
        auto world = load(kArm);
        c.add(world.sensors);
        const auto model = compile(world, true);
        const auto& contacts = model.get<velorin_collision::low::model::ContactModel>();
        EXPECT_EQ(contacts.contacting_geoms, c.contacting_geoms) << c.what;
        EXPECT_TRUE(contacts.collider_map) << c.what;
        EXPECT_TRUE(contacts.compute_forces) << c.what;
        // Computing forces and reporting them are separate switches: compute_forces is on while
        // contact_forces stays off, even with a touch sensor.
        EXPECT_FALSE(contacts.contact_forces) << c.what;
    }
}

// Checks the two sizes that compiling a contact sensor settles: how many floats it writes and how
// many collider pairs it watches.
TEST(SensorCompile, ContactValueCountsAndPairSets) {
    struct Case {
        ks::ContactMatch match;
        // The number of contact slots. NetForce writes a single slot whatever this says, and a
        // value of 0 still leaves room for the found count.
        uint64_t max_num;
        ks::ContactSensorReport report;
        ks::ContactSensorReduce reduce;
        // The found count takes one float per sensor, the other quantities repeat per slot. First
        // case: 1 + 3 + 3 = 7 despite max_num 10. Third case: 1 + 2 × 1 = 3. Fourth case: 3 slots
        // × (3 + 3 + 3) = 27.
        uint64_t values;
        // A geometry never pairs with itself, so {"g1", "g1"} gives 0. The link pair gives 2: g1
        // and g2 of the tip, each against g0 of the base.
        size_t pairs;
    };
    namespace cm = ks::contact_match;
    const Case cases[] = {
        {cm::GeomPair{{"g1", "floor"}}, 10, {true, true, true}, ks::ContactSensorReduce::NetForce, 7, 1},
        {cm::GeomPair{{"g1", "floor"}}, 0, {true}, ks::ContactSensorReduce::None_, 1, 1},
        {cm::GeomPair{{"g1", "g1"}}, 2, {true, false, false, true}, ks::ContactSensorReduce::MinDist, 3, 0},
        {cm::LinkPair{{"tip", "base"}},
         3,
         {false, false, false, false, true, true, true},
         ks::ContactSensorReduce::MaxForce,
         27,
         2},
        {cm::SubtreePair{{"base", "tip"}}, 1, {true}, ks::ContactSensorReduce::None_, 1, 4},  // 3 × 2 less the two self
                                                                                              // pairs
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto world = load(kArm);
        world.sensors.contact.push_back({"c", cases[i].match, cases[i].max_num, cases[i].report, cases[i].reduce});
        const auto model = compile(world);
        const auto* batch =
            model.get<SensorModel>().batches.find<velorin_sensors::builtin::low::contact::ContactSensorBatch>();
        // The world has a single contact sensor, so the batch total is that sensor's own count.
        EXPECT_EQ(batch->num_values(), cases[i].values) << i;
        EXPECT_EQ(batch->batch.sensors[0].pairs.size(), cases[i].pairs) << i;
    }
}

// Every case must be refused, and the whole message is compared, so a change of wording, sensor
// index or number format shows up here.
TEST(SensorCompile, BadConfigurationsAreRefusedWithTheirText) {
    namespace cm = ks::contact_match;
    ks::LidarSensor front;
    front.name = "front";
    front.site = "world_site";
    front.pattern = ks::lidar_pattern::Grid{4, 1, {-10, 10}, {0, 0}};
    // A scan period of 0.2 s, valid alone; the first case makes it too short by raising the
    // timestep to 0.25 s.
    front.hz = 5.0f;
    // Builds a lidar without a name, which the messages print as "<unnamed>". The site is valid,
    // so a refusal comes from the scan settings unless a case changes the site.
    auto grid = [](std::optional<uint64_t> hscan, uint64_t vscan, std::optional<float> reportrate,
                   std::optional<float> hz) {
        ks::LidarSensor l;
        l.site = "world_site";
        l.pattern = ks::lidar_pattern::Grid{hscan, vscan, {0, 90}, {0, 0}};
        l.reportrate = reportrate;
        l.hz = hz;
        return l;
    };
    struct Case {
        // std::function rather than a function pointer, since the lidar cases capture front and
        // grid.
        std::function<void(kvr::World&)> add;
        std::string text;
    };
    // The size case asks for 2^20 × 2^20 = 2^40 = 1099511627776 beams. At 3 values per beam that
    // has to be refused from the counts alone, before such a buffer is requested.
    const Case cases[] = {
        {[&](kvr::World& w) {
             w.simulate_option.timestep = 0.25f;
             // The two lidars ahead of front carry no rate and pass the period check, so the
             // message has to report index 2.
             w.sensors.lidar = {grid(1, 1, {}, {}), grid(1, 1, {}, {}), front};
         },
         R"(lidar "front" at index 2 has scan period 0.2 s shorter than timestep 0.25 s)"},
        {[&](kvr::World& w) { w.sensors.lidar = {grid(2, 1, 4.0f, 1.0f)}; },
         R"(lidar "<unnamed>" at index 0 grid pattern hscan and reportrate are mutually exclusive)"},
        {[&](kvr::World& w) { w.sensors.lidar = {grid({}, 1, 4.0f, {})}; },
         R"(lidar "<unnamed>" at index 0 reportrate requires hz)"},
        {[&](kvr::World& w) { w.sensors.lidar = {grid({}, 1, {}, {})}; },
         R"(lidar "<unnamed>" at index 0 grid pattern requires either hscan or reportrate)"},
        {[&](kvr::World& w) { w.sensors.lidar = {grid(0, 1, {}, {})}; },
         R"(lidar "<unnamed>" at index 0 grid pattern must have hscan greater than zero)"},
        {[&](kvr::World& w) { w.sensors.lidar = {grid(1, 1, {}, -1.0f)}; },
         R"(lidar "<unnamed>" at index 0 must have a finite positive hz, got -1)"},
        {[&](kvr::World& w) { w.sensors.lidar = {grid(1, 0, {}, {})}; }, "lidar grid vscan must be greater than zero"},
        {[&](kvr::World& w) {
             auto l = grid(1, 1, {}, {});
             l.site = "nowhere";
             w.sensors.lidar = {l};
         },
         "invalid lidar site name: nowhere"},
        {[&](kvr::World& w) { w.sensors.lidar = {grid(uint64_t{1} << 20, uint64_t{1} << 20, {}, {})}; },
         R"(lidar "<unnamed>" has 1099511627776 beams of 3 values, more than a sensor can hold)"},
        {[](kvr::World& w) {
             w.sensors.joint.push_back({{}, "nope", ks::JointSensorType::JointPos});
         },
         "Joint name: 'nope' not found in the model"},
        {[](kvr::World& w) {
             w.sensors.subtree.push_back({{}, "nope", ks::SubtreeSensorType::Com});
         },
         "invalid link name: nope"},
        {[](kvr::World& w) {
             w.sensors.frame.push_back(make::frame("f", make::geom("nope"), ks::FrameSensorType::FramePos));
         },
         "Geom name: 'nope' not found in the model"},
        {[](kvr::World& w) {
             w.sensors.touch.push_back({{}, "nope"});
         },
         "invalid site name"},
        {[](kvr::World& w) {
             // The unknown name stands second here and first in the geometry pair below, so a
             // lookup that checked only one side of a pair would be noticed.
             w.sensors.contact.push_back({{}, cm::LinkPair{{"tip", "nope"}}, 1, {true}, {}});
         },
         "failed to get link by name:nope"},
        {[](kvr::World& w) {
             w.sensors.contact.push_back({{}, cm::GeomPair{{"nope", "g1"}}, 1, {true}, {}});
         },
         "missing geom :nope"},
    };
    for (const Case& c : cases) {
        auto world = load(kArm);
        c.add(world);
        const auto model = try_compile(world);
        // Reading the error is valid only when compiling failed, so a world that compiles ends the
        // test here and prints the text that was expected.
        ASSERT_FALSE(model.has_value()) << c.text;
        // The prefix is the same for all cases; the table holds only what follows it.
        EXPECT_EQ(model.error().display(), "Invalid sensor configuration: " + c.text);
    }
}

}  // namespace
}  // namespace velorin_sensors_test
