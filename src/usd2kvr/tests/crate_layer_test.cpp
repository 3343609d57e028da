// Binary (crate) layers through the scene loader: a stage written as a
// binary layer by the tests' writer gives the World its text twin gives,
// with text sub-layers and references around it; damaged binary layers are
// refused with the part that is damaged.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "crate_writer.hpp"
#include "korvane_usd_scene/stage.hpp"
#include "korvane_usd_scene/usda_reader.hpp"
#include "stage_world.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace usd2kvr {
namespace {

namespace fs = std::filesystem;
namespace kvr = korvane_scene_descriptor;
using test::StageFolder;

// Binary mode keeps crate bytes unchanged on platforms that translate line endings. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text layer at `path` written as a binary layer.
std::string as_crate(const fs::path& path) {
    // Parsing does not need the sub-layers on disk: the twin test calls this before it writes
    // sub.usda.
    auto layer = korvane_usd_scene::usda::read_layer(read_file(path), path.string());
    EXPECT_TRUE(layer) << layer.error().message;
    // EXPECT_TRUE does not end the test, so a failed parse is recorded and the caller carries on
    // with an empty layer, whose load then fails in its turn.
    return layer ? test::write_crate(*layer) : std::string();
}

// Turns the loader's error into its display text, so that tests can print it or search it for the
// damaged part.
velor_utils::Result<kvr::World, std::string> load(const fs::path& path) {
    auto world = velorin::loader::KvrLoaderFromFile{path}.try_load();
    if (!world) return velor_utils::error(common_compiler::error::display(world.error()));
    // Twins lie at different paths, so Worlds that kept their source path could not compare equal.
    world->source_path.reset();
    return std::move(*world);
}

// A stage that uses what the binary values carry: every value shape the
// schema readers read (inlined and stored scalars, vectors, quaternions,
// matrices, compressed and plain arrays, tokens, assets), list ops of every
// kind, a variant set with its selection, a relocation, reorders, time
// samples and an offset internal reference.
constexpr const char kStage[] = R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 0.01
    timeCodesPerSecond = 24
    relocates = { </World/Props/Old/box>: </World/Props/Moved> }
    subLayers = [@sub.usda@ (offset = 5; scale = 0.5)]
)

reorder rootPrims = ["World", "Proto"]

def Xform "Proto"
{
    def Cube "box" (
        prepend apiSchemas = ["PhysicsCollisionAPI"]
    )
    {
        reorder properties = ["xformOpOrder", "size"]
        double size = 0.5
        double3 xformOp:translate = (0, 0, 2)
        double3 xformOp:translate.timeSamples = { 0: (0, 0, 1), 24: (0, 0, 3) }
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}

def Xform "World" (
    variants = { string look = "tall" }
    prepend variantSets = "look"
)
{
    reorder nameChildren = ["Props", "Ground", "Body"]
    def PhysicsScene "physicsScene"
    {
        vector3f physics:gravityDirection = (0, 0, -1)
        float physics:gravityMagnitude = 9.81
    }
    def Cube "Ground" (
        prepend apiSchemas = ["PhysicsCollisionAPI"]
    )
    {
        double size = 20
        double3 xformOp:translate = (0, 0, -10.25)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Xform "Body" (
        prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"]
    )
    {
        float physics:mass = 1.75
        float3 physics:diagonalInertia = (0.1, 0.2, 0.3)
        quatf physics:principalAxes = (1, 0, 0, 0)
        double3 xformOp:translate = (0.125, -2, 3)
        quatf xformOp:orient = (0.7071068, 0, 0.7071068, 0)
        float3 xformOp:scale = (1, 1, 1)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:orient", "xformOp:scale"]
        def Mesh "hull" (
            prepend apiSchemas = ["PhysicsCollisionAPI", "PhysicsMeshCollisionAPI"]
        )
        {
            uniform token physics:approximation = "convexHull"
            int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
            int[] faceVertexIndices = [0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3]
            point3f[] points = [(-0.5, -0.5, -0.5), (0.5, -0.5, -0.5), (-0.5, 0.5, -0.5), (0.5, 0.5, -0.5),
                                (-0.5, -0.5, 0.5), (0.5, -0.5, 0.5), (-0.5, 0.5, 0.5), (0.5, 0.5, 0.5)]
            normal3f[] normals = [(0, 0, -1), (0, 0, -1), (0, 0, -1), (0, 0, -1), (0, 0, 1), (0, 0, 1), (0, 0, 1),
                                  (0, 0, 1)] (interpolation = "vertex")
            uniform token subdivisionScheme = "none"
            matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0.25, 0, 0, 1))
            uniform token[] xformOpOrder = ["xformOp:transform"]
        }
    }
    def Scope "Props"
    {
        def Xform "Old" (
            prepend references = </Proto> (offset = 12; scale = 2)
        )
        {
        }
    }
    variantSet "look" = {
        "tall" {
            over "Ground"
            {
                double3 xformOp:translate = (0, 0, -10.5)
            }
        }
        "flat" {
        }
    }
}
)";

