// <sensor> sections into the scene's sensor lists, their warnings and
// failures, and the copies that replicated objects give them.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "mjcf2kvr/compile.hpp"
#include "support/log_capture.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
namespace sensor = kvr::sensor;
using sensor::FrameSensorType;

// A body with a hinge j, a geometry g and a site imu, then the sections given.
std::string model(const std::string& sensors, const std::string& assets = "") {
    return "<mujoco><asset>" + assets +
           "</asset><worldbody><body name='b'><joint name='j'/><geom name='g' size='1'/><site name='imu'/>"
           "<body name='c'><geom name='h' size='1'/></body></body><camera name='cam'/></worldbody><sensor>" +
           sensors + "</sensor></mujoco>";
}

// Captures the warnings of the sensor compiler beside its results. The tests that check warnings
// compare the complete list of messages, so an extra, missing or reordered one fails.
class SensorCompile : public ::testing::Test {
protected:
    void SetUp() override {
        // The capture has to be set up and in effect before a test can rely on its messages; where
        // the host process owns logging, the tests are skipped, not failed.
        ASSERT_TRUE(log_.initialized());
        if (!log_.active()) GTEST_SKIP() << "logging is owned by the host";
    }

    // On failure an empty set is returned after the error is recorded, so tests that index into a
    // list first assert its size or compare the whole list.
    sensor::SensorSet load(const std::string& text) {
        auto world = mjcf2kvr::load_mjcf_str(text);
        EXPECT_TRUE(world.has_value()) << (world ? "" : common_compiler::error::display(world.error()));
        return world ? world->sensors : sensor::SensorSet{};
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own capture. Only this
    // log target is asked for, from Warn level up.
    velor_log_test::LogCapture log_{std::string("mjcf2kvr::compile::sensors"), velor_log::Level::Warn};
};

TEST_F(SensorCompile, FrameSensorsByKindInTheirOrder) {
    const sensor::SensorSet s =
        load(model("<framepos name='p' objtype='body' objname='c'/><framepos objtype='xbody' objname='c'/>"
                   "<framezaxis objtype='geom' objname='g' reftype='site' refname='imu'/>"
                   "<framequat objtype='camera' objname='cam'/><accelerometer name='acc' site='imu'/>"
                   "<gyro site='imu'/>"));
    namespace o = sensor::object_type;
    namespace ref = sensor::frame_sensor_ref;
    // The list is grouped by sensor kind, not by place in the text: the accelerometer and gyro are
    // written last but come first. Within a kind the document order holds, as the two framepos
    // entries show. Objtype body selects the link's inertia frame and xbody the link itself.
    // Without a reference, the site sensors measure in the local frame and framepos in the world.
    const std::vector<sensor::FrameSensor> want = {
        {"acc", o::Site{"imu"}, ref::Local{}, FrameSensorType::FrameLinAcc},
        {std::nullopt, o::Site{"imu"}, ref::Local{}, FrameSensorType::FrameAngVel},
        {"p", o::LinkInertia{"c"}, ref::World{}, FrameSensorType::FramePos},
        {std::nullopt, o::Link{"c"}, ref::World{}, FrameSensorType::FramePos},
        {std::nullopt, o::Geom{"g"}, ref::Object{o::Site{"imu"}}, FrameSensorType::ZAxis},
    };
    EXPECT_EQ(s.frame, want);
    // The framequat on a camera is dropped with a warning, and the load still succeeds.
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{"Camera objtype is not supported yet, will be ignored"}));
}

