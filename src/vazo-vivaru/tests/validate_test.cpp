#include "vazo_vivaru/model/validate.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vazo_vivaru::model {
namespace {

using testing::read_error;

std::string in_world(const std::string& content) { return "<mujoco><worldbody>" + content + "</worldbody></mujoco>"; }

TEST(ValidateTest, BodyTreeRules) {
    struct Case {
        std::string mjcf;
        const char* message;
    };
    const Case cases[] = {
        {in_world("<replicate count=\"0\"/>"), "Replicate count must be greater than 0 at line: 1"},
        {in_world("<attach model=\"\" prefix=\"\"/>"),
         "attach element must have a non-empty 'model' attribute at line: 1"},
        {in_world("<body><inertial pos=\"0 0 0\" mass=\"1\" diaginertia=\"1 -1 1\"/></body>"),
         "Invalid attribute value: `inertia`.`diag_inertia` = `negative inertia is not allowed: [1.0, -1.0, 1.0] at "
         "line: 1`"},
        {in_world("<body><inertial pos=\"0 0 0\" mass=\"1\"/></body>"),
         "Missing Attribute: `either diag_inertia or full_inertia must be specified for inertia element at line: 1`"},
        {in_world("<body><joint name=\"j\" range=\"1 1\"/></body>"),
         "The first range parameter should be less than the second parameter for joint: Some(\"j\") at line: 1"},
        {in_world("<body><joint type=\"ball\" range=\"0.5 1\"/></body>"),
         "The first range parameter should be set to 0 for ball joints: None at line: 1"},
        {in_world("<body><joint axis=\"0 0 0.0001\"/></body>"), "axis too small in joint: None at line: 1"},
        {in_world("<body><joint springdamper=\"0 1\"/></body>"),
         "The values of springdamper should be positive at line: 1"},
        {"<mujoco><worldbody pos=\"0 0 1\"/></mujoco>", "WorldBody should not have pos"},
        {"<mujoco><worldbody><joint/></worldbody></mujoco>", "WorldBody should not have joints"},
        {"<mujoco><actuator><motor name=\"m\" gear=\"1 2 3 4 5 6 7\"/></actuator></mujoco>",
         "Actuator Some(\"m\")'s gear has too much data at line: 1"},
        {"<mujoco><actuator><position ctrlrange=\"0 1\" inheritrange=\"1\"/></actuator></mujoco>",
         "Actuator None has both ctrlrange and inheritrange at line: 1"},
        {"<mujoco><actuator><adhesion/></actuator></mujoco>",
         "Adhesion Actuator None should have target body name at line: 1"},
        {"<mujoco><contact><pair geom1=\"a\" geom2=\"a\"/></contact></mujoco>",
         "contact pair geom1 and geom2 must reference different geoms at line: 1"},
        {"<mujoco><contact><pair geom2=\"a\"/></contact></mujoco>", "contact pair geom1 must not be empty at line: 1"},
        {"<mujoco><contact><pair geom1=\"a\" geom2=\"b\" condim=\"5\" solref=\"1 2 3\"/></contact></mujoco>",
         "contact pair condim must be 1, 3, 4 or 6 at line: 1"},
        {"<mujoco><contact><pair geom1=\"a\" geom2=\"b\" solref=\"1 2 3\"/></contact></mujoco>",
         "contact pair solref must contain exactly 2 values at line: 1"},
        {"<mujoco><contact><pair geom1=\"a\" geom2=\"b\" solref=\"1 -1\"/></contact></mujoco>",
         "contact pair solref must use two finite positive values or two finite non-positive direct coefficients at "
         "line: 1"},
        {"<mujoco><contact><pair geom1=\"a\" geom2=\"b\" solimp=\"0.9 0.95 0.001 1 2\"/></contact></mujoco>",
         "contact pair solimp must contain finite values with d0 and dmax in [0, 1], width > 0, middle in (0, 1), and "
         "power >= 1 at line: 1"},
        {"<mujoco><contact><pair geom1=\"a\" geom2=\"b\" friction=\"1 nan\"/></contact></mujoco>",
         "contact pair friction values must be finite and non-negative at line: 1"},
        {"<mujoco><contact><pair geom1=\"a\" geom2=\"b\" margin=\"-1\"/></contact></mujoco>",
         "contact pair margin must be finite and non-negative at line: 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.mjcf), c.message) << c.mjcf;
    EXPECT_EQ(read_error(in_world("<body><joint axis=\"0 0 0.001\"/><joint type=\"ball\" axis=\"0 0 0\"/></body>")),
              "");
    EXPECT_EQ(read_error("<mujoco><contact><pair geom1=\"a\" geom2=\"b\" solref=\"-100 -1\" margin=\"-0\"/></contact>"
                         "</mujoco>"),
              "");
}

TEST(ValidateTest, NamesAreUniquePerKind) {
    struct Case {
        std::string mjcf;
        const char* message;
    };
    const Case cases[] = {
        {"<mujoco><worldbody><body>\n<geom name=\"a\" size=\"1\"/>\n<geom name=\"a\" size=\"1\"/></body></worldbody>"
         "</mujoco>",
         "Duplicate geom name found: `a`, at line: 3 and at line: 2"},
        {"<mujoco><worldbody><body><joint name=\"j\"/></body><body><freejoint name=\"j\"/></body></worldbody>"
         "</mujoco>",
         "Duplicate joint name found: `j`, at line: 1 and at line: 1"},
        {"<mujoco><actuator><motor name=\"m\"/><position name=\"m\"/></actuator></mujoco>",
         "Duplicate actuator name found: `m`, at line: 1 and at line: 1"},
        {"<mujoco><asset><mesh file=\"a/part.stl\"/><mesh file=\"b/part.obj\"/></asset></mujoco>",
         "Duplicate mesh name found: `part`, at line: 1 and at line: 1"},
        {"<mujoco><asset><material/></asset></mujoco>", "Material must have a name: at line: 1"},
        {"<mujoco><worldbody><gsplat asset=\"none\"/></worldbody></mujoco>",
         "gsplat '<unnamed>' references unknown asset 'none' at line: 1"},
        {"<mujoco><keyframe><key ctrl=\"1\"/></keyframe></mujoco>",
         "Keyframe  ctrl length 1 does not match model actuators 0"},
        {"<mujoco><worldbody><body><freejoint/></body></worldbody><keyframe><key name=\"k\" qpos=\"\"/></keyframe>"
         "</mujoco>",
         "Keyframe k qpos length 0 does not match model nqpos 7"},
        {"<mujoco><sensor><touch name=\"s\" site=\"a\"/><jointpos name=\"s\" joint=\"j\"/></sensor></mujoco>",
         "Duplicate sensor name found: `s`, at line: 1 and at line: 1"},
        {"<mujoco><keyframe><key qpos=\"1,5\"/></keyframe></mujoco>",
         "faild to parse vec from:1,5 invalid float literal"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.mjcf), c.message) << c.mjcf;
    // Other kinds, unnamed elements and names under a replicate take no part.
    EXPECT_EQ(read_error("<mujoco><worldbody><body name=\"x\"><joint name=\"x\"/><geom/><geom/>"
                         "<replicate count=\"2\"><geom name=\"g\" size=\"1\"/><geom name=\"g\" size=\"1\"/></replicate>"
                         "</body></worldbody><contact><pair name=\"p\" geom1=\"a\" geom2=\"b\"/><exclude name=\"p\" "
                         "body1=\"a\" body2=\"b\"/></contact><asset><texture type=\"skybox\" builtin=\"flat\"/>"
                         "<texture type=\"skybox\" builtin=\"flat\"/></asset></mujoco>"),
              "");
}

TEST(ValidateTest, KeyframesCountTheTreesCoordinates) {
    const std::string tree =
        "<worldbody><body><freejoint/><body><joint type=\"ball\"/><joint type=\"slide\"/></body></body>"
        "<replicate count=\"3\"><body><joint/></body></replicate></worldbody>";
    // 7 + 4 + 1 + 3 positions, 6 + 3 + 1 + 3 velocities.
    EXPECT_EQ(read_error("<mujoco>" + tree + "<keyframe><key qpos=\"" + std::string(15 * 2, ' ').replace(0, 1, "1") +
                         "\"/></keyframe></mujoco>"),
              "Keyframe  qpos length 1 does not match model nqpos 15");
    std::string qpos, qvel;
    for (int i = 0; i < 15; ++i) qpos += "0\n";
    for (int i = 0; i < 13; ++i) qvel += "0\t";
    EXPECT_EQ(read_error("<mujoco>" + tree + "<keyframe><key qpos=\"" + qpos + "\" qvel=\"" + qvel +
                         "\"/></keyframe></mujoco>"),
              "");
}

// An attached model's joints are only known once it is compiled: a key with
// the full length of the model and its attachment is not refused here.
TEST(ValidateTest, KeyframesOfModelsWithAttachmentsAreLeftToTheImporter) {
    EXPECT_EQ(read_error("<mujoco><worldbody><body><freejoint/><attach model=\"arm\" prefix=\"a\"/></body>"
                         "</worldbody><keyframe><key qpos=\"0 0 0 1 0 0 0 0\" ctrl=\"\"/></keyframe></mujoco>"),
              "");
}

TEST(ValidateTest, SectionRulesComeBeforeNameChecks) {
    EXPECT_EQ(read_error("<mujoco><worldbody><body name=\"b\"/><body name=\"b\"/></worldbody>"
                         "<contact><pair geom1=\"a\" geom2=\"a\"/></contact></mujoco>"),
              "contact pair geom1 and geom2 must reference different geoms at line: 1");
}

}  // namespace
}  // namespace vazo_vivaru::model
