/*
 * Feeds small MJCF documents to the reader and compares the complete error text, so wording,
 * punctuation and the reported line are all pinned. Most tests run a table of refused documents
 * and then read a document just inside the same limits, for which read_error returns an empty
 * string. Only one failure comes back per document, so where a document breaks two rules the
 * expected message also fixes which check runs first. The later tests cover checks that span
 * sections: names, references and keyframe lengths.
 */
#include "vazo_vivaru/model/validate.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vazo_vivaru::model {
namespace {

using testing::read_error;

std::string in_world(const std::string& content) { return "<mujoco><worldbody>" + content + "</worldbody></mujoco>"; }

TEST(ValidateTest, BodyTreeRules) {
    // The text is owned here because in_world returns a temporary string; a plain pointer into it
    // would dangle once the table is built.
    struct Case {
        std::string mjcf;
        const char* message;
    };
    // Several limits are strict: the range "1 1" fails because its ends are equal, and a
    // springdamper of 0 is not positive. The pair with condim 5 also has three solref values, yet
    // condim is reported, so that check comes first. In the solimp case the fourth value, 1, is
    // the one out of place, since the middle must lie inside (0, 1). The messages about the world
    // body carry no line.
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
        {"<mujoco><worldbody childclass=\"c\"/></mujoco>", "WorldBody should not have child_class"},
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
    // EXPECT keeps the loop going after a mismatch, and the printed document identifies the
    // failing row. The result is a std::string, so the comparison is by text and not by pointer.
    for (const Case& c : cases) EXPECT_EQ(read_error(c.mjcf), c.message) << c.mjcf;
    // An axis of length 0.001 is still accepted while 0.0001 in the table is refused, which puts
    // the limit between them. A ball joint may even have a zero axis.
    EXPECT_EQ(read_error(in_world("<body><joint axis=\"0 0 0.001\"/><joint type=\"ball\" axis=\"0 0 0\"/></body>")),
              "");
    // Two negative solref values are read as direct coefficients; only mixed signs such as "1 -1"
    // are refused. A margin of "-0" passes because negative zero compares equal to zero.
    EXPECT_EQ(read_error("<mujoco><contact><pair geom1=\"a\" geom2=\"b\" solref=\"-100 -1\" margin=\"-0\"/></contact>"
                         "</mujoco>"),
              "");
}

// These checks run on elements placed directly in the world body. The splats name an asset that
// their documents do not declare, yet the expected errors concern opacity, group and scale, so
// those rules are applied before the reference is looked up.
TEST(ValidateTest, GeomLightCameraAndSplatRules) {
    struct Case {
        const char* element;
        const char* message;
    };
    // A geom without a type is held to the sphere rules. Too few sizes are reported as a size that
    // is not positive: a box with "1 1" lacks its third value. The nan mass must be refused too,
    // which a bare "mass < 0" would not do, as comparisons with nan are false. The message for the
    // light without a target prints the whole light, so its text depends on the names and order of
    // the members.
    const Case cases[] = {
        {"<geom condim=\"2\" size=\"1\"/>", "condim must be 1, 3, 4 or 6 at line: 1"},
        {"<geom size=\"1 1 1 1\"/>", "size length should <=3 at line: 1"},
        {"<geom type=\"box\" size=\"1 1\"/>", "Box size must be positive at line: 1"},
        {"<geom type=\"capsule\" fromto=\"0 0 0 0 0 0\" size=\"1\"/>",
         "fromto points should not be identical at line: 1"},
        {"<geom type=\"sphere\" fromto=\"0 0 0 0 0 1\" size=\"1\"/>",
         "fromto requires capsule, cylinder, box or ellipsoid geom at line: 1"},
        {"<geom type=\"sdf\"/>", "SDF geom must have a mesh attribute at line: 1"},
        {"<geom type=\"box\" hfield=\"h\" size=\"1 1 1\"/>", "hfield should only be set on hfield geoms at line: 1"},
        {"<geom/>", "Sphere size must be positive at line: 1"},
        {"<geom type=\"cylinder\" size=\"1\"/>", "Cylinder size must be positive at line: 1"},
        {"<geom type=\"ellipsoid\" size=\"1 1\"/>", "Ellipsoid size must be positive at line: 1"},
        {"<geom size=\"1\" mass=\"nan\"/>", "mass should not be negative at line: 1"},
        {"<geom size=\"1\" density=\"-1\"/>", "density should not be negative at line: 1"},
        {"<light range=\"1\" bulbradius=\"1\" intensity=\"1\" cutoff=\"1\" innerangle=\"-1\"/>",
         "innerangle should not be negative at line: 1"},
        {"<light dir=\"0 0 0\"/>", "Invalid attribute value: `light`.`dir` = `[0.0, 0.0, 0.0]`"},
        {"<light mode=\"targetbody\"/>",
         "target should be set when mode is target Light { name: None, class: None, mode: Some(TargetBody), target: "
         "None, light_type: None, directional: None, castshadow: None, dir: None, pos: None, cutoff: None, range: "
         "None, "
         "bulbradius: None, attenuation: None, intensity: None, ambient: None, diffuse: None, specular: None, info: "
         "\"at line: 1\", innerangle: None, nearz: None }"},
        {"<light attenuation=\"1 -1 0\"/>", "attenuation should not contain negative values at line: 1"},
        {"<light nearz=\"0\"/>", "nearz should be positive at line: 1"},
        {"<camera mode=\"targetbodycom\"/>", "target should be set when mode is target at line: 1"},
        {"<gsplat asset=\"s\" opacity=\"1.01\"/>", "gsplat opacity must be finite and in [0, 1] at line: 1"},
        {"<gsplat asset=\"s\" group=\"8\"/>", "gsplat group must be smaller than 8 at line: 1"},
        {"<gsplat asset=\"s\" scale=\"1 1 0\"/>", "gsplat scale must contain finite positive values at line: 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(in_world(c.element)), c.message) << c.element;
    // Goes through read_text because the model itself is needed for the direct call to validate.
    // The splat's asset is declared, since an unknown one is refused, whereas the mesh m and the
    // height field h are not declared and still pass. The upper-case "c.PLY" shows that the
    // extension is matched without regard to case. A plane needs no size, a capsule with fromto
    // needs just one, and an opacity of exactly 1 is allowed.
    auto valid = testing::read_text(
        "<mujoco><asset><gsplat name=\"s\" file=\"c.PLY\"/></asset><worldbody><geom type=\"plane\"/>"
        "<geom type=\"mesh\" mesh=\"m\" hfield=\"h\"/><geom type=\"capsule\" fromto=\"0 0 0 0 0 1\" "
        "size=\"0.1\"/><light dir=\"0 0 1\"/><gsplat asset=\"s\" opacity=\"1\"/></worldbody></mujoco>");
    // Must stop the test here, because the next line dereferences the result.
    ASSERT_TRUE(valid);
    auto checked = validate(valid->model);
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a successful result.
    EXPECT_TRUE(checked) << error::display(checked.error());
}

// Inline mesh data, builtin textures and lidar patterns each allow only certain attributes
// together, so many rows test a combination and not a single value.
TEST(ValidateTest, AssetRules) {
    struct Case {
        const char* asset;
        const char* message;
    };
    // Vertex data is counted in two ways. Nine numbers make three vertices, reported as length 3,
    // while ten numbers are reported as 10 because they do not divide by 3. With four vertices the
    // highest face index is 3, so 4 is out of range, and -2 already fails as the array is parsed.
    // The mesh with both a file and a single vertex is refused for having both, not for having too
    // few vertices. A height field of 2 by 3 needs 6 elevations.
    const Case cases[] = {
        {"<mesh/>", "name or file should be set at line: 1"},
        {"<mesh name=\"m\" vertex=\"0 0 0 1 0 0 0 1 0\"/>", "Vertex length:3 should be at least 4 at line: 1"},
        {"<mesh name=\"m\" vertex=\"0 0 0 1 0 0 0 1 0 1\"/>", " Vertex length:10 should be multiple of 3 at line: 1"},
        {"<mesh name=\"m\" vertex=\"0 0 0 1 0 0 0 1 0 0 0 1\" face=\"0 1 4\"/>",
         "Face index should be less than nvertex:4 at line: 1"},
        {"<mesh name=\"m\" vertex=\"0 0 0 1 0 0 0 1 0 0 0 1\" face=\"0 1 -2\"/>", "Parse array failed at line: 1"},
        {"<mesh name=\"m\" vertex=\"0 0 0 1 0 0 0 1 0 0 0 1x\"/>", "Parse array failed at line: 1"},
        {"<mesh name=\"m\" vertex=\"0 0 0 1 0 0 0 1 0 0 0 1\" texcoord=\"0 0 1 1 0 1 1.5 0\"/>",
         "texcoord value should in [0,1]  at line: 1"},
        {"<mesh name=\"m\" file=\"a.stl\" vertex=\"0 0 0\"/>",
         "file or vertex datas, only one should be set at line: 1"},
        {"<hfield name=\"h\" nrow=\"2\" ncol=\"3\" elevation=\"1 2 3 4 5\" size=\"1 1 1 1\"/>",
         "elevation size:5 should match num of col*row:6, at line: 1"},
        {"<hfield name=\"h\" size=\"1 1 1 1\"/>", "Missing Attribute: `ncol`"},
        {"<texture type=\"2d\" builtin=\"gradient\" width=\"32\"/>",
         "name or file should be set (except for skybox), at line: 1"},
        {"<texture name=\"t\" type=\"2d\" builtin=\"checker\" width=\"64\"/>",
         "invalid width or height for builtin texture, at line: 1"},
        {"<texture name=\"t\" type=\"2d\" builtin=\"dynamic\" width=\"64\"/>",
         "dynamic texture requires positive width and height, at line: 1"},
        {"<texture name=\"t\" type=\"2d\"/>", "file should be set when builtin is none, at line: 1"},
        {"<material name=\"m\" reflectance=\"1.01\"/>", "reflectance should be between 0 and 1: 1.01 at line: 1"},
        {"<material name=\"m\" texture=\"t\"><layer texture=\"u\" role=\"rgb\"/></material>",
         "Material m cannot have both texture and layer at line: 1"},
        {"<gsplat name=\"s\" file=\"cloud.splat\"/>",
         "gsplat asset file must use .ply or .gcloud extension at line: 1"},
        {"<lidar name=\"\" cutoff=\"0\"/>", "name should not be empty at line: 1"},
        {"<lidar name=\"l\" cutoff=\"0\"/>", "lidar cutoff must be a positive finite value at line: 1"},
        {"<lidar name=\"l\" reportrate=\"10\" hscan=\"100\"/>",
         "lidar reportrate cannot be combined with hscan at line: 1"},
        {"<lidar name=\"l\" hzrange=\"5 1\"/>",
         "lidar hzrange must contain two positive finite values in non-descending order at line: 1"},
        {"<lidar name=\"l\" pattern=\"rings\"/>", "lidar rings elevations must be non-empty at line: 1"},
        {"<lidar name=\"l\" pattern=\"rings\" elevations=\"1\" vscan=\"2\"/>",
         "lidar rings cannot use vscan or vrange at line: 1"},
        {"<lidar name=\"l\" elevations=\"1\"/>", "lidar grid cannot use elevations at line: 1"},
    };
    for (const Case& c : cases) {
        // Each row holds only the element, so the asset section is wrapped around it here.
        EXPECT_EQ(read_error(std::string("<mujoco><asset>") + c.asset + "</asset></mujoco>"), c.message) << c.asset;
    }
    // Numbers may be separated by any mix of spaces, tabs and line breaks: the 12 values make the
    // required four vertices. Texture coordinates of 0 and 1 and a reflectance of 1 lie on their
    // inclusive limits. A skybox needs neither name nor height, equal ends are a valid hzrange,
    // and vrange may even descend.
    EXPECT_EQ(read_error("<mujoco><asset><mesh name=\"m\" vertex=\"0 0 0\n1 0 0\t0 1 0 0 0 1\" "
                         "texcoord=\"0 0 1 1 0 1 1 0\"/><texture type=\"skybox\" builtin=\"gradient\" width=\"32\"/>"
                         "<material name=\"x\" reflectance=\"1\" emissionintensity=\"0\"/><lidar name=\"l\" "
                         "hzrange=\"5 5\" vrange=\"3 1\"/></asset></mujoco>"),
              "");
}

// Covers rules about which attributes exclude or require each other. Bodies, sites and joints
// named here are not declared anywhere, so a row can consist of a single section.
TEST(ValidateTest, EqualityVisualAndSensorRules) {
    struct Case {
        const char* section;
        const char* message;
    };
    // Limits again exclude equality: zfar equal to znear is refused, as is a perspective fovy of
    // 180. A weld with only site1 is incomplete, while one that mixes a body with a site is
    // contradictory, and the two get different messages. Some expected texts contain a line break
    // followed by twelve spaces, which is part of the message. The framepos row prints the whole
    // sensor, including "1 2" parsed into two numbers.
    const Case cases[] = {
        {"<equality><weld body1=\"a\" site1=\"s\"/></equality>",
         "can't define body/anchor and site1/site2 at the same time. at line: 1"},
        {"<equality><weld site1=\"s\"/></equality>",
         "either site1/site2 or body1 and optional (body2, anchor, relpose) must be defined. at line: 1"},
        {"<equality><connect body1=\"a\"/></equality>",
         "either site1/site2 or body1/anchor must be defined. at line: 1"},
        {"<equality><connect name=\"c\" body1=\"a\" body2=\"a\"/></equality>",
         "Equality constraint cannot connect the same body: a in EqualityConnect:\n            Some(\"c\") at line: 1"},
        {"<visual><global fovy=\"0\"/></visual>", "visual global fovy should be positive at line: 1"},
        {"<visual><global fovy=\"180\"/></visual>",
         "perspective visual global fovy should be less than 180 at line: 1"},
        {"<visual><map znear=\"1\" zfar=\"1\"/></visual>", "visual map zfar should be greater than znear at line: 1"},
        {"<visual><rgba haze=\"1 1 1 2\"/></visual>", "visual rgba haze should be in [0, 1] at line: 1"},
        {"<sensor><touch site=\"\"/></sensor>", "site should not be empty at line: 1"},
        {"<sensor><jointpos joint=\"j\" noise=\"-1\"/></sensor>", "noise should not be negative at line: 1"},
        {"<sensor><actuatorfrc actuator=\"\"/></sensor>", "actuator should not be empty at line: 1"},
        {"<sensor><subtreecom body=\"b\" cutoff=\"-1\"/></sensor>", "cutoff should not be negative at line: 1"},
        {"<sensor><distance geom1=\"a\" body1=\"b\" geom2=\"c\"/></sensor>",
         "exactly one of geom1 and body1 should be set at line: 1"},
        {"<sensor><framepos objtype=\"body\" objname=\"a\" reftype=\"geom\" user=\"1 2\"/></sensor>",
         "reftype and refname should be set togethor SensorFrame { object_type: Body, object_name: \"a\", ref_type: "
         "Some(Geom), ref_name: None, name: None, noise: None, cutoff: None, users: [1, 2], info: \"at line: 1\" }"},
        {"<sensor><contact geom1=\"a\"/></sensor>", "geom2 must be set if geom1 is set"},
        {"<sensor><contact body1=\"a\" body2=\"b\" site=\"s\"/></sensor>",
         "geom,body,subtree,site cannot be set together in contact sensor at line: 1"},
        {"<sensor><contact name=\"all\" body1=\"world\" body2=\"world\"/></sensor>",
         "Contact sensor cannot sense the world against itself: body1/body2 world in SensorContact:\n            "
         "Some(\"all\") at line: 1"},
        {"<sensor><contact subtree1=\"world\" subtree2=\"world\"/></sensor>",
         "Contact sensor cannot sense the world against itself: subtree1/subtree2 world in SensorContact:\n            "
         "None at line: 1"},
        {"<sensor><lidar asset=\"l\" site=\"s\" hz=\"0\"/></sensor>",
         "lidar hz must be a positive finite value at line: 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_error(std::string("<mujoco>") + c.section + "</mujoco>"), c.message) << c.section;
    }
    // The counterparts of the refused rows: a weld is complete with body1 alone, although a
    // connect also needs an anchor, and the same site may appear twice where the same body may
    // not. An orthographic fovy is not bound by 180. A contact sensor may name the world on one
    // side, as long as the other side is something else.
    EXPECT_EQ(read_error("<mujoco><equality><weld body1=\"a\"/><connect site1=\"s\" site2=\"s\"/><joint "
                         "joint1=\"j\"/></equality><visual><global orthographic=\"true\" fovy=\"200\"/></visual>"
                         "<sensor><contact geom2=\"a\" body2=\"b\"/><contact body1=\"world\" body2=\"b\"/><contact "
                         "subtree1=\"b\" subtree2=\"world\"/></sensor></mujoco>"),
              "");
}

// Elements that differ in tag can still share one set of names: joint with freejoint, motor with
// position, and touch with jointpos.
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
        {"<mujoco><keyframe><key qpos=\"1,5\"/></keyframe></mujoco>", "Parse array failed at line: 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.mjcf), c.message) << c.mjcf;
    // Other kinds, unnamed elements and names under a replicate take no part.
    EXPECT_EQ(
        read_error("<mujoco><worldbody><body name=\"x\"><joint name=\"x\"/><geom size=\"1\"/><geom size=\"1\"/>"
                   "<replicate count=\"2\"><geom name=\"g\" size=\"1\"/><geom name=\"g\" size=\"1\"/></replicate>"
                   "</body></worldbody><contact><pair name=\"p\" geom1=\"a\" geom2=\"b\"/><exclude name=\"p\" "
                   "body1=\"a\" body2=\"b\"/></contact><asset><texture type=\"skybox\" builtin=\"flat\" width=\"8\"/>"
                   "<texture type=\"skybox\" builtin=\"flat\" width=\"8\"/></asset></mujoco>"),
        "");
}

// The first key's qpos is a "1" followed by 29 spaces. It counts as one number, so padding does
// not add to the length.
TEST(ValidateTest, KeyframesCountTheTreesCoordinates) {
    // A free joint has 7 positions and 6 velocities and a ball joint 4 and 3, because each stores
    // its rotation as a quaternion; slide and hinge joints have one of each. The joint in the
    // replicate has no type and counts one per copy, three in all. Hence the totals of 15 and 13
    // differ by two.
    const std::string tree =
        "<worldbody><body><freejoint/><body><joint type=\"ball\"/><joint type=\"slide\"/></body></body>"
        "<replicate count=\"3\"><body><joint/></body></replicate></worldbody>";
    // 7 + 4 + 1 + 3 positions, 6 + 3 + 1 + 3 velocities.
    EXPECT_EQ(read_error("<mujoco>" + tree + "<keyframe><key qpos=\"" + std::string(15 * 2, ' ').replace(0, 1, "1") +
                         "\"/></keyframe></mujoco>"),
              "Keyframe  qpos length 1 does not match model nqpos 15");
    EXPECT_EQ(read_error("<mujoco>" + tree + "<keyframe><key name=\"k\" qvel=\"0 0\"/></keyframe></mujoco>"),
              "Keyframe k qvel length 2 does not match model nqvel 13");
    // Every number is followed by a separator, so the strings also end in one; that must not count
    // as a further, empty entry.
    std::string qpos, qvel;
    for (int i = 0; i < 15; ++i) qpos += "0\n";
    for (int i = 0; i < 13; ++i) qvel += "0\t";
    // Both arrays now have exactly the expected lengths, 15 and 13, and the key is accepted.
    EXPECT_EQ(read_error("<mujoco>" + tree + "<keyframe><key qpos=\"" + qpos + "\" qvel=\"" + qvel +
                         "\"/></keyframe></mujoco>"),
              "");
}

// An attached model's joints are only known once it is compiled: a key with
// the full length of the model and its attachment is not refused here.
TEST(ValidateTest, KeyframesOfModelsWithAttachmentsAreLeftToTheImporter) {
    // The host alone has 7 positions from its free joint and the key gives 8. Without the
    // attachment this would be a length mismatch.
    EXPECT_EQ(read_error("<mujoco><worldbody><body><freejoint/><attach model=\"arm\" prefix=\"a\"/></body>"
                         "</worldbody><keyframe><key qpos=\"0 0 0 1 0 0 0 0\" ctrl=\"\"/></keyframe></mujoco>"),
              "");
    // The attached model's actuators are not in the host's sections.
    EXPECT_EQ(read_error("<mujoco><worldbody><body><attach model=\"arm\" prefix=\"a\"/></body></worldbody>"
                         "<keyframe><key ctrl=\"1 2\"/></keyframe></mujoco>"),
              "");
}

TEST(ValidateTest, SectionRulesComeBeforeNameChecks) {
    // This document breaks two rules, a repeated body name and a pair of identical geoms. The
    // bodies come first in the text, yet the pair is reported, so the order of the checks decides
    // and not the order of the document.
    EXPECT_EQ(read_error("<mujoco><worldbody><body name=\"b\"/><body name=\"b\"/></worldbody>"
                         "<contact><pair geom1=\"a\" geom2=\"a\"/></contact></mujoco>"),
              "contact pair geom1 and geom2 must reference different geoms at line: 1");
}

}  // namespace
}  // namespace vazo_vivaru::model