TEST_F(SensorCompile, JointTouchSubtreeAndContactSensors) {
    const sensor::SensorSet s =
        load(model("<jointvel joint='j'/><jointpos name='q' joint='j'/><touch name='t' site='imu'/>"
                   "<subtreeangmom body='b'/><subtreecom body='c'/>"
                   "<contact name='k' body1='b' body2='c' data='force torque' num='3' reduce='netforce'/>"
                   "<contact subtree1='b' subtree2='c'/><contact site='imu'/><contact name='half'/>"
                   "<force site='imu'/><force site='imu'/><force site='imu'/><tendonpos tendon='x'/>"));
    // Again grouped by kind: jointpos comes before jointvel although it is written after it. The
    // subtree sensors below do the same, with the centre of mass ahead of the angular momentum.
    EXPECT_EQ(s.joint, (std::vector<sensor::JointSensor>{{"q", "j", sensor::JointSensorType::JointPos},
                                                         {std::nullopt, "j", sensor::JointSensorType::JointVel}}));
    EXPECT_EQ(s.touch, (std::vector<sensor::TouchSensor>{{"t", "imu"}}));
    EXPECT_EQ(s.subtree, (std::vector<sensor::SubtreeSensor>{{std::nullopt, "c", sensor::SubtreeSensorType::Com},
                                                             {std::nullopt, "b", sensor::SubtreeSensorType::AngMom}}));
    // Four contact sensors are written, but the one with a site and the one without any match are
    // dropped, each with a warning.
    ASSERT_EQ(s.contact.size(), 2u);
    EXPECT_EQ(s.contact[0].match_, (sensor::ContactMatch{sensor::contact_match::LinkPair{{"b", "c"}}}));
    // The words of the data attribute each set one flag. A sensor without the attribute reports
    // only found, as the second one shows.
    EXPECT_EQ(s.contact[0].report, (sensor::ContactSensorReport{.force = true, .torque = true}));
    EXPECT_EQ(s.contact[0].max_num, 3u);
    EXPECT_EQ(s.contact[0].reduce, sensor::ContactSensorReduce::NetForce);
    EXPECT_EQ(s.contact[1].match_, (sensor::ContactMatch{sensor::contact_match::SubtreePair{{"b", "c"}}}));
    EXPECT_EQ(s.contact[1].report, (sensor::ContactSensorReport{.found = true}));
    // Unsupported kinds are reported once per kind: the three force sensors give a single message.
    // These come before the messages about individual contact sensors.
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{
                                   "Sensor/forces is not supported yet, will be ignored",
                                   "Sensor/tendonpos is not supported yet, will be ignored",
                                   "The site for Contact sensor <unnamed> has not supproted yet, will be ignored",
                                   "Contact sensor half has no valid match specification, will be ignored",
                               }));
}

TEST_F(SensorCompile, LidarsAgainstTheirAssets) {
    const sensor::SensorSet s = load(
        model("<lidar name='l' asset='grid' site='imu'/><lidar asset='ring' site='imu' hz='15' exclude='none'/>",
              "<lidar name='grid' vscan='4' vrange='-10 10'/>"
              "<lidar name='ring' pattern='rings' elevations='0 5' reportrate='100' hzrange='10 20' cutoff='8'/>"));
    ASSERT_EQ(s.lidar.size(), 2u);
    // The asset writes only the vertical count and range, so the other pair keeps 1 and {0, 0}.
    // Cutoff 100 and excluding the parent body are likewise values used when nothing is written.
    EXPECT_EQ(s.lidar[0].pattern, (sensor::LidarPattern{sensor::lidar_pattern::Grid{1, 4, {0, 0}, {-10, 10}}}));
    EXPECT_EQ(s.lidar[0].cutoff, 100.0f);
    EXPECT_EQ(s.lidar[0].exclude, sensor::LidarExclude::ParentBody);
    EXPECT_EQ(s.lidar[1].pattern, (sensor::LidarPattern{sensor::lidar_pattern::Rings{{0, 5}, std::nullopt, {0, 0}}}));
    // Cutoff and reportrate come from the asset, while hz and exclude come from the sensor. The hz
    // of 15 lies within the asset's range of 10 to 20.
    EXPECT_EQ(s.lidar[1].cutoff, 8.0f);
    EXPECT_EQ(s.lidar[1].reportrate, 100.0f);
    EXPECT_EQ(s.lidar[1].hz, 15.0f);
    EXPECT_EQ(s.lidar[1].exclude, sensor::LidarExclude::None_);

    // The asset has both a reportrate and an hzrange, so a sensor that uses it must give an hz
    // inside the range.
    const std::string assets = "<lidar name='r' reportrate='100' hzrange='10 20'/>";
    const struct {
        const char* sensor;
        const char* message;
    } failures[] = {
        {"<lidar asset='none' site='imu'/>", "lidar references unknown asset `none` at line: 1"},
        {"<lidar asset='r' site='imu'/>", "lidar profile `r` with reportrate requires sensor hz at line: 1"},
        {"<lidar asset='r' site='imu' hz='5'/>", "lidar hz 5 must be within hzrange [10, 20] at line: 1"},
    };
    for (const auto& f : failures) {
        // Calls the loader directly because load() would record the expected error as a test
        // failure.
        auto world = mjcf2kvr::load_mjcf_str(model(f.sensor, assets));
        ASSERT_FALSE(world.has_value()) << f.sensor;
        EXPECT_EQ(common_compiler::error::display(world.error()), f.message);
    }
}

