// The MessagePack reader: forms, and the texts of its errors.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/document_writer.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

namespace kvr_loader::msgpack {
namespace {

namespace ksd = korvane_scene_descriptor;
using Bytes = std::vector<std::uint8_t>;

// Feeds hand-built byte sequences to the MessagePack reader and checks the value's debug text or
// the exact error. Small helpers assemble the bytes, make() reads them and reduces the result to a
// Case of strings, and one parameterized test compares the two texts. One suite covers markers,
// tags, keys, lengths and depth, another covers a bin standing where a record is expected. The
// remaining tests check the default World and long chains of links produced by the document
// writer.
Bytes str(std::string_view text) {
    Bytes out(text.size() + 1);
    // The fixstr marker keeps the length in its low five bits, so the text may be at most 31 bytes
    // long; a longer one would spill into the marker bits and announce another type.
    out[0] = static_cast<std::uint8_t>(0xa0 | text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out[i + 1] = static_cast<std::uint8_t>(text[i]);
    return out;
}

// Joins the parts in the order given and adds no header. A caller that opens a map or an array
// writes its marker as a part of its own, such as {0x81} for a map of one entry, and has to supply
// as many entries as the marker announces.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

template <class T>
std::string outcome(const Bytes& bytes) {
    const auto result = from_slice<T>(bytes);
    // Success and failure both become text, so a case can expect either one without saying which.
    return result ? ksd::schema::debug(*result) : result.error();
}

// `text` is what the reader produced and `expected` what it should have produced. The name becomes
// the suffix of the test's name and has to be unique within its suite.
struct Case {
    std::string name;
    std::string text;
    std::string expected;
};

class MsgpackCases : public ::testing::TestWithParam<Case> {};

TEST_P(MsgpackCases, ReadsOrFailsExactly) { EXPECT_EQ(GetParam().text, GetParam().expected); }

// T disappears here: the bytes are read while the parameter list is built, and the Case keeps the
// outcome as text. One fixture can therefore hold records, enumerations, vectors and bare numbers
// side by side.
template <class T>
Case make(std::string name, Bytes bytes, std::string expected) {
    return {std::move(name), outcome<T>(bytes), std::move(expected)};
}

// Builds a map with the single key x, then `depth` arrays of one element each and an empty array
// inside the last. That makes depth + 2 containers: 1021 gives 1023 and reads as a default World,
// 1022 gives 1024 and fails. The key x is not one that World reads, so here, unlike in the JSON
// reader, skipped values count towards the depth limit.
Bytes nested_arrays(std::size_t depth) {
    Bytes out = concat({{0x81}, str("x")});
    out.insert(out.end(), depth, 0x91);
    out.push_back(0x90);
    return out;
}

// A mesh whose other fields are acceptable, so that an error can be put down to the tangents.
// Vertices are an empty bin, and triangles, texcoord and normal are nil. The name stands after the
// tangents and is not reached when they fail.
Bytes mesh_with_tangents(const Bytes& tangents) {
    // 0x86 announces six entries and has to change together with the number of pairs listed below
    // it.
    return concat({{0x86},
                   str("vertices"),
                   {0xc4, 0},
                   str("triangles"),
                   {0xc0},
                   str("texcoord"),
                   {0xc0},
                   str("normal"),
                   {0xc0},
                   str("tangents"),
                   tangents,
                   str("name"),
                   str("m")});
}

// Wraps `count` zero bytes in a bin 8, whose length is a single byte, so count may be at most 255.
// A Vec4 takes four floats of 4 bytes, 16 in all; the 20 bytes used below hold one element and a
// quarter of the next.
Bytes mesh_with_tangent_bytes(std::size_t count) {
    Bytes bin{0xc4, static_cast<std::uint8_t>(count)};
    bin.insert(bin.end(), count, 0);
    return mesh_with_tangents(bin);
}

// A str of count bytes that is not UTF-8 (0xff never is).
Bytes non_utf8_str(std::size_t count) {
    // As in str(), the length shares a byte with the marker, which limits count to 31.
    Bytes text{static_cast<std::uint8_t>(0xa0 | count)};
    text.insert(text.end(), count, 0xff);
    return text;
}

// What a str of count bytes 0xff given as tangents fails with.
std::string not_tangents(std::size_t count) {
    std::string shown;
    // The message shows each byte that is not UTF-8 as the four characters \xff, hence the escaped
    // backslash; three bytes give \xff\xff\xff.
    for (std::size_t i = 0; i < count; ++i) shown += "\\xff";
    return "invalid type: string \"" + shown + "\", expected null, array of Vec4, or binary bytes";
}

// Starts from a well-formed array of 22 fields and lengthens it. The count in the header has to
// rise together with the appended nils, because the reader goes by the declared count: with extra
// = 1 the header says 23 and one nil follows the last field.
Bytes simulate_option_of(std::size_t extra) {
    Bytes bytes = testing::to_msgpack(ksd::physics::SimulateOption{});
    bytes[4] = static_cast<std::uint8_t>(22 + extra);  // array 32 count, last byte
    bytes.insert(bytes.end(), extra, 0xc0);
    return bytes;
}

using ksd::World;
using ksd::multibody::site::SiteShape;
// The names stand in index order, so the index 3 means Box, and 4 is the first index out of range.
const std::string kShapes = "one of `Sphere`, `Capsule`, `Cylinder`, `Box`";

// An enumeration may be named by text, by bin, by an unsigned index or by a map of one entry with
// a nil payload. The marker decides, not the value: 1 written as a signed int 8 (0xd0) is refused
// although index 1 exists. For a map with another number of entries, the number in the message is
// the map's own count. Input that ends early has two wordings: "failed to fill whole buffer" when
// a marker or length is missing, "unexpected end of file" when a str or bin is shorter than
// declared.
INSTANTIATE_TEST_SUITE_P(
    Values, MsgpackCases,
    ::testing::Values(
        make<World>("Empty", {}, "IO error while reading marker: failed to fill whole buffer"),
        make<World>("Reserved", {0xc1}, "wrong msgpack marker Reserved"),
        make<World>("IntegerKeys", {0x81, 0x09, 0x81, 0x06, 0x64}, ksd::schema::debug([] {
                        // Integer keys select fields: 9 picks visual in the World and 6 picks
                        // z_far within it, and the last byte 0x64 is the value 100. This differs
                        // from the default of 50, so the case would fail if either key were
                        // skipped.
                        World world;
                        world.visual.z_far = 100.0f;
                        return world;
                    }())),
        make<World>("DepthLimit", nested_arrays(2000), "depth limit exceeded"),
        make<World>("DepthWithinLimit", nested_arrays(1021), ksd::schema::debug(World{})),
        make<World>("DepthJustBeyondLimit", nested_arrays(1022), "depth limit exceeded"),
        make<ksd::mesh::MeshData>("TangentBytes", mesh_with_tangent_bytes(20),
                                  "invalid byte length 20 for Vec4 array (must be multiple of 16)"),
        // A string is never packed data, whether or not its bytes are UTF-8.
        make<ksd::mesh::MeshData>("TangentsNonUtf8Str", mesh_with_tangents(non_utf8_str(16)), not_tangents(16)),
        make<ksd::mesh::MeshData>("TangentsNonUtf8StrOfPartElement", mesh_with_tangents(non_utf8_str(3)),
                                  not_tangents(3)),
        make<ksd::physics::SimulateOption>("SimulateOptionTooLong", simulate_option_of(1),
                                           "array had incorrect length, expected 22"),
        make<World>("BadUtf8Name", concat({{0x81}, str("name"), {0xa1, 0xff}}),
                    "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        make<World>("IncompleteUtf8Name", concat({{0x81}, str("name"), {0xa2, 'a', 0xe2}}),
                    "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"),
        make<SiteShape>("TagByIndex", {0x03}, "Box"),
        make<SiteShape>("TagByMap", concat({{0x81}, str("Box"), {0xc0}}), "Box"),
        make<SiteShape>("TagByMap16", concat({{0xde, 0x00, 0x01}, str("Box"), {0xc0}}), "Box"),
        make<SiteShape>("TagByBin", {0xc4, 3, 'B', 'o', 'x'}, "Box"),
        make<SiteShape>("TagLowerCase", str("box"), "unknown variant `box`, expected " + kShapes),
        make<SiteShape>("TagOutOfRange", {0x04}, "invalid value: integer `4`, expected variant index 0 <= i < 4"),
        // The whole 64-bit index is compared: its low bits alone would name Box.
        make<SiteShape>("TagIndexBeyond32Bits", {0xcf, 0, 0, 0, 1, 0, 0, 0, 3},
                        "invalid value: integer `4294967299`, expected variant index 0 <= i < 4"),
        make<SiteShape>("TagSigned", {0xd0, 0x01}, "invalid type: integer `1`, expected variant identifier"),
        make<SiteShape>("TagNegative", {0xff}, "invalid type: integer `-1`, expected variant identifier"),
        make<SiteShape>("TagInArray", concat({{0x91}, str("Box")}),
                        "invalid type: sequence, expected variant identifier"),
        make<SiteShape>("MapOfTwo", concat({{0x82}, str("Box"), {0xc0}, str("Box"), {0xc0}}),
                        "array had incorrect length, expected 2"),
        make<SiteShape>("EmptyMap", {0x80}, "array had incorrect length, expected 0"),
        make<SiteShape>("UnitPayloadNotNil", concat({{0x81}, str("Box"), {0x01}}), "wrong msgpack marker FixPos(1)"),
        make<ksd::sensor::ContactMatch>("TuplePayloadMap", concat({{0x81}, str("LinkPair"), {0x80}}),
                                        "invalid type: map, expected tuple variant ContactMatch::LinkPair"),
        make<ksd::sensor::ContactMatch>("TuplePayloadShort", concat({{0x81}, str("LinkPair"), {0x91}, str("a")}),
                                        "invalid length 1, expected tuple variant ContactMatch::LinkPair with 2 "
                                        "elements"),
        make<ksd::visuals::TrackMode>("BareTargetBody", {0x02}, "invalid type: unit variant, expected newtype variant"),
        make<ksd::visuals::ToneMapping>("NoneWithoutUnderscore", concat({{0x91}, str("None")}),
                                        "unknown variant `None`, expected `None_` or `Aces`"),
        make<ksd::physics::Range>("RangeFromBin", {0xc4, 2, 1, 2}, "Range { lower: 1.0, upper: 2.0 }"),
        make<ksd::others::CompileOptions>("CompileOptionsByIndex", {0x91, 0x00}, "CompileOptions { shape_fit: Aabb }"),
        make<ksd::others::CompileOptions>("CompileOptionsIndexOutOfRange", {0x91, 0x05},
                                  "invalid value: integer `5`, expected variant index 0 <= i < 2"),
        make<std::vector<ksd::visuals::SkyboxLayout>>("TagListFromBin", {0xc4, 1, 3},
                                                      "invalid type: integer `3`, expected enum SkyboxLayout"),
        make<std::vector<ksd::visuals::SkyboxLayout>>("TagListFromEmptyBin", {0xc4, 0}, "[]"),
        make<std::vector<ksd::visuals::SkyboxLayout>>("TagListByNameAndIndex",
                                                      concat({{0x93}, str("Left"), {0x03}, str("Ignore")}),
                                                      "[Left, Down, Ignore]"),
        make<std::vector<std::string>>("ListFromBin", {0xc4, 1, 104}, "invalid type: integer `104`, expected a string"),
        make<std::array<float, 3>>("FixedArrayTooLong", {0x94, 1, 2, 3, 4}, "array had incorrect length, expected 3"),
        make<std::array<float, 3>>("FixedArrayTooShort", {0x92, 1, 2},
                                   "invalid length 2, expected an array of length 3"),
        make<ksd::Quat>("QuaternionTooLong", {0x95, 1, 2, 3, 4, 5}, "invalid length 4, expected a matrix array"),
        make<float>("FloatFromStr", str("1"), "wrong msgpack marker FixStr(1)"),
        make<float>("FloatFromNil", {0xc0}, "invalid type: unit value, expected f32"),
        make<std::uint64_t>("UsizeNegative", {0xff}, "invalid value: integer `-1`, expected usize"),
        make<ksd::physics::Range>("FieldKeySigned", {0x81, 0xd0, 0x00, 0x01},
                                  "invalid type: integer `0`, expected field identifier"),
        // A key beyond 32 bits names no field, even when its low bits would.
        make<ksd::physics::Range>("FieldKeyBeyond32Bits", {0x81, 0xcf, 0, 0, 0, 1, 0, 0, 0, 1, 0x05},
                                  "missing field `lower`"),
        make<ksd::physics::Range>("DuplicateKey", concat({{0x83}, str("lower"), {0x01}, str("lower"), {0x01}}),
                                  "duplicate field `lower`"),
        make<ksd::physics::Range>("StrTooShort", {0xd9, 10, 'a', 'b', 'c'},
                                  "IO error while reading data: unexpected end of file"),
        make<ksd::physics::Range>("Str8WithoutLength", {0xd9},
                                  "IO error while reading data: failed to fill whole buffer"),
        // A declared count far beyond the input fails at the input's end,
        // without reserving room for it.
        make<World>("HugeArrayCount",
                    {0x81, 0xa8, 'k', 'e', 'y', 'f', 'r', 'a', 'm', 'e', 0xdd, 0xff, 0xff, 0xff, 0xff},
                    "IO error while reading marker: failed to fill whole buffer"),
        make<ksd::mesh::MeshData>("HugeBinLength", concat({{0x81}, str("vertices"), {0xc6, 0xff, 0xff, 0xff, 0xf0}}),
                                  "IO error while reading data: unexpected end of file")),
    [](const auto& info) { return info.param.name; });

// A bin where a record stands: its bytes are the array form's elements,
// plain byte values that no option, enumeration, text or record accepts.
Bytes tagged(std::string_view tag, const Bytes& payload) { return concat({{0x81}, str(tag), payload}); }
// A bin 8 of length 1 holding the byte 5. Read as a record it is an array with the single element
// 5, which goes to the first field, so the error names what that field expects.
const Bytes kByte{0xc4, 1, 5};
// An array of no elements: it shows whether a record can be built from defaults alone or insists
// on a minimum length.
const Bytes kNoBytes{0xc4, 0};

// Number fields take the byte as a number: 10 and 20 become the intensity and outer_angle of a
// SpotLightDesc, and the rest keep their defaults. Surplus bytes are dropped, so HardOfThreeBytes
// uses 3 and 7 and ignores 9, while a SimulateOption array that is one element too long fails.
// Enumerations refuse a byte even if it would be a valid index, such as 1 for ShapeFit, though an
// element of a true array may be an index. An empty bin is an error for records with required
// elements, but gives CompileOptions its default.
INSTANTIATE_TEST_SUITE_P(
    BinBytes, MsgpackCases,
    ::testing::Values(
        make<World>("World", kByte, "invalid type: integer `5`, expected a string"),
        make<ksd::GeometryMeshVariantSet>("MeshVariantSetEmpty", kNoBytes,
                                          "invalid length 0, expected struct GeometryMeshVariantSet with 2 elements"),
        make<ksd::GeometryMeshVariantSet>("MeshVariantSet", kByte, "invalid type: integer `5`, expected a string"),
        make<ksd::extension::Extension>("ExtensionEmpty", kNoBytes,
                                        "invalid length 0, expected struct Extension with 1 element"),
        make<ksd::extension::Extension>("Extension", kByte, "invalid type: integer `5`, expected a map"),
        make<ksd::tools::affine_trans::AffineTransform>("AffineTransformEmpty", kNoBytes,
                                                        "invalid length 0, expected struct AffineTransform with 2 "
                                                        "elements"),
        make<ksd::tools::affine_trans::AffineTransform>("AffineTransform", kByte,
                                                        "invalid type: integer `5`, expected option"),
        make<ksd::others::CompileOptions>("CompileOptionsEmpty", kNoBytes, "CompileOptions { shape_fit: InertiaBox }"),
        make<ksd::others::CompileOptions>("CompileOptions", kByte, "invalid type: integer `5`, expected enum ShapeFit"),
        make<ksd::others::CompileOptions>("CompileOptionsOfAVariantIndex", {0xc4, 1, 1},
                                          "invalid type: integer `1`, expected enum ShapeFit"),
        make<ksd::multibody::hierarchy::Hierarchy>("Hierarchy", kByte,
                                                   "invalid type: integer `5`, expected a sequence"),
        make<ksd::multibody::body::Body>("Body", kByte, "invalid type: integer `5`, expected struct Link"),
        make<ksd::multibody::joint::FreeJoint>("FreeJointEmpty", kNoBytes,
                                               "invalid length 0, expected struct FreeJoint with 3 elements"),
        make<ksd::multibody::joint::FreeJoint>("FreeJoint", kByte, "invalid type: integer `5`, expected option"),
        make<ksd::collision::ContactPair>("ContactPair", kByte, "invalid type: integer `5`, expected option"),
        make<ksd::constraint::EqualityWeld>("EqualityWeldEmpty", kNoBytes,
                                            "invalid length 0, expected struct EqualityWeld with 4 elements"),
        make<ksd::constraint::EqualityWeld>("EqualityWeld", kByte, "invalid type: integer `5`, expected option"),
        make<ksd::force::ImpedanceSpring>("ImpedanceSpring", kByte,
                                          "invalid type: integer `5`, expected struct StiffnessDamping"),
        make<ksd::force::ConstraintForceModel>("HardOfOneByte", tagged("Hard", kByte),
                                               "invalid length 1, expected struct variant ConstraintForceModel::Hard "
                                               "with 2 elements"),
        make<ksd::force::ConstraintForceModel>("HardOfThreeBytes", tagged("Hard", {0xc4, 3, 3, 7, 9}),
                                               "Hard { bounciness: 3.0, erp: 7.0 }"),
        make<ksd::sensor::FrameSensor>("FrameSensorEmpty", kNoBytes,
                                       "invalid length 0, expected struct FrameSensor with 4 elements"),
        make<ksd::sensor::FrameSensor>("FrameSensor", kByte, "invalid type: integer `5`, expected option"),
        make<ksd::visuals::Light>("Light", kByte, "invalid type: integer `5`, expected option"),
        make<ksd::visuals::SpotLightDesc>("SpotLight", {0xc4, 2, 10, 20},
                                          "SpotLightDesc { intensity: 10.0, outer_angle: 20.0, inner_angle: 45.0, "
                                          "range: 20.0, shadow_map_near_z: 0.1 }"),
        make<ksd::visuals::PointLightDesc>("PointLight", {0xc4, 5, 1, 2, 3, 4, 5},
                                           "PointLightDesc { intensity: 1.0, radius: 2.0, range: 3.0, "
                                           "shadow_map_near_z: 4.0 }"),
        make<ksd::visuals::RectLightDesc>("RectLightOfTwoBytes", {0xc4, 2, 9, 1},
                                          "invalid type: integer `1`, expected a boolean"),
        make<ksd::visuals::Texture>("TextureEmpty", kNoBytes,
                                    "invalid length 0, expected struct Texture with 8 elements"),
        make<ksd::visuals::Texture>("Texture", kByte, "invalid type: integer `5`, expected option"),
        make<ksd::visuals::FreeCamera>("FreeCameraEmpty", kNoBytes,
                                       "invalid length 0, expected struct FreeCamera with 4 elements"),
        make<ksd::visuals::FreeCamera>("FreeCamera", kByte, "invalid type: integer `5`, expected a boolean"),
        make<ksd::visuals::ToneMapping>("ToneMappingEmpty", kNoBytes,
                                        "invalid length 0, expected struct ToneMapping with 1 element"),
        make<ksd::visuals::ToneMapping>("ToneMapping", {0xc4, 1, 1},
                                        "invalid type: integer `1`, expected enum ToneMappingMethod"),
        make<std::vector<ksd::visuals::Probe>>("Probes", kByte, "invalid type: integer `5`, expected struct Probe"),
        make<ksd::assets::AssetSpecs>("AssetSpecs", kByte, "invalid type: integer `5`, expected a map"),
        make<ksd::assets::HFieldSourceType>("HFieldPath", tagged("Path", kByte),
                                            "invalid type: integer `5`, expected path string"),
        make<ksd::physics::ForceOverride>("ForceOverrideImpedance", tagged("Impedance", kByte),
                                          "invalid type: integer `5`, expected option")),
    [](const auto& info) { return info.param.name; });

TEST(MsgpackReader, EmptyMapIsTheDefaultWorld) {
    // 0x80 is a map of no entries, the shortest input that yields a World; no bytes at all is an
    // error.
    const auto world = from_slice<World>(Bytes{0x80});
    ASSERT_TRUE(world.has_value()) << world.error();
    // The default is spelled out as a number because the comparison below would still hold if the
    // default itself changed.
    EXPECT_EQ(world->visual.z_far, 50.0f);
    EXPECT_EQ(*world, World{});
}

}  // namespace
}  // namespace kvr_loader::msgpack

namespace kvr_loader::msgpack {
namespace {

// A kinematic chain as deep as the nesting budget allows reads without
// exhausting the stack; one deeper fails with the depth error.
TEST(MsgpackReader, DeepLinkChainsStopAtTheNestingBudget) {
    // Returns the MessagePack bytes of a World with one body, whose link has `depth` generations
    // of children below it. The innermost link exists before the loop, so the chain has depth + 1
    // links.
    auto chain = [](int depth) {
        korvane_scene_descriptor::multibody::link::Link link;
        for (int i = 0; i < depth; ++i) {
            korvane_scene_descriptor::multibody::link::Link parent;
            // The chain grows from the inside out: what has been built so far becomes the only
            // child of a new parent. Moving it spares a copy of the whole chain in each pass, and
            // the emptied link is assigned again before its next use.
            parent.children.push_back(std::move(link));
            link = std::move(parent);
        }
        korvane_scene_descriptor::World world;
        world.hierarchy.bodies.push_back({std::move(link), false, std::nullopt});
        return testing::to_msgpack(world);
    };
    // Every generation adds two levels, the children array and the link record in it. 505
    // generations add 1010, which leaves room under the limit of 1023 levels for the containers
    // around the first link and those inside the last one.
    const auto deep = from_slice<korvane_scene_descriptor::World>(chain(505));
    ASSERT_TRUE(deep.has_value()) << deep.error();
    // 520 generations add 1040 levels, over the limit before the enclosing containers are counted.
    // The failure has to come back as an ordinary error, not as an exhausted stack.
    EXPECT_EQ(from_slice<korvane_scene_descriptor::World>(chain(520)).error(), "depth limit exceeded");
}

}  // namespace
}  // namespace kvr_loader::msgpack
