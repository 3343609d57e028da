// The JSON reader: shapes, texts and positions of its errors.

#include <string>

#include <gtest/gtest.h>

#include "korvane_scene_descriptor/schema/debug.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/json/json_reader.hpp"

namespace kvr_loader::json {
namespace {

namespace ksd = korvane_scene_descriptor;
using ksd::World;

// Pins down what the JSON reader makes of short documents: either the value read or the exact
// error text with its line and column. Malformed World documents sit in a table of ErrorCase
// entries and are parsed by error_of when their test runs. Other record types go through
// read_case, which parses while the parameter list is being built and leaves the test two strings
// to compare. Separate tests cover nesting depth, defaults, skipped keys and repeated names.
template <class T>
std::string error_of(std::string_view text) {
    const auto result = from_str<T>(text);
    // A document that reads without error yields "<ok>", so a case that was meant to fail shows up
    // as an ordinary text mismatch, and error() is not called on a result that holds a value.
    return result ? std::string("<ok>") : result.error();
}

// One malformed document and the message it must produce. The name becomes the suffix of the
// test's name, so within the suite it has to be unique and made of characters GoogleTest accepts
// there, such as letters and digits.
struct ErrorCase {
    std::string name;
    std::string document;  // a World
    std::string expected;
};

// Holds no state of its own; it ties the ErrorCase parameter to the test below.
class JsonWorldErrors : public ::testing::TestWithParam<ErrorCase> {};

// The whole message is compared, so a change in wording, in the list of expected names or in how
// columns are counted breaks these cases.
TEST_P(JsonWorldErrors, ExactTextAndPosition) { EXPECT_EQ(error_of<World>(GetParam().document), GetParam().expected); }

// The middle of the unknown-variant message: the shape names in the order the reader lists them.
// Adding or reordering a shape changes the message and therefore this text.
const std::string kShapes =
    "one of `Plane`, `Sphere`, `Capsule`, `Cylinder`, `Box`, `Ellipsoid`, `Mesh`, `HField`, `InfinitePlane`, `Sdf`";

// Columns start at 1 and name the character at which the reader gives up; at the end of input they
// give what was already read on that line, hence column 0 for empty text. A missing field is
// reported at the brace that closes its object: in MissingTimestep the inner `}` is character 22.
// An array too short for its record is reported at its `]` (FreeCameraShort, 30), one too long at
// the surplus element (RecordTooLong, 30). A key whose first value was null still counts as seen,
// and a byte order mark is not skipped.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonWorldErrors,
    ::testing::Values(
        ErrorCase{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"WhitespaceOnly", " \n  ", "EOF while parsing a value at line 2 column 2"},
        ErrorCase{"Trailing", "{} x", "trailing characters at line 1 column 4"},
        ErrorCase{"ByteOrderMark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        ErrorCase{"MissingTimestep", R"({"simulate_option": {}})", "missing field `timestep` at line 1 column 22"},
        ErrorCase{"NameNumber", R"({"name": 5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
        ErrorCase{"LoneSurrogate", R"({"name":"\ud800"})", "unexpected end of hex escape at line 1 column 16"},
        ErrorCase{"TrailingSurrogate", R"({"name":"\udc00"})",
                  "lone leading surrogate in hex escape at line 1 column 15"},
        ErrorCase{"UnpairedLeadingSurrogate", R"({"name":"\ud800\u0041"})",
                  "lone leading surrogate in hex escape at line 1 column 21"},
        ErrorCase{"HexEscapeCutShort", R"({"name":"\u12"})", "invalid escape at line 1 column 14"},
        ErrorCase{"TrailingComma", R"({"name": "a",})", "trailing comma at line 1 column 14"},
        ErrorCase{"MissingComma", R"({"name": "a" "b": 1})", "expected `,` or `}` at line 1 column 14"},
        ErrorCase{"KeyNotString", R"({5: 1})", "key must be a string at line 1 column 2"},
        ErrorCase{"MissingColon", R"({"name" "a"})", "expected `:` at line 1 column 9"},
        ErrorCase{"DuplicateKeyEvenAfterNull", R"({"statistic": {"extent": null, "extent": [1, 2, 3]}})",
                  "duplicate field `extent` at line 1 column 40"},
        ErrorCase{"UnknownShape", R"({"hierarchy":{"bodies":[{"link":{"geoms":[{"shape":"Boxx"}]}}]}})",
                  "unknown variant `Boxx`, expected " + kShapes + " at line 1 column 57"},
        ErrorCase{"BareDataVariant", R"({"hierarchy": {"lights": [{"type_": "Spot"}]}})",
                  "invalid type: unit variant, expected newtype variant at line 1 column 42"},
        ErrorCase{"ControlCharacter", "{\"name\": \"a\tb\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
        ErrorCase{"NumberOutOfRange", R"({"free_camera": [false, 1e400, 0, 0]})",
                  "number out of range at line 1 column 30"},
        ErrorCase{"FreeCameraShort", R"({"free_camera": [false, 60, 0]})",
                  "invalid length 3, expected struct FreeCamera with 4 elements at line 1 column 30"},
        ErrorCase{"RecordTooLong", R"({"compile_options": ["Aabb", 1]})", "trailing characters at line 1 column 30"}),
    [](const auto& info) { return info.param.name; });

// Each link of a chain sits two levels below its parent; the first container
// at level 128 exceeds the budget.
std::string link_chain(int links, bool innermost_children) {
    // This prefix opens four containers: the document, hierarchy, the bodies array and the body.
    // The first link is therefore at level 5, and link n at level 5 + 2(n - 1).
    std::string text = R"({"hierarchy": {"bodies": [{"link": )";
    // Starts at 1 because the innermost link is written separately below; `links` of 62 gives 61
    // wrapping links here and as many closings after it.
    for (int i = 1; i < links; ++i) text += R"({"children": [)";
    // The optional empty array adds exactly one level below the innermost link, which lets a
    // caller step over the limit by one.
    text += innermost_children ? R"({"children": []})" : "{}";
    for (int i = 1; i < links; ++i) text += "]}";
    return text + "}]}}";
}

TEST(JsonReader, NestingBudgetAndUnlimitedSkipping) {
    // With 62 links the innermost object sits at level 5 + 2 × 61 = 127 and still reads. Giving it
    // an empty children array opens level 128, which is refused even though the array holds
    // nothing.
    EXPECT_TRUE(from_str<World>(link_chain(62, false)).has_value());
    // Compares the start of the message, because the column depends on the length of the generated
    // text.
    EXPECT_TRUE(error_of<World>(link_chain(62, true)).starts_with("recursion limit exceeded at line 1 column "));
    // A thousand nested arrays are far over the budget of the typed values, yet they pass because
    // they stand under a key the World does not read. The name placed after them shows that
    // skipping ends at the right bracket and that reading resumes with the next key.
    std::string skipped = R"({"unknown": )" + std::string(1000, '[') + std::string(1000, ']') + R"(, "name": "x"})";
    const auto world = from_str<World>(skipped);
    ASSERT_TRUE(world.has_value()) << world.error();
    EXPECT_EQ(world->name, "x");
}

TEST(JsonReader, WorldDefaultsAndSkippedKeys) {
    // An empty object, an empty array and an object of unread keys all give a default World. The
    // nested value under `other` has to be skipped as a whole, inner brackets and null included,
    // before the object can close. Not every record accepts the empty array: SceneStatistic
    // refuses it further down.
    for (const char* text : {"{}", "[]", R"({"source_path": "x", "other": {"a": [[1], {"b": null}]}})"}) {
        const auto world = from_str<World>(text);
        ASSERT_TRUE(world.has_value()) << world.error();
        // The document is streamed into the failure message because the three share one assertion.
        EXPECT_EQ(*world, World{}) << text;
    }
    // In the array form elements are matched to fields by position. The name comes first, and a
    // World array may stop after it.
    const auto named = from_str<World>(R"(["scene"])");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->name, "scene");
    // The second key covers columns 15 to 20 and the error names column 21, the colon after it, so
    // the repetition is noticed before the second value is read.
    EXPECT_EQ(error_of<World>(R"({"name": "a", "name": "b"})"), "duplicate field `name` at line 1 column 21");
}

// The outcome of a read that has already happened, next to the text it should equal. A read value
// and an error share the field `text`, so records of different types fit in one parameter type.
struct RecordCase {
    std::string name;
    std::string text;      // what read
    std::string expected;  // debug text of the value, or the error
};

class JsonRecords : public ::testing::TestWithParam<RecordCase> {};

// T is needed here and nowhere later: the document is parsed at once and the result reduced to
// text, which lets a single fixture serve every record type in the list. The parse therefore runs
// while the parameters are generated, before the test body that judges it.
template <class T>
RecordCase read_case(std::string name, std::string document, std::string expected) {
    const auto result = from_str<T>(document);
    return {std::move(name), result ? ksd::schema::debug(*result) : result.error(), std::move(expected)};
}

// When a read fails where a value was expected, the error text appears as the actual side of the
// mismatch, and the other way round.
TEST_P(JsonRecords, ReadsOrFailsExactly) { EXPECT_EQ(GetParam().text, GetParam().expected); }

using ksd::tools::affine_trans::LinearTransform;
// A nine-number matrix with zeros off its diagonal is reduced to Scale, and -0.0 counts as zero.
// LinearTwelve stops at column 20, the start of the tenth number, without looking at the rest.
// 1e39 is beyond the range of a float, but this is reported at the closing bracket, after the
// array has been read. A Keyframe array may end after two elements but not after one. A fourth
// number is worded differently by target: "invalid length 3" at the bracket for a position,
// trailing characters at the element itself for a color.
INSTANTIATE_TEST_SUITE_P(
    Records, JsonRecords,
    ::testing::Values(
        read_case<LinearTransform>("LinearNine", "[2, 0, 0, 0, 3, 0, 0, 0, 4]", "Scale([[2.0, 3.0, 4.0]])"),
        read_case<LinearTransform>("LinearNegativeZero", "[1, -0.0, 0, 0, 1, 0, 0, 0, 1]", "Scale([[1.0, 1.0, 1.0]])"),
        read_case<LinearTransform>("LinearTwelve", "[1,2,3,4,5,6,7,8,9,10,11,12]",
                                   "invalid length 10, expected an array of 3 (scale) or 9 (row-major matrix) finite "
                                   "numbers at line 1 column 20"),
        read_case<LinearTransform>("LinearEmpty", "[]",
                                   "invalid length 0, expected an array of 3 (scale) or 9 (row-major matrix) finite "
                                   "numbers at line 1 column 2"),
        read_case<LinearTransform>("LinearNotFinite", "[1e39, 1, 1]",
                                   "linear transform values must be finite at line 1 column 12"),
        read_case<ksd::keyframe::Keyframe>("KeyframeTwoNulls", "[null, null]",
                                           "Keyframe { name: None, time: None, dof_pos: [], dof_vel: [], ctrl: [] }"),
        read_case<ksd::keyframe::Keyframe>("KeyframeOnlyName", R"(["k"])",
                                           "invalid length 1, expected struct Keyframe with 5 elements at line 1 "
                                           "column 5"),
        read_case<ksd::others::SceneStatistic>("StatisticEmptyArray", "[]",
                                               "invalid length 0, expected struct SceneStatistic with 2 elements at "
                                               "line 1 column 2"),
        read_case<ksd::others::CompileOptions>("ShapeFitLowerCase", R"({"shape_fit": "aabb"})",
                                               "unknown variant `aabb`, expected `Aabb` or `InertiaBox` at line 1 "
                                               "column 20"),
        read_case<ksd::extension::Extension>("ExtensionWithoutPlugins", "{}",
                                             "missing field `plugins` at line 1 column 2"),
        read_case<ksd::multibody::joint::Joint>(
            "JointArray", R"(["j1", "Slide", [0, 0, 1]])",
            "Joint { name: Some(\"j1\"), type_: Slide, axis: [[0.0, 0.0, 1.0]], ref_: 0.0, margin: 0.0, pos_limit: "
            "Range { lower: -inf, upper: inf }, limit_force: AccelerationSpring(StiffnessDamping { k: 2500.0, d: "
            "100.0 }), actuator_force_limit: None, friction_loss: 0.0, friction_damping: ImpedanceDamping { "
            "damping: 100.0, impedance: 0.0 }, spring_damper: None, armature: 0.0, pos: [[0.0, 0.0, 0.0]] }"),
        read_case<ksd::multibody::joint::FreeJoint>("FreeJointMissingFrictionLoss", R"({"armature": 0.1})",
                                                    "missing field `friction_loss` at line 1 column 17"),
        read_case<ksd::multibody::joint::FreeJoint>("FreeJointShortArray", "[null, 0.5]",
                                                    "invalid length 2, expected struct FreeJoint with 3 elements at "
                                                    "line 1 column 11"),
        read_case<ksd::visuals::Light>("PointFromArray", R"({"type_": {"Point": [100.0, 0.5]}})",
                                       "Light { name: None, type_: Point(PointLightDesc { intensity: 100.0, radius: "
                                       "0.5, range: 20.0, shadow_map_near_z: 0.1 }), position: [[0.0, 0.0, 0.0]], "
                                       "direction: [[0.0, 0.0, -1.0]], cast_shadows: true, color: [1.0, 1.0, 1.0], "
                                       "mode: Fixed }"),
        read_case<ksd::visuals::Light>("PositionTooShort", R"({"position": [1, 2]})",
                                       "invalid length 2, expected a matrix array at line 1 column 19"),
        read_case<ksd::visuals::Light>("PositionTooLong", R"({"position": [1, 2, 3, 4]})",
                                       "invalid length 3, expected a matrix array at line 1 column 25"),
        read_case<ksd::visuals::Light>("ColorTooLong", R"({"color": [1, 2, 3, 4]})",
                                       "trailing characters at line 1 column 21"),
        read_case<ksd::visuals::Material>("TransmissiveIsUnknown", R"({"transmissive": 0.5})",
                                          ksd::schema::debug(ksd::visuals::Material{})),
        read_case<ksd::actuator::Actuator>(
            "GearOfFive", R"({"actuator_type": "Motor", "target": {"Joint": "j"}, "gear": [1,0,0,0,0]})",
            "invalid length 5, expected an array of length 6 at line 1 column 72"),
        read_case<ksd::sensor::TouchSensor>("CapitalKeySkipped", R"({"Site": "s"})",
                                            "missing field `site` at line 1 column 13"),
        read_case<ksd::sensor::LidarSensor>("LidarExcludeSpelling",
                                            R"({"site": "s", "cutoff": 1, "exclude": "ParentBody"})",
                                            "unknown variant `ParentBody`, expected one of `none`, `parentbody`, "
                                            "`parentsubtree` at line 1 column 50"),
        read_case<ksd::sensor::ContactMatch>("TuplePayloadNotArray", R"({"LinkPair": "ab"})",
                                             "invalid type: string \"ab\", expected tuple variant "
                                             "ContactMatch::LinkPair at line 1 column 17"),
        read_case<ksd::sensor::ContactSensor>("MaxNumNegative",
                                              R"({"match_": {"GeomPair": ["a", "b"]}, "max_num": -1})",
                                              "invalid value: integer `-1`, expected usize at line 1 column 51"),
        read_case<ksd::mesh::MeshData>("VerticesNull",
                                       R"({"vertices": null, "triangles": null, "texcoord": null, "normal": null, )"
                                       R"("tangents": null, "name": "m"})",
                                       "invalid type: null, expected array of Vec3 or binary bytes at line 1 column "
                                       "17"),
        read_case<ksd::mesh::MeshData>("TrianglesMissing",
                                       R"({"vertices": [], "texcoord": null, "normal": null, )"
                                       R"("tangents": null, "name": "m"})",
                                       "missing field `triangles` at line 1 column 81"),
        read_case<ksd::physics::SimulateOption>("SaftySpelling", R"({"safety_damping_clamp": true})",
                                                "missing field `timestep` at line 1 column 30")),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kvr_loader::json

namespace kvr_loader::json {
namespace {

// Names inside an asset map are data, not record fields, so a repetition is accepted here, while a
// repeated field of a record is a duplicate error.
TEST(JsonReader, RepeatedAssetNameKeepsTheLastEntry) {
    const auto assets = from_str<korvane_scene_descriptor::assets::AssetSpecs>(
        R"({"materials": {"m": {"roughness": 0.1}, "m": {"roughness": 0.9}}})");
    ASSERT_TRUE(assets.has_value()) << assets.error();
    // Both entries use the name m; 0.9 from the second replaces 0.1 from the first. The literal
    // carries an f so that it matches the stored float exactly.
    EXPECT_EQ(assets->materials.at("m").roughness, 0.9f);
}

}  // namespace
}  // namespace kvr_loader::json