// A text sub-layer under both twins, its samples offset into stage time.
constexpr const char kSublayer[] = R"(#usda 1.0
over "World"
{
    over "Body"
    {
        double custom:load.timeSamples = { 2: 1, 4: 2 }
    }
}
)";

// Compares the twins twice, first as loaded Worlds and then as composed stages, because prim
// order, property order and time samples are checked on the stage.
TEST(CrateLayer, ABinaryLayerGivesTheWorldOfItsTextTwin) {
    StageFolder folder;
    const fs::path text = folder.write("text/stage.usda", kStage);
    const fs::path binary = folder.write("binary/stage.usd", as_crate(text));
    // The root layer names @sub.usda@ relative to itself, so each twin's folder needs its own
    // copy, and both copies must exist before the loads below.
    folder.write("text/sub.usda", kSublayer);
    folder.write("binary/sub.usda", kSublayer);
    auto from_text = load(text);
    auto from_binary = load(binary);
    ASSERT_TRUE(from_text) << from_text.error();
    ASSERT_TRUE(from_binary) << from_binary.error();
    // Pins the text World to the one rigid body in kStage, so that the equality below cannot pass
    // on two empty Worlds.
    EXPECT_EQ(from_text->hierarchy.bodies.size(), 1u);
    EXPECT_TRUE(*from_text == *from_binary);
    // The composed stage agrees on what the World does not show: the
    // relocated, offset prop's samples in stage time.
    auto text_stage = korvane_usd_scene::stage::UsdStage::open(text);
    auto binary_stage = korvane_usd_scene::stage::UsdStage::open(binary);
    ASSERT_TRUE(text_stage && binary_stage);
    // Vectors rather than sets: the comparison also covers the order of the prims, which the stage
    // changes with its rootPrims and nameChildren reorders.
    std::vector<std::string> text_prims, binary_prims;
    for (const auto& p : text_stage->prims()) text_prims.push_back(p.path());
    for (const auto& p : binary_stage->prims()) binary_prims.push_back(p.path());
    EXPECT_EQ(text_prims, binary_prims);
    // The box is authored at /Proto/box, comes under /World/Props/Old through the internal
    // reference and ends here through the relocation. Finding it means that both arcs survived the
    // binary form.
    const auto* box = binary_stage->stage()->prim("/World/Props/Moved");
    ASSERT_NE(box, nullptr);
    // The reference carries offset 12 and scale 2, so the authored times 0 and 24 become 12 and
    // 60.
    const auto samples = binary_stage->stage()->time_samples(*box, "xformOp:translate");
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].time, 60.0);  // 24 × 2 + 12
    EXPECT_EQ(samples[1].value.reals, (std::vector<double>{0, 0, 3}));
    const auto* text_box = text_stage->stage()->prim("/World/Props/Moved");
    ASSERT_NE(text_box, nullptr);
    EXPECT_EQ(binary_stage->stage()->property_names(*box), text_stage->stage()->property_names(*text_box));
    // Proto's box authors size first but reorders its properties to xformOpOrder, size. Equality
    // with the text twin would also hold if both sides dropped the reorder, so the expected first
    // name is spelled out.
    EXPECT_EQ(binary_stage->stage()->property_names(*box).front(), "xformOpOrder");
    const auto* body = binary_stage->stage()->prim("/World/Body");
    ASSERT_NE(body, nullptr);
    // The samples stay in the text sub-layer, while the offset 5 and scale 0.5 that place them
    // come from the binary root layer: times 2 and 4 land at 6 and 7.
    const auto load = binary_stage->stage()->time_samples(*body, "custom:load");
    ASSERT_EQ(load.size(), 2u);
    EXPECT_EQ(load[0].time, 6.0);  // 2 × 0.5 + 5
}