TEST_F(SensorCompile, ReplicatedObjectsMultiplyTheirSensors) {
    // Three sources of names: objects outside any replicate, objects copied three times, and
    // object h in a replicate with a count of 1, which still gets the suffix _0.
    const std::string text =
        "<mujoco><worldbody><body name='base'><geom name='floor' size='1'/><site name='origin'/></body>"
        "<replicate count='3' sep='_'><body name='b'><joint name='j'/><geom name='g' size='1'/><site name='s'/>"
        "</body></replicate><replicate count='1' sep='_'><body name='d'><geom name='h' size='1'/></body></replicate>"
        "</worldbody><sensor><jointpos name='q' joint='j'/><touch site='s'/>"
        "<framepos name='f' objtype='site' objname='s' reftype='site' refname='origin'/>"
        "<contact name='k' geom1='g' geom2='g'/><contact name='m' geom1='g' geom2='floor'/><contact name='x' geom1='g' "
        "geom2='h'/>"
        "</sensor></mujoco>";
    const sensor::SensorSet s = load(text);
    // One sensor on a replicated object becomes one per copy. Asserted first because the loop
    // below indexes the list.
    ASSERT_EQ(s.joint.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto named = [i](const char* name) { return fmt::format("{}_{}", name, i); };
        EXPECT_EQ(s.joint[i].name, named("q"));
        EXPECT_EQ(s.joint[i].joint, named("j"));
        // The copies of a sensor without a name stay nameless; only the object they refer to gets
        // the suffix.
        EXPECT_EQ(s.touch[i], (sensor::TouchSensor{std::nullopt, named("s")}));
        // The reference object outside the replicate keeps its one name.
        EXPECT_EQ(s.frame[i].object_type, (sensor::ObjectType{sensor::object_type::Site{named("s")}}));
        EXPECT_EQ(s.frame[i].ref_frame,
                  (sensor::FrameSensorRef{sensor::frame_sensor_ref::Object{sensor::object_type::Site{"origin"}}}));
        // One suffix for both geometries: the name gets it twice.
        EXPECT_EQ(s.contact[i].name, fmt::format("k_{}_{}", i, i));
        // Both sides name the same replicated geometry, so copy i is paired with copy i only:
        // three sensors, not nine.
        EXPECT_EQ(s.contact[i].match_,
                  (sensor::ContactMatch{sensor::contact_match::GeomPair{{named("g"), named("g")}}}));
        // Only g is replicated here, so the name gets one suffix and floor keeps its own name.
        // These three follow the three copies of k, hence the index 3 + i.
        EXPECT_EQ(s.contact[3 + i].name, named("m"));
        EXPECT_EQ(s.contact[3 + i].match_,
                  (sensor::ContactMatch{sensor::contact_match::GeomPair{{named("g"), "floor"}}}));
    }
    // Different suffix lists: one copy per pair, even where the two suffixes agree.
    ASSERT_EQ(s.contact.size(), 9u);
    // The suffix of the first geometry comes first in the name, then that of the second: x_1_0
    // pairs g_1 with h_0.
    EXPECT_EQ(s.contact[6].name, "x_0_0");
    EXPECT_EQ(s.contact[7].name, "x_1_0");
    EXPECT_EQ(s.contact[8].match_, (sensor::ContactMatch{sensor::contact_match::GeomPair{{"g_2", "h_0"}}}));
}

}  // namespace
