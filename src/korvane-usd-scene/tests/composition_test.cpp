/*
 * Writes small USD layers through StageFiles, or passes stage text directly, opens them as a stage
 * and checks what composition made of them. The composed prim paths, attribute values,
 * relationship targets and collected errors are compared with exact expected lists. A bad arc
 * normally leaves a usable stage with an entry in its error list, while exceeding a prim limit
 * makes the open itself fail. A layer must be written before the stage that names it is opened.
 * The later tests cover stage metadata, world transforms and asset path anchoring.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <memory>
#include <mutex>

#include "korvane_usd_scene/stage.hpp"
#include "stage_files.hpp"
#include "support/log_capture.hpp"

namespace korvane_usd_scene {
namespace {

using test::StageFiles;
namespace fs = std::filesystem;

// Paths come out in the order of prims(), so comparing this list with an expected one checks the
// traversal order as well as which prims exist.
std::vector<std::string> paths(const stage::UsdStage& s) {
    std::vector<std::string> out;
    for (const auto& p : s.prims()) out.push_back(p.path());
    return out;
}

// Returns the first real of the attribute's default value. A missing value yields NAN, which
// equals nothing, so the caller's EXPECT_EQ fails too instead of passing by accident.
double number(const stage::UsdStage& s, std::string_view prim, std::string_view name) {
    const ComposedPrim* p = s.stage()->prim(prim);
    EXPECT_NE(p, nullptr) << prim;
    auto v = s.stage()->default_value(*p, name);
    EXPECT_TRUE(v) << prim << "." << name;
    return v ? v->reals.at(0) : NAN;
}

// A referenced asset, overridden by a sub-layer of the root, with the
// root's own opinion strongest.
TEST(Composition, SublayersBeatReferencesAndTheRootBeatsSublayers) {
    StageFiles files;
    // All three floats are 1 here, 2 in the sub-layer and 3 in the root, so the value that
    // survives tells which layer won.
    files.write("parts/arm.usda", R"(#usda 1.0
( defaultPrim = "Arm" )
def Xform "Arm" {
    def Mesh "link" ( prepend apiSchemas = ["PhysicsCollisionAPI"] ) {
        float size = 1
        float width = 1
        float depth = 1
        rel material:binding = </Arm/Looks/M>
        rel relative = [<../Looks/M>, <./Inner>, <Inner.x>]
    }
    def "Looks" { def Material "M" {} }
}
)");
    // Leaves out depth, so that attribute has the asset as its only source. The schema is appended
    // here but prepended in the asset, which makes the merged order predictable.
    files.write("tweaks.usda", R"(#usda 1.0
over "World" { over "arm" { over "link" ( append apiSchemas = ["PhysicsMeshCollisionAPI"] ) {
    float size = 2
    float width = 2
} } }
)");
    // The reference gives no prim path, so the asset's defaultPrim "Arm" is what gets composed
    // onto /World/arm.
    const auto root = files.write("scene.usda", R"(#usda 1.0
( subLayers = [@tweaks.usda@] )
def Xform "World" {
    def "arm" ( references = @parts/arm.usda@ ) {
        over "link" { float size = 3 }
    }
}
)");
    auto s = test::open_ok(root);
    // The root's 3 beats 2 and 1 for size, the sub-layer's 2 beats the asset's 1 for width, and
    // depth falls through to the asset's 1.
    EXPECT_EQ(number(s, "/World/arm/link", "size"), 3.0);
    EXPECT_EQ(number(s, "/World/arm/link", "width"), 2.0);
    EXPECT_EQ(number(s, "/World/arm/link", "depth"), 1.0);
    const ComposedPrim* link = s.stage()->prim("/World/arm/link");
    // Both overs on this prim are untyped; the type comes through the reference.
    EXPECT_EQ(link->type_name, "Mesh");
    EXPECT_EQ(link->api_schemas, (std::vector<std::string>{"PhysicsCollisionAPI", "PhysicsMeshCollisionAPI"}));
    // Targets authored in the asset land in the stage's namespace.
    EXPECT_EQ(s.stage()->targets(*link, "material:binding"), (std::vector<std::string>{"/World/arm/Looks/M"}));
    // Relative targets resolve against the prim that holds them before the move into the stage:
    // from /Arm/link, ../Looks/M is /Arm/Looks/M, which becomes /World/arm/Looks/M. A property
    // suffix such as .x survives the mapping.
    EXPECT_EQ(s.stage()->targets(*link, "relative"),
              (std::vector<std::string>{"/World/arm/Looks/M", "/World/arm/link/Inner", "/World/arm/link/Inner.x"}));
    EXPECT_EQ(paths(s), (std::vector<std::string>{"/World", "/World/arm", "/World/arm/link", "/World/arm/Looks",
                                                  "/World/arm/Looks/M"}));
    EXPECT_TRUE(s.stage()->errors().empty());
}

TEST(Composition, InheritsVariantsPayloadsAndTraversal) {
    StageFiles files;
    files.write("payload.usda", R"(#usda 1.0
def "Heavy" { float mass = 9 def "inner" {} }
)");
    const auto root = files.write("scene.usda", R"(#usda 1.0
class "Base" { float mass = 1 float friction = 0.5 }
class "Defaults" { float mass = 7 float damping = 3 }
def "a" ( inherits = </Base> specializes = </Defaults> ) { float friction = 0.8 }
def "b" (
    variants = { string size = "large" }
    prepend variantSets = "size"
) {
    variantSet "size" = {
        "small" { float mass = 2 }
        "large" { float mass = 4 def "extra" {} }
    }
}
def "c" ( payload = @payload.usda@</Heavy> ) {}
def "off" ( active = false ) { def "child" {} }
over "onlyOver" { def "child" {} }
def "d" { def "e" ( active = false ) {} def "f" {} }
)");
    auto s = test::open_ok(root);
    // Base and Defaults both author mass: the inherited 1 beats the specialized 7.
    EXPECT_EQ(number(s, "/a", "mass"), 1.0);
    // The attribute is a float, so the value read back is 0.8 rounded to float precision.
    // Comparing it with the double 0.8 would fail.
    EXPECT_EQ(number(s, "/a", "friction"), double(0.8f));
    EXPECT_EQ(number(s, "/a", "damping"), 3.0);  // the specialized class fills in, weakest
    // The selection "large" supplies mass 4 and also the child /b/extra expected in the path list
    // below; the "small" branch contributes nothing.
    EXPECT_EQ(number(s, "/b", "mass"), 4.0);
    EXPECT_EQ(number(s, "/c", "mass"), 9.0);
    // Classes, inactive prims and undefined overs are not traversed, nor is what lies below them.
    EXPECT_EQ(paths(s), (std::vector<std::string>{"/a", "/b", "/b/extra", "/c", "/c/inner", "/d", "/d/f"}));
}

TEST(Composition, MissingLayersAndCyclesAreCompositionErrors) {
    StageFiles files;
    // Names the root as its own sub-layer, closing a loop of two layers. This is one of the two
    // ArcCycle errors; the other is /b, which references itself.
    files.write("loop.usda", "#usda 1.0\n( subLayers = [@scene.usda@] )\n");
    // The brace is left open, so the layer exists but cannot be parsed: MalformedLayer rather than
    // UnresolvedLayer.
    files.write("bad.usda", "#usda 1.0\ndef \"X\" {\n");
    // Used twice: referenced without a path it gives MissingDefaultPrim, and with </Nope> it gives
    // UnresolvedPrimPath.
    files.write("nodefault.usda", "#usda 1.0\ndef \"X\" {}\n");
    // A defaultPrim is present but names a property path, which is reported as InvalidDefaultPrim,
    // apart from the case where none is authored.
    files.write("baddefault.usda", "#usda 1.0\n( defaultPrim = \"X.size\" )\ndef \"X\" {}\n");
    // The backquoted sub-layer is an expression over SHOT, a variable that is defined in none of
    // these layers, hence InvalidExpression.
    const auto root = files.write("scene.usda", R"(#usda 1.0
( subLayers = [@loop.usda@, @gone.usda@, @`"${SHOT}.usda"`@] )
def "a" ( references = [@bad.usda@</X>, @nodefault.usda@, @nodefault.usda@</Nope>] ) {}
def "b" ( references = </b> ) {}
def "c" ( references = @baddefault.usda@ ) {}
)");
    auto s = test::open_ok(root);
    std::vector<std::string> kinds;
    for (const auto& e : s.stage()->errors()) kinds.push_back(e.kind);
    // Sorting makes the check independent of the order in which errors are found, while duplicates
    // still count.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"ArcCycle", "ArcCycle", "InvalidDefaultPrim", "InvalidExpression",
                                               "MalformedLayer", "MissingDefaultPrim", "UnresolvedLayer",
                                               "UnresolvedPrimPath"}));
    // A failed arc costs only its own contribution; the prims that carried it remain.
    EXPECT_EQ(paths(s), (std::vector<std::string>{"/a", "/b", "/c"}));
}

// Dropping the stage logs its composition errors once, counted per kind.
TEST(Composition, ErrorsAreLoggedOnceWhenTheStageIsDropped) {
    const velor_log_test::LogCapture log{std::string(stage::kLogTarget), velor_log::Level::Warn};
    ASSERT_TRUE(log.initialized());
    if (!log.active()) GTEST_SKIP() << "logging is owned by the host";
    StageFiles files;
    files.write("nodefault.usda", "#usda 1.0\ndef \"X\" {}\n");
    const auto root = files.write("scene.usda", R"(#usda 1.0
( subLayers = [@gone.usda@] )
def "a" ( references = @gone.usda@ ) {}
def "b" ( references = @nodefault.usda@ ) {}
def "c" ( references = @nodefault.usda@ ) {}
)");
    {
        auto s = test::open_ok(root);
        // Still silent while the stage is alive, although its errors already exist. The end of
        // this scope drops it and triggers the message.
        EXPECT_TRUE(log.messages().empty());
    }
    ASSERT_EQ(log.messages().size(), 1u);
    // The missing gone.usda is named twice, as a sub-layer and by /a, yet counts once; the two
    // prims referencing nodefault.usda count separately, so 1 + 2 = 3. The path is canonical, so
    // symlinks in the directory are resolved on the expected side too.
    EXPECT_EQ(log.messages()[0], "USD composition errors reported for `" + fs::canonical(root).string() +
                                     "`: total=3\n  - MissingDefaultPrim=2\n  - UnresolvedLayer=1");
}

// An arc to a namespace ancestor of a site on its own arc chain would nest
// the prim inside itself level after level: it is a cycle when it is made,
// in one layer or across layers, and the prim composes without it.
TEST(Composition, ArcsToTheirOwnAncestorAreCycles) {
    struct Case {
        const char* name;
        const char* other;  // b.usda, when the case needs it
        // Text of scene.usda without its header, which is prepended when the case is opened; the
        // text for b.usda carries its own.
        const char* root;
        std::vector<std::string> prims;
        // Expected number of ancestor cycles and also the total number of errors, so a case
        // tolerates no other error.
        std::size_t cycles;
    };
    // In the second case /World/physicsScene goes to /L in b.usda, which goes back to /World in
    // scene.usda, the parent of the prim that started the chain. In the variant case the
    // referencing prim is authored inside a variant of /W and still counts as lying below /W.
    const Case cases[] = {
        {"in one layer", nullptr, "def \"A\" { def \"B\" ( references = </A> ) {} def \"C\" {} }\n",
         {"/A", "/A/B", "/A/C"}, 1},
        {"through another layer", "#usda 1.0\n( defaultPrim = \"L\" )\ndef \"L\" ( references = @scene.usda@ ) {}\n",
         "( defaultPrim = \"World\" )\ndef \"World\" { def \"physicsScene\" ( references = @b.usda@ ) {} def \"arm\" {} }\n",
         {"/World", "/World/physicsScene", "/World/arm"}, 1},
        {"below a referenced prim", "#usda 1.0\ndef \"L\" { def \"x\" ( references = </L> ) {} }\n",
         "def \"World\" ( references = @b.usda@</L> ) {}\n", {"/World", "/World/x"}, 1},
        {"inside a variant",  nullptr,
         "def \"W\" ( variants = { string v = \"a\" } prepend variantSets = \"v\" ) {\n"
         "    variantSet \"v\" = { \"a\" { def \"in\" ( references = </W> ) {} } }\n}\n",
         {"/W", "/W/in"}, 1},
        {"by inheriting and specializing", nullptr,
         "def \"A\" { def \"B\" ( inherits = </A> ) {} def \"C\" ( specializes = </A> ) {} }\n",
         {"/A", "/A/B", "/A/C"}, 2},
        // The asset's class is no ancestor there, but the stage's opinions on
        // it, which the prim takes too, sit on the stage's ancestor /C.
        {"by a class a referenced asset inherits", "#usda 1.0\ndef \"A\" { def \"B\" ( inherits = </C> ) {} }\n",
         "def \"C\" { def \"W\" ( references = @b.usda@</A> ) {} }\n", {"/C", "/C/W", "/C/W/B"}, 1},
        // A name that only begins like the ancestor's, and a sibling's subtree, are no ancestors.
        {"no cycle", nullptr,
         "def \"A\" { def \"B\" ( references = </AB> ) {} def \"C\" ( references = </A/D> ) {} def \"D\" { def \"E\" {} } }\n"
         "def \"AB\" { def \"F\" {} }\n",
         {"/A", "/A/B", "/A/B/F", "/A/C", "/A/C/E", "/A/D", "/A/D/E", "/AB", "/AB/F"}, 0},
    };
    for (const Case& c : cases) {
        StageFiles files;
        if (c.other) files.write("b.usda", c.other);
        auto s = stage::UsdStage::open(files.write("scene.usda", std::string("#usda 1.0\n") + c.root));
        ASSERT_TRUE(s) << c.name << ": " << s.error().message;
        EXPECT_EQ(paths(*s), c.prims) << c.name;
        std::size_t cycles = 0;
        for (const auto& e : s->stage()->errors()) {
            EXPECT_EQ(e.kind, "ArcCycle") << c.name << ": " << e.message;
            // ArcCycle is also the kind given to a sub-layer loop, so the message text is matched
            // as well. The comparison adds 0 or 1 per error.
            cycles += e.message.find("reaches its own ancestor") != std::string::npos;
        }
        EXPECT_EQ(cycles, c.cycles) << c.name;
        EXPECT_EQ(s->stage()->errors().size(), c.cycles) << c.name;
    }
}

// The pseudo-root is no prim: an arc to it, of any kind, would make every
// root prim a child of the prim, itself included, level after level. The arc
// is refused on /A and again on /B, which meets it through its reference,
// and both compose without it.
TEST(Composition, ArcsToThePseudoRootAreRefused) {
    for (const char* arc : {"specializes = </>", "inherits = </>", "references = </>", "payload = @b.usda@</>"}) {
        StageFiles files;
        // Gives the payload case a layer that does open, so its only possible complaint is the
        // target </>.
        files.write("b.usda", "#usda 1.0\ndef \"L\" {}\n");
        // Doubled braces are literal ones to fmt; the single pair takes the arc.
        const std::string text = fmt::format("#usda 1.0\ndef \"A\" ( {} ) {{}}\ndef \"B\" ( references = </A> ) {{}}\n", arc);
        auto s = stage::UsdStage::open(files.write("scene.usda", text));
        ASSERT_TRUE(s) << arc << ": " << s.error().message;
        EXPECT_EQ(paths(*s), (std::vector<std::string>{"/A", "/B"})) << arc;
        std::vector<std::string> errors;
        for (const auto& e : s->stage()->errors()) errors.push_back(e.kind + ": " + e.message);
        std::sort(errors.begin(), errors.end());
        EXPECT_EQ(errors, (std::vector<std::string>{"InvalidPrimPath: invalid arc target / at /A",
                                                    "InvalidPrimPath: invalid arc target / at /B"}))
            << arc;
    }
}

TEST(Composition, ReferencesThatMultiplyPrimsAreBounded) {
    // Each class holds eight copies of the one before: 8^6 prims.
    std::string wide = "#usda 1.0\ndef \"P0\" {}\n";
    // /P6 ends up with 8^6 = 262144 copies of /P0 at its bottom, beyond the limit of 200000,
    // whereas 8^5 = 32768 would stay below it.
    for (int level = 1; level <= 6; ++level) {
        wide += fmt::format("def \"P{}\" {{", level);
        for (int i = 0; i < 8; ++i) wide += fmt::format(" def \"c{}\" ( references = </P{}> ) {{}}", i, level - 1);
        wide += " }\n";
    }
    // Each class nests 100 prims deep and holds the one before at its bottom.
    std::string deep = "#usda 1.0\n";
    // /P1 is 101 levels deep. Each further class adds 100 nested prims and the prim "c" that
    // stands in for the one before, giving 202 and then 303, so the third is the first to pass
    // 256.
    for (int level = 1; level <= 3; ++level) {
        std::string body = level == 1 ? "" : fmt::format("def \"c\" ( references = </P{}> ) {{}}", level - 1);
        // Wraps from the inside out, which leaves the reference to the previous class at the
        // deepest point.
        for (int i = 0; i < 100; ++i) body = "def \"n\" { " + body + " }";
        deep += fmt::format("def \"P{}\" {{ {} }}\n", level, body);
    }
    for (const auto& [text, message] : {std::pair{wide, "stage composes more than 200000 prims"},
                                        std::pair{deep, "stage composes prims more than 256 levels deep"}}) {
        auto s = stage::UsdStage::open_text(text, "/virtual/bomb.usda");
        // Unlike the arc errors in the tests above, a limit is fatal: the open returns an error
        // and no stage.
        ASSERT_FALSE(s) << message;
        EXPECT_EQ(s.error().message, message);
    }
}

TEST(Stage, MetadataAndDefaultPrim) {
    struct Case {
        const char* metadata;
        const char* up_axis;
        std::optional<std::string> default_prim;
    };
    // An upAxis of the wrong type falls back to "Y" without an error. The default prim may be
    // authored as a bare name or as a path, and both read back as /World.
    const Case cases[] = {
        {"", "Y", std::nullopt},
        {"upAxis = \"Z\"\ndefaultPrim = \"World\"", "Z", "/World"},
        {"upAxis = 2\ndefaultPrim = \"/World\"", "Y", "/World"},
        {"defaultPrim = \"\"", "Y", std::nullopt},
    };
    for (const Case& c : cases) {
        auto s = test::text_stage(std::string("#usda 1.0\n(\n") + c.metadata + "\n)\n");
        EXPECT_EQ(*s.up_axis(), c.up_axis) << c.metadata;
        EXPECT_EQ(s.default_prim_path(), c.default_prim) << c.metadata;
    }
    EXPECT_EQ(*test::text_stage("#usda 1.0\n( metersPerUnit = 0.01 )\n").meters_per_unit(), 0.01f);
    // Absent metersPerUnit is not an error: the result unwraps and what it holds tests false. A
    // quoted number, as in the next check, is an error and is not converted.
    EXPECT_FALSE(*test::text_stage("#usda 1.0\n").meters_per_unit());
    auto bad = test::text_stage("#usda 1.0\n( metersPerUnit = \"0.01\" )\n").meters_per_unit();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "expected numeric metersPerUnit stage metadata, got Token(\"0.01\")");
}

TEST(Stage, WorldTransformsComposeAndResetTheStack) {
    auto s = test::text_stage(R"(#usda 1.0
def Xform "a" {
    double3 xformOp:translate = (1, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Xform "b" {
        double3 xformOp:translate = (0, 2, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        def Xform "r" {
            double3 xformOp:translate = (0, 0, 3)
            uniform token[] xformOpOrder = ["!resetXformStack!", "xformOp:translate"]
            def Xform "c" { double3 xformOp:translate = (0, 0, 1) uniform token[] xformOpOrder = ["xformOp:translate"] }
        }
    }
}
)");
    auto at = [&](const char* path) {
        auto m = s.world_transform_matrix(path);
        EXPECT_TRUE(m) << path;
        // The matrix is a flat array of 16 values with the translation in elements 12 to 14.
        return std::array<double, 3>{(*m)[12], (*m)[13], (*m)[14]};
    };
    EXPECT_EQ(at("/a/b"), (std::array<double, 3>{1, 2, 0}));
    // !resetXformStack! drops what /a and /b contribute, so only the prim's own (0, 0, 3) is left.
    EXPECT_EQ(at("/a/b/r"), (std::array<double, 3>{0, 0, 3}));
    // The reset carries on below: 3 from /a/b/r plus 1 from this prim, still without the offsets
    // of /a and /b.
    EXPECT_EQ(at("/a/b/r/c"), (std::array<double, 3>{0, 0, 4}));
    EXPECT_EQ(*s.world_transform_matrix("/"), transform::identity());
}

TEST(Stage, AssetPathsAnchorAtTheirLayer) {
    StageFiles files;
    files.write("parts/tex/wood.png", "png");
    files.write("parts/look.usda", "#usda 1.0\ndef Shader \"S\" { asset inputs:file = @tex/wood.png@ }\n");
    const auto root = files.write("scene.usda", R"(#usda 1.0
def "S" ( references = @parts/look.usda@</S> ) { float inputs:x = 1 }
)");
    auto s = test::open_ok(root);
    auto asset = s.asset_path_attribute(prim::property(s.stage(), "/S", "inputs:file"));
    ASSERT_TRUE(asset && *asset);
    EXPECT_EQ((*asset)->authored, "tex/wood.png");
    // The path is relative to parts/look.usda, where it is authored, not to the root scene.usda.
    // Anchoring at the root would give tex/wood.png, which this test never writes.
    EXPECT_EQ((*asset)->identifier, (files.dir() / "parts/tex/wood.png").string());
    EXPECT_EQ((*asset)->resolved, (*asset)->identifier);
    // The float is authored in the root on the same prim. Asking for it as an asset is an error
    // that quotes the value found, not an empty result.
    auto wrong = s.asset_path_attribute(prim::property(s.stage(), "/S", "inputs:x"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "expected asset attribute /S.inputs:x, got Float(1)");
}

}  // namespace
}  // namespace korvane_usd_scene
