/*
 * Checks the reader that turns USDA text into a Layer, or into an error whose message is compared
 * in full. The first two tests read one rich layer each and look at what it holds: values by their
 * declared type, then metadata, list ops, samples and connections. The last two feed it text it
 * has to refuse, either malformed or nested too deeply. The layer's name is passed beside the text
 * and begins the positions in the messages, and asset paths come back as they were written.
 */
#include "korvane_usd_scene/usda_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane_usd_scene::usda {
namespace {

// The reference points into the layer, so the layer must outlive it. A property the prim lacks
// makes at() throw, which ends the test as a failure.
const PropertySpec& property(const Layer& layer, std::string_view prim, const std::string& name) {
    const PrimSpec* spec = layer.spec_at(prim);
    EXPECT_NE(spec, nullptr);
    return spec->properties.at(name);
}

// The declared type picks the kind, not the look of the literal: the same quoted form gives a
// token or a path expression, and the 1 in a timecode array is stored as a real.
TEST(UsdaReader, ValuesTakeTheKindOfTheirDeclaredType) {
    auto layer = read_layer(R"(#usda 1.0
def Xform "A" {
    bool b = true
    uchar[] u8 = [0, 255]
    uint64[] big = [9223372036854775808]
    half h = 0.1
    float f = 1e40
    double d = -inf
    token t = "Z"
    asset tex = @./wood.png@
    point3f[] pts = [(0, 1, 2), (3, 4, 5)]
    quatf q = (1, 0, 0, 0)
    matrix4d m = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (7, 8, 9, 1))
    timecode[] marks = [1, 2.5]
    pathExpression collection:c:membershipExpression = "/World/*"
}
)", "a.usda");
    ASSERT_TRUE(layer) << layer.error().message;
    // Returns a copy of the value. It dereferences the default, so it suits only properties that
    // have one.
    auto v = [&](const char* name) { return *property(*layer, "/A", name).default_value; };
    EXPECT_EQ(v("b").kind, ValueKind::Bool);
    // Unsigned integers of different widths share one list of 64-bit numbers.
    EXPECT_EQ(v("u8").uints, (std::vector<std::uint64_t>{0, 255}));
    // This is 2^63, one more than a signed 64-bit integer can hold, so a path through int64 would
    // lose it.
    EXPECT_EQ(v("big").uints.at(0), 9223372036854775808ull);
    EXPECT_EQ(v("h").kind, ValueKind::Half);
    // Near 0.1 halves are 1/16384 apart; 0.1 is 1638.4 of these steps and rounds to 1638/16384.
    EXPECT_EQ(v("h").reals.at(0), 0.0999755859375);  // rounded to half precision
    EXPECT_TRUE(std::isinf(v("f").reals.at(0)));     // beyond single range
    EXPECT_EQ(v("d").reals.at(0), -INFINITY);
    EXPECT_EQ(v("t").kind, ValueKind::Token);
    EXPECT_EQ(v("tex").texts.at(0), "./wood.png");
    EXPECT_EQ(v("pts").kind, ValueKind::Vec3fVec);
    // The size counts points, not their six numbers.
    EXPECT_EQ(v("pts").size(), 2u);
    EXPECT_EQ(v("q").kind, ValueKind::Quatf);
    // Row 3, column 0 of the matrix, which is stored flat, row by row.
    EXPECT_EQ(v("m").reals.at(12), 7.0);
    // The kind says only that these are float triples; the declared role survives in the type
    // name.
    EXPECT_EQ(property(*layer, "/A", "pts").type_name, "point3f[]");
    EXPECT_EQ(v("marks").kind, ValueKind::TimeCodeVec);
    EXPECT_EQ(v("marks").reals, (std::vector<double>{1, 2.5}));
    EXPECT_EQ(v("collection:c:membershipExpression").kind, ValueKind::PathExpression);
    EXPECT_EQ(v("collection:c:membershipExpression").texts.at(0), "/World/*");
}