// The arm model: its root layer binary, its sub-layer and its referenced
// gripper text, composed across both kinds.
TEST(CrateLayer, BinaryAndTextLayersComposeInOneStage) {
    StageFolder folder;
    const fs::path models = USD2KVR_TEST_MODELS;
    // Works on a copy, because the binary root has to sit beside the text one to reach the same
    // sub-layer and gripper.
    fs::copy(models / "arm", folder.dir() / "arm", fs::copy_options::recursive);
    const fs::path binary = folder.write("arm/arm.usd", as_crate(models / "arm" / "arm.usda"));
    auto from_text = load(folder.dir() / "arm" / "arm.usda");
    auto from_binary = load(binary);
    ASSERT_TRUE(from_text) << from_text.error();
    ASSERT_TRUE(from_binary) << from_binary.error();
    // Keeps the comparison from passing on two Worlds without bodies.
    EXPECT_FALSE(from_text->hierarchy.bodies.empty());
    EXPECT_TRUE(*from_text == *from_binary);
}

// Every value shape, read from text, written binary and read back: the
// binary reader gives the text reader's kinds and components, through the
// inlined, stored, plain, compressed-integer and lookup-table encodings.
TEST(CrateLayer, ValuesReadBackAsTheTextReaderReadsThem) {
    // The values are chosen to reach the writer's different branches. Inlined: small = 2, f2, and
    // m2 by its diagonal. Stored: d = 1e300, which no float holds, and i3, whose 200 does not fit
    // a signed byte. Arrays of 16 or more compress: integral as integers, table (3 distinct values
    // in 16) as a lookup table; few, with 2 elements, stays plain. The last delta in ints,
    // 2147483647 + 70000, does not fit 32 bits and is stored wrapped.
    constexpr const char kValues[] = R"(#usda 1.0
def "V" {
    bool b = true
    uchar u8 = 200
    int i = -7
    uint u = 4000000000
    int64 big = 9000000000
    uint64 ubig = 18000000000000000000
    half h = 0.333
    float f = 0.1
    double d = 1e300
    double small = 2
    string s = "text"
    token t = "tok"
    asset a = @./x.png@
    half3 h3 = (1, -2, 0.5)
    float2 f2 = (3, 4)
    double4 d4 = (1, 2, 3, 4.5)
    int3 i3 = (1, 200, -3)
    quath qh = (1, 0, 0.5, 0)
    quatf qf = (0.5, 0.5, 0.5, 0.5)
    quatd qd = (0, 1, 0, 0)
    matrix2d m2 = ((2, 0), (0, 3))
    matrix3d m3 = ((1, 2, 3), (4, 5, 6), (7, 8, 9))
    matrix4d m4 = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))
    timecode tc = 12.5
    int[] ints = [0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, -70000, 2147483647]
    int64[] longs = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 9000000000]
    uint[] uints = [4000000000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]
    float[] integral = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16]
    double[] table = [0.5, 0.25, 0.5, 0.25, 0.5, 0.25, 0.5, 0.25, 0.5, 0.25, 0.5, 0.25, 0.5, 0.25, 0.5, 0.125]
    half[] halves = [0.5, 1, 0.5, 1, 0.5, 1, 0.5, 1, 0.5, 1, 0.5, 1, 0.5, 1, 0.5, 1]
    float[] few = [0.1, 0.2]
    bool[] flags = [true, false, true]
    string[] strings = ["a", "b"]
    token[] tokens = ["x", "y", "x"]
    asset[] assets = [@a.png@, @b.png@]
    quatf[] quats = [(1, 0, 0, 0), (0, 0, 0, 1)]
    matrix4d[] mats = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (5, 6, 7, 1))]
    float3[] empty = []
    float blocked = None
    double sampled.timeSamples = { 1: 0.5, 2.5: 7 }
}
)";
    auto text = korvane_usd_scene::usda::read_layer(kValues, "values.usda");
    ASSERT_TRUE(text) << text.error().message;
    // The same read_layer call takes text and crate bytes, so both layers come back in one model
    // and can be compared directly.
    auto binary = korvane_usd_scene::usda::read_layer(test::write_crate(*text), "values.usdc");
    ASSERT_TRUE(binary) << binary.error().message;
    const auto& want = text->spec_at("/V")->properties;
    const auto& got = binary->spec_at("/V")->properties;
    // With equal sizes, and got.at below throwing on a missing name, the two property sets must
    // hold the same names.
    ASSERT_EQ(got.size(), want.size());
    // Compares exactly, without a tolerance, since a value that changes by one bit on its way
    // through the binary form is an error here.
    auto same = [](const korvane_usd_scene::Value& a, const korvane_usd_scene::Value& b) {
        return a.kind == b.kind && a.ints == b.ints && a.uints == b.uints && a.reals == b.reals && a.texts == b.texts;
    };
    for (const auto& [name, property] : want) {
        // Adds the property's name to a failure inside the loop, which otherwise would not say
        // which value differs.
        SCOPED_TRACE(name);
        const auto& other = got.at(name);
        EXPECT_EQ(other.type_name, property.type_name);
        // Presence is compared before the value: sampled has time samples and no default, and
        // reading an absent default would be undefined.
        ASSERT_EQ(other.default_value.has_value(), property.default_value.has_value());
        if (property.default_value) {
            EXPECT_TRUE(same(*other.default_value, *property.default_value))
                << other.default_value->debug() << " vs " << property.default_value->debug();
        }
        ASSERT_EQ(other.time_samples.has_value(), property.time_samples.has_value());
        if (!property.time_samples) continue;
        ASSERT_EQ(other.time_samples->size(), property.time_samples->size());
        for (std::size_t i = 0; i < property.time_samples->size(); ++i) {
            EXPECT_EQ((*other.time_samples)[i].time, (*property.time_samples)[i].time);
            EXPECT_TRUE(same((*other.time_samples)[i].value, (*property.time_samples)[i].value));
        }
    }
}

// Texts of a binary layer reach messages, prim paths and Python: one that is
// not UTF-8 is refused with its bytes escaped and the prim or property that holds it.
TEST(CrateLayer, TextsThatAreNotUtf8AreRefusedWithWhatHoldsThem) {
    // A row changes the parsed layer before it is written, so the file is well formed apart from
    // the text under test. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    struct Case {
        const char* name;
        void (*damage)(korvane_usd_scene::PrimSpec&);
        const char* message;
    };
    // Each text breaks UTF-8 differently: 0xff occurs in no valid sequence, 0xc0 can start none,
    // and 0xe2 0x82 is a three-byte sequence without its last byte. The messages hold the escapes
    // as visible characters, hence the doubled backslashes.
    const Case cases[] = {
        {"string value", [](korvane_usd_scene::PrimSpec& v) { v.properties.at("s").default_value->texts[0] = "te\xffxt"; },
         "is damaged: field default of /V.s: the text \"te\\xffxt\" is not valid UTF-8"},
        {"token array element", [](korvane_usd_scene::PrimSpec& v) { v.properties.at("t").default_value->texts[1] = "\xc0y"; },
         "is damaged: field default of /V.t: the text \"\\xc0y\" is not valid UTF-8"},
        {"type name", [](korvane_usd_scene::PrimSpec& v) { v.type_name = "Me\xe2\x82sh"; },
         "is damaged: field typeName of /V: the text \"Me\\xe2\\x82sh\" is not valid UTF-8"},
    };
    StageFolder folder;
    for (const Case& c : cases) {
        // Parsed afresh for each case, because the damage alters the layer in place and would
        // carry over to the next one.
        auto layer = korvane_usd_scene::usda::read_layer(
            "#usda 1.0\ndef Xform \"V\" {\n    string s = \"text\"\n    token[] t = [\"x\", \"y\"]\n}\n", "v.usda");
        ASSERT_TRUE(layer) << layer.error().message;
        c.damage(*layer->pseudo_root.children.at("V"));
        auto world = load(folder.write(std::string(c.name) + ".usdc", test::write_crate(*layer)));
        ASSERT_FALSE(world) << c.name;
        // Looks for a part of the message, so text around it, such as the file's path, does not
        // matter.
        EXPECT_NE(world.error().find(c.message), std::string::npos) << c.name << ": " << world.error();
    }
}

// The start of a named section, from the table of contents.
std::size_t section_start(const std::string& bytes, std::string_view name) {
    // Byte 16 of the header holds the offset of the table of contents, which starts with an 8-byte
    // entry count.
    std::uint64_t toc = 0, count = 0;
    std::memcpy(&toc, bytes.data() + 16, 8);
    std::memcpy(&count, bytes.data() + toc, 8);
    for (std::uint64_t i = 0; i < count; ++i) {
        // An entry takes 32 bytes: 16 for the name, 8 for the start and 8 for the size. Entry 2
        // therefore begins 8 + 64 = 72 bytes into the table.
        const char* entry = bytes.data() + toc + 8 + i * 32;
        // Reads the name up to its first zero byte. The writer pads names to 16 bytes and its
        // longest, FIELDSETS, has 9, so a zero byte always ends them.
        if (std::string_view(entry) == name) {
            std::uint64_t start = 0;
            std::memcpy(&start, entry + 16, 8);
            return std::size_t(start);
        }
    }
    // The failure is recorded but the caller goes on with 0, the start of the file.
    ADD_FAILURE() << "no section " << name;
    return 0;
}