// Statements with prepend or delete fill their own lists, while one without a prefix sets the
// explicit items. The two apiSchemas lines therefore add to one list op rather than replace each
// other.
TEST(UsdaReader, MetadataListOpsTimeSamplesAndConnections) {
    auto layer = read_layer(R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    subLayers = [@over.usda@ (offset = 10; scale = 2), @base.usda@]
    customLayerData = { string creator = "hand" dictionary nested = { int n = 1 } }
)
def "World" (
    prepend apiSchemas = ["PhysicsRigidBodyAPI"]
    delete apiSchemas = ["X"]
    references = @arm.usda@</Arm> (offset = 1)
    kind = "component"
    instanceable = true
    variants = { string size = "big" }
    active = false
) {
    double xformOp:rotateX.timeSamples = { 0: 1, 2.5: 3 }
    token outputs:surface.connect = </World/Shader.outputs:surface>
    prepend rel material:binding = </M> ( bindMaterialAs = "strongerThanDescendants" )
    variantSet "size" = { "big" { def "Extra" {} } }
    reorder nameChildren = ["Extra"]
    float inputs:x = 1 ( customData = { string note = "a" } allowedTokens = ["a", "b"] )
}
)", "l.usda");
    ASSERT_TRUE(layer) << layer.error().message;
    EXPECT_EQ(layer->default_prim->texts.at(0), "World");
    EXPECT_EQ(layer->sublayers, (std::vector<std::string>{"over.usda", "base.usda"}));
    // The offsets run parallel to the sublayers, so base.usda, which gives none, still has an
    // entry: offset 0, scale 1.
    EXPECT_EQ(layer->sublayer_offsets, (std::vector<LayerOffset>{{10, 2}, {0, 1}}));
    const PrimSpec& world = *layer->spec_at("/World");
    EXPECT_EQ(world.api_schemas.prepended, (std::vector<std::string>{"PhysicsRigidBodyAPI"}));
    EXPECT_EQ(world.api_schemas.deleted, (std::vector<std::string>{"X"}));
    // Only the offset is written, so the scale keeps its default of 1.
    EXPECT_EQ(world.references.explicit_items->at(0), (Reference{"arm.usda", "/Arm", {1, 1}, {}}));
    EXPECT_EQ(world.variant_selections.at("size"), "big");
    EXPECT_EQ(world.active, false);
    // Samples alone leave the default unset.
    EXPECT_FALSE(property(*layer, "/World", "xformOp:rotateX").default_value);
    EXPECT_EQ(property(*layer, "/World", "xformOp:rotateX").time_samples->size(), 2u);
    // A connection's paths are kept in the same targets field as a relationship's.
    EXPECT_EQ(*property(*layer, "/World", "outputs:surface").targets.explicit_items,
              (std::vector<std::string>{"/World/Shader.outputs:surface"}));
    const PropertySpec& binding = property(*layer, "/World", "material:binding");
    EXPECT_TRUE(binding.relationship);
    EXPECT_EQ(binding.targets.prepended, (std::vector<std::string>{"/M"}));
    EXPECT_EQ(binding.metadata.at("bindMaterialAs").kind, ValueKind::String);
    EXPECT_EQ(binding.metadata.at("bindMaterialAs").texts.at(0), "strongerThanDescendants");
    // What a variant defines is stored under a path that carries the selection in braces.
    EXPECT_NE(layer->spec_at("/World{size=big}/Extra"), nullptr);
}

// Positions are line:column, both counted from 1. In the third case two spaces and `float f = `
// fill twelve columns, so the bad value starts at 13.
TEST(UsdaReader, RefusesMalformedTextWithItsPlace) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The place depends on the error. An unterminated string is reported at its opening quote, a
    // missing brace at the end of the text, and a bad or repeated prim name at the token after it:
    // column 20 for the second "A". Damaged binary data and invalid UTF-8 carry no position.
    const Case cases[] = {
        {"def \"A\" {}", "x.usda: not a USDA text layer (expected `#usda 1.0`)"},
        {"PXR-USDC\1\2", "binary USD layer x.usda is damaged: header: truncated"},
        {"#usda 1.0\ndef \"A\" {\n  float f = \"one\"\n}", "x.usda:3:13: value of `f`: expected a number, got `one`"},
        {"#usda 1.0\ndef \"A\" { int i = 3000000000 }", "x.usda:2:19: value of `i`: `3000000000` is not a valid integer of this type"},
        {"#usda 1.0\ndef \"A\" { float3 v = (1, 2) }", "x.usda:2:22: value of `v`: expected 3 components, got 2"},
        {"#usda 1.0\ndef \"A\" { shear s = 1 }", "x.usda:2:17: unknown value type `shear`"},
        {"#usda 1.0\ndef \"A\" { pathExpression[] e = [] }", "x.usda:2:28: unknown value type `pathExpression[]`"},
        {"#usda 1.0\ndef \"A\" {} def \"A\" {}", "x.usda:2:20: duplicate prim \"A\""},
        {"#usda 1.0\ndef \"1a\" {}", "x.usda:2:10: invalid prim name \"1a\""},
        {"#usda 1.0\ndef \"A\" { string s = \"open", "x.usda:2:22: unterminated string"},
        {"#usda 1.0\ndef \"A\" {", "x.usda:2:10: expected `}`"},
        {"#usda 1.0\ndef \"A\xff\" {}", "USD layer x.usda is not valid UTF-8 text"},
        {"#usda 1.0\n( subLayers = [@a.usda@ (scale = 0)] )", "x.usda:2:26: layer scale must not be 0"},
        {"#usda 1.0\n( timeCodesPerSecond = 0 )", "x.usda:2:24: timeCodesPerSecond must be a positive number"},
        {"#usda 1.0\ndef \"A\" ( references = @a.usda@ (offset = inf) ) {}",
         "x.usda:2:34: layer offset must be a finite number"},
        {"#usda 1.0\n( relocates = { </A/b>: \"c\" } )", "x.usda:2:15: relocates must map prim paths to prim paths"},
        {"#usda 1.0\nreorder children = [\"a\"]", "x.usda:2:9: expected `rootPrims`"},
        {"#usda 1.0\ndef \"A\" { reorder nameChildren = [1] }", "x.usda:2:34: reorder entries must be strings"},
    };
    for (const Case& c : cases) {
        auto layer = read_layer(c.text, "x.usda");
        ASSERT_FALSE(layer) << c.text;
        EXPECT_EQ(layer.error().message, c.message);
    }
}

// A parser that recursed once per bracket or prim with no limit would run out of stack here and
// take the whole test program down, instead of returning an error.
TEST(UsdaReader, DeepNestingIsRefusedNotOverflowed) {
    std::string text = "#usda 1.0\ndef \"A\" { float3[] v = ";
    text += std::string(100000, '[');
    EXPECT_FALSE(read_layer(text, "deep.usda"));
    std::string prims = "#usda 1.0\n";
    // Each P is nested in the one before, so the repeated name is no duplicate among siblings.
    for (int i = 0; i < 5000; ++i) prims += "def \"P\" {";
    EXPECT_FALSE(read_layer(prims, "deep.usda"));
}

}  // namespace
}  // namespace korvane_usd_scene::usda