// Overwrites bytes in place and leaves the length alone, so other offsets in the file stay valid.
// The argument's type sets how many bytes change, which is why callers spell out the integer type;
// the range must lie inside the string.
template <class T>
void poke(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(CrateLayer, DamagedLayersAreRefusedNamingTheDamagedPart) {
    StageFolder folder;
    // The undamaged bytes, made once; the sub-layer is not written, as each case expects the root
    // layer itself to be refused.
    const std::string good = as_crate(folder.write("text/stage.usda", kStage));
    struct Case {
        const char* name;
        void (*damage)(std::string&);
        const char* message;
    };
    // Offsets follow the writer's layout. Cutting 40 bytes hits the table of contents, which is
    // stored last and takes 8 + 6 × 32 = 200 bytes. In TOKENS three 8-byte counts and the chunk
    // byte come first, so LZ4 data starts at 25. PATHS opens with two 8-byte counts, and the case
    // at 8 overwrites the second.
    const Case cases[] = {
        {"truncated header", [](std::string& b) { b.resize(20); }, "is damaged: header: truncated"},
        {"table of contents past the end", [](std::string& b) { b.resize(b.size() - 40); },
         "is damaged: table of contents:"},
        {"section past the end",
         [](std::string& b) {
             std::uint64_t toc = 0;
             std::memcpy(&toc, b.data() + 16, 8);
             // Skips the entry count and the first entry's 16-byte name to reach its start, and
             // moves that section, TOKENS, to 2^40, far past the end of the file.
             poke(b, std::size_t(toc) + 8 + 16, std::uint64_t(1) << 40);
         },
         "is damaged: section \"TOKENS\": "},
        {"huge token count", [](std::string& b) { poke(b, section_start(b, "TOKENS"), ~std::uint64_t(0)); },
         "is damaged: TOKENS:"},
        {"bad LZ4", [](std::string& b) { poke(b, section_start(b, "TOKENS") + 25, std::uint32_t(0xffffffff)); },
         "is damaged: TOKENS:"},
        {"huge spec count", [](std::string& b) { poke(b, section_start(b, "SPECS"), std::uint64_t(1) << 60); },
         "is damaged: SPECS:"},
        {"huge field count", [](std::string& b) { poke(b, section_start(b, "FIELDS"), std::uint64_t(1) << 33); },
         "is damaged: FIELDS:"},
        {"path tree pointing away",
         [](std::string& b) { poke(b, section_start(b, "PATHS") + 8, std::uint64_t(1) << 50); },
         "is damaged: PATHS:"},
        {"an array count past the end",
         [](std::string& b) {
             // The hull's points: a count of 8, then (-0.5, -0.5, -0.5).
             std::string points(8, '\0');
             // Sets the low byte of a little-endian 64-bit count.
             points[0] = 8;
             // The bytes 00 00 00 bf are the float -0.5 in little-endian order. The explicit
             // length 4 is needed because append would otherwise stop at the first zero byte.
             for (int i = 0; i < 3; ++i) points.append("\0\0\0\xbf", 4);
             // The search works because point arrays are written plain, with the count directly
             // before the floats, even when they are long.
             const std::size_t at = b.find(points);
             // In a lambda this leaves just the lambda; the bytes then stay undamaged and the load
             // check below fails as well.
             ASSERT_NE(at, std::string::npos);
             // The count becomes 2^63 - 1; at 12 bytes per point the byte length would not fit 64
             // bits either.
             poke(b, at, ~std::uint64_t(0) >> 1);
         },
         "is damaged: field default of /World/Body/hull.points: "},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so damage does not add up.
        std::string bytes = good;
        c.damage(bytes);
        const fs::path path = folder.write(std::string("damaged/") + c.name + ".usdc", bytes);
        auto world = load(path);
        ASSERT_FALSE(world) << c.name;
        EXPECT_NE(world.error().find(c.message), std::string::npos) << c.name << ": " << world.error();
    }
}

}  // namespace
}  // namespace usd2kvr
