// Composition that robot stages lean on, through the scene loader: layer
// offsets on sub-layers and arcs, relocates, and list-op ordering. Each
// stage is also opened directly to show the composed prims and samples the
// World was built from.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "korvane_scene_descriptor/multibody/link.hpp"
#include "korvane_usd_scene/stage.hpp"
#include "stage_world.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace usd2kvr {
namespace {

namespace fs = std::filesystem;
namespace kvr = korvane_scene_descriptor;
using korvane_usd_scene::ComposedPrim;
using korvane_usd_scene::stage::UsdStage;
using test::links_of;
using test::StageFolder;

kvr::World load_world(const fs::path& path) {
    auto world = velorin::loader::KvrLoaderFromFile{path}.try_load();
    EXPECT_TRUE(world) << common_compiler::error::display(world.error());
    return world ? std::move(*world) : kvr::World{};
}

UsdStage open_stage(const fs::path& path) {
    auto stage = UsdStage::open(path);
    EXPECT_TRUE(stage) << stage.error().message;
    return stage ? std::move(*stage) : std::move(*UsdStage::open_text("#usda 1.0\n", "/virtual/empty.usda"));
}

std::vector<std::string> prim_paths(const UsdStage& stage) {
    std::vector<std::string> out;
    for (const auto& p : stage.prims()) out.push_back(p.path());
    return out;
}

// (stage time, first component) of each sample.
std::vector<std::pair<double, double>> samples(const UsdStage& stage, const char* prim, const char* name) {
    const ComposedPrim* p = stage.stage()->prim(prim);
    EXPECT_NE(p, nullptr) << prim;
    std::vector<std::pair<double, double>> out;
    if (!p) return out;
    for (const auto& s : stage.stage()->time_samples(*p, name)) out.emplace_back(s.time, s.value.reals.at(0));
    return out;
}

std::vector<std::string> error_texts(const UsdStage& stage) {
    std::vector<std::string> out;
    for (const auto& e : stage.stage()->errors()) out.push_back(e.kind + ": " + e.message);
    return out;
}

using Samples = std::vector<std::pair<double, double>>;

// A prop referenced three times, from the root layer with an offset and
// scale, from a sub-layer shifted by 100, and reversed; the prop's own
// sub-layer is scaled inside its stack. Offsets compose from the layer that
// holds a sample out to the stage.
TEST(LayerOffsets, MapSampleTimesThroughSublayersAndArcs) {
    StageFolder folder;
    folder.write("prop_base.usda", R"(#usda 1.0
over "Prop" { double spin.timeSamples = { 0: 5, 2: 6 } }
)");
    folder.write("prop.usda", R"(#usda 1.0
( defaultPrim = "Prop" subLayers = [@prop_base.usda@ (offset = 1; scale = 2)] )
def Xform "Prop" ( prepend apiSchemas = ["PhysicsRigidBodyAPI"] ) {
    double phase.timeSamples = { 0: 0, 10: 1 }
    timecode start = 4
    double3 xformOp:translate = (0, 0, 1)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)");
    folder.write("shot.usda", R"(#usda 1.0
over "World" {
    def "b" ( references = @prop.usda@ ) {}
    over "a" { double local.timeSamples = { 1: 7 } }
}
)");
    const fs::path root = folder.write("scene.usda", R"(#usda 1.0
( subLayers = [@shot.usda@ (offset = 100)] )
def Xform "World" {
    def "a" ( references = @prop.usda@ (offset = 10; scale = 0.5) ) {
        double3 xformOp:translate = (1, 0, 0)
    }
    def "c" ( references = [@prop.usda@ (scale = -1)] ) {}
    def "Proto" { double phase.timeSamples = { 2: 9 } }
    def "d" ( references = </World/Proto> (offset = 3) ) {}
}
)");
    const UsdStage stage = open_stage(root);
    EXPECT_TRUE(stage.stage()->errors().empty());
    EXPECT_EQ(samples(stage, "/World/a", "phase"), (Samples{{10, 0}, {15, 1}}));
    EXPECT_EQ(samples(stage, "/World/a", "spin"), (Samples{{10.5, 5}, {12.5, 6}}));
    EXPECT_EQ(samples(stage, "/World/a", "local"), (Samples{{101, 7}}));
    EXPECT_EQ(samples(stage, "/World/b", "phase"), (Samples{{100, 0}, {110, 1}}));
    EXPECT_EQ(samples(stage, "/World/b", "spin"), (Samples{{101, 5}, {105, 6}}));
    EXPECT_EQ(samples(stage, "/World/c", "phase"), (Samples{{-10, 1}, {0, 0}}));
    EXPECT_EQ(samples(stage, "/World/d", "phase"), (Samples{{5, 9}}));
    // Timecode values move with the samples; other values do not.
    auto start = [&](const char* prim) {
        return stage.stage()->default_value(*stage.stage()->prim(prim), "start")->reals.at(0);
    };
    EXPECT_EQ(start("/World/a"), 12.0);
    EXPECT_EQ(start("/World/b"), 104.0);

    // The World is built from default values: the offsets leave poses alone.
    const kvr::World world = load_world(root);
    const auto links = links_of(world);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links.at("/World/a")->local_translation, (kvr::Vec3{{1, 0, 0}}));
    EXPECT_EQ(links.at("/World/b")->local_translation, (kvr::Vec3{{0, 0, 1}}));
    EXPECT_EQ(links.at("/World/c")->local_translation, (kvr::Vec3{{0, 0, 1}}));
}

// Layers of other time-code rates have their times rescaled to the
// stage's; the stage's rate falls back on its frame rate.
TEST(LayerOffsets, RatesOfLayersRescaleTheirTimes) {
    StageFolder folder;
    folder.write("slow.usda",
                 "#usda 1.0\n( timeCodesPerSecond = 24 )\nover \"A\" { double x.timeSamples = { 1: 1 } }\n");
    folder.write("fast.usda",
                 "#usda 1.0\n( timeCodesPerSecond = 96 defaultPrim = \"P\" )\n"
                 "def \"P\" { double x.timeSamples = { 96: 2 } }\n");
    folder.write("plain.usda", "#usda 1.0\n( defaultPrim = \"P\" )\ndef \"P\" { double x.timeSamples = { 1: 3 } }\n");
    const fs::path root = folder.write("scene.usda", R"(#usda 1.0
( framesPerSecond = 48 subLayers = [@slow.usda@ (offset = 10)] )
def "A" {}
def "B" ( references = @fast.usda@ ) {}
def "C" ( references = @plain.usda@ (scale = 2) ) {}
)");
    const UsdStage stage = open_stage(root);
    EXPECT_EQ(samples(stage, "/A", "x"), (Samples{{12, 1}}));
    EXPECT_EQ(samples(stage, "/B", "x"), (Samples{{48, 2}}));
    EXPECT_EQ(samples(stage, "/C", "x"), (Samples{{4, 3}}));
    EXPECT_TRUE(load_world(root).hierarchy.bodies.empty());
}

TEST(LayerOffsets, ADeletedArcMatchesItsOffset) {
    StageFolder folder;
    folder.write("prop.usda", "#usda 1.0\n( defaultPrim = \"Prop\" )\ndef \"Prop\" { def \"Part\" {} }\n");
    folder.write("base.usda", R"(#usda 1.0
def "A" ( references = [@prop.usda@ (offset = 5), @prop.usda@] ) {}
)");
    const fs::path root = folder.write("scene.usda", R"(#usda 1.0
( subLayers = [@base.usda@] )
over "A" ( delete references = @prop.usda@ (offset = 5) ) {}
)");
    const UsdStage stage = open_stage(root);
    const ComposedPrim* a = stage.stage()->prim("/A");
    ASSERT_NE(a, nullptr);
    // One arc is left: its node and the root's.
    EXPECT_EQ(a->nodes.size(), 2u);
    EXPECT_EQ(a->nodes.at(1).offset, (korvane_usd_scene::LayerOffset{0, 1}));
    EXPECT_EQ(prim_paths(stage), (std::vector<std::string>{"/A", "/A/Part"}));
}

// A robot asset whose arm the stage relocates out of the robot: the arm's
// content, its joint's target and its new place in namespace all follow.
constexpr const char kRobot[] = R"(#usda 1.0
( defaultPrim = "Robot" )
def Xform "Robot" {
    def Xform "base" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {
        float physics:mass = 1
        double3 xformOp:translate = (0, 0, 1)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Xform "arm" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {
        float physics:mass = 2
        double3 xformOp:translate = (0, 0, 0.5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        def Xform "tip" {}
    }
    def PhysicsRevoluteJoint "hinge" {
        rel physics:body0 = </Robot/base>
        rel physics:body1 = </Robot/arm>
        uniform token physics:axis = "X"
    }
}
)";

// Relocates as layer metadata and in the older form on a prim, with paths
// relative to it.
TEST(Relocates, MoveAnArcsPrimWithItsContentAndTargets) {
    for (const auto& [layer_relocates, prim_relocates] :
         {std::pair{"( relocates = { </World/robot/arm>: </World/arm> } )", ""},
          std::pair{"", "( relocates = { <robot/arm>: <arm> } )"}}) {
        SCOPED_TRACE(prim_relocates);
        StageFolder folder;
        folder.write("robot.usda", kRobot);
        const fs::path root = folder.write("scene.usda", fmt::format(R"(#usda 1.0
{}
def Xform "World" {} {{
    def Xform "robot" ( references = @robot.usda@ ) {{
        double3 xformOp:translate = (1, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        over "arm" {{ float physics:mass = 7 }}
    }}
    over "arm" ( prepend apiSchemas = ["PhysicsMassAPI"] ) {{ float physics:mass = 3 }}
    def "tag" {{ rel target = </World/robot/arm/tip> }}
}}
)",
                                                                     layer_relocates, prim_relocates));
        const UsdStage stage = open_stage(root);
        EXPECT_EQ(prim_paths(stage),
                  (std::vector<std::string>{"/World", "/World/robot", "/World/robot/base", "/World/robot/hinge",
                                            "/World/arm", "/World/arm/tip", "/World/tag"}));
        EXPECT_EQ(error_texts(stage), (std::vector<std::string>{
                                          "ProhibitedRelocationSource: opinions at relocation source /World/robot/arm "
                                          "are ignored"}));
        const auto* tag = stage.stage()->prim("/World/tag");
        EXPECT_EQ(stage.stage()->targets(*tag, "target"), (std::vector<std::string>{"/World/arm/tip"}));
        const auto* hinge = stage.stage()->prim("/World/robot/hinge");
        EXPECT_EQ(stage.stage()->targets(*hinge, "physics:body1"), (std::vector<std::string>{"/World/arm"}));

        const kvr::World world = load_world(root);
        const auto links = links_of(world);
        ASSERT_EQ(links.size(), 2u);
        ASSERT_TRUE(links.contains("/World/arm"));
        const auto& base = *links.at("/World/robot/base");
        // The arm keeps its asset's local placement, now under /World.
        EXPECT_EQ(base.local_translation, (kvr::Vec3{{1, 0, 1}}));
        ASSERT_EQ(base.children.size(), 1u);
        const auto& arm = base.children[0];
        EXPECT_EQ(arm.name, "/World/arm");
        EXPECT_EQ(arm.local_translation, (kvr::Vec3{{-1, 0, -0.5f}}));
        EXPECT_EQ(arm.inertial.mass, 3.0f);  // the local opinion at the target, not the one at the source
        ASSERT_EQ(arm.joints.size(), 1u);
        EXPECT_EQ(arm.joints[0].name, "/World/robot/hinge");
    }
}

// A prim under a relocated one moves again from its new place; targets
// written at the original place follow both moves.
TEST(Relocates, ARelocatedPrimsChildMovesFromItsNewPlace) {
    StageFolder folder;
    folder.write("robot.usda", kRobot);
    const fs::path root = folder.write("scene.usda", R"(#usda 1.0
( relocates = { </World/robot/arm>: </World/arm>, </World/arm/tip>: </World/tip> } )
def Xform "World" {
    def Xform "robot" ( references = @robot.usda@ ) {}
    def "tag" { rel target = [</World/robot/arm/tip>, </World/robot/arm.physics:mass>] }
}
)");
    const UsdStage stage = open_stage(root);
    EXPECT_TRUE(stage.stage()->errors().empty());
    EXPECT_EQ(prim_paths(stage),
              (std::vector<std::string>{"/World", "/World/robot", "/World/robot/base", "/World/robot/hinge",
                                        "/World/tag", "/World/arm", "/World/tip"}));
    EXPECT_EQ(stage.stage()->targets(*stage.stage()->prim("/World/tag"), "target"),
              (std::vector<std::string>{"/World/tip", "/World/arm.physics:mass"}));
    EXPECT_EQ(links_of(load_world(root)).size(), 2u);
}

TEST(Relocates, RefusedRelocationsLeaveThePrimWhereItWas) {
    struct Case {
        const char* relocates;
        const char* error;
    };
    const Case cases[] = {
        {"</World>: </Elsewhere>",
         "ProhibitedRelocationSource: relocation /World to /Elsewhere: a root prim cannot be "
         "relocated"},
        {"</World/robot/arm>: </World/robot/arm/inner>",
         "ProhibitedRelocationSource: relocation /World/robot/arm to /World/robot/arm/inner: a prim cannot be "
         "relocated into its own namespace"},
        {"</World/local>: </World/moved>",
         "ProhibitedRelocationSource: relocation source /World/local is not brought in by a composition arc"},
        {"</World/robot/arm.x>: </World/arm>",
         "InvalidPrimPath: invalid relocation /World/robot/arm.x to /World/arm in "},
        // Deeper than any composed prim can be.
        {"</World/robot/arm>: "
         "</World/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x"
         "/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x"
         "/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x"
         "/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x"
         "/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/"
         "x>",
         "InvalidPrimPath: invalid relocation /World/robot/arm to /World/x/x/x"},
    };
    for (const Case& c : cases) {
        StageFolder folder;
        folder.write("robot.usda", kRobot);
        const fs::path root = folder.write("scene.usda", fmt::format(R"(#usda 1.0
( relocates = {{ {} }} )
def Xform "World" {{
    def Xform "robot" ( references = @robot.usda@ ) {{}}
    def "local" {{}}
}}
)",
                                                                     c.relocates));
        const UsdStage stage = open_stage(root);
        const auto errors = error_texts(stage);
        ASSERT_EQ(errors.size(), 1u) << c.relocates;
        EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
        const auto paths = prim_paths(stage);
        EXPECT_TRUE(std::count(paths.begin(), paths.end(), "/World/robot/arm")) << c.relocates;
        EXPECT_TRUE(std::count(paths.begin(), paths.end(), "/World/local")) << c.relocates;
        EXPECT_EQ(links_of(load_world(root)).size(), 2u) << c.relocates;
    }
}

TEST(Relocates, OnlyTheRootLayerStackRelocates) {
    StageFolder folder;
    folder.write("robot.usda", R"(#usda 1.0
( defaultPrim = "Robot" relocates = { </Robot/a>: </Robot/b> } )
def "Robot" ( relocates = { <a>: <c> } ) { def "a" {} }
)");
    const UsdStage stage =
        open_stage(folder.write("scene.usda", "#usda 1.0\ndef \"R\" ( references = @robot.usda@ ) {}\n"));
    EXPECT_EQ(prim_paths(stage), (std::vector<std::string>{"/R", "/R/a"}));
    ASSERT_EQ(stage.stage()->errors().size(), 1u);
    EXPECT_EQ(stage.stage()->errors()[0].kind, "ProhibitedRelocationSource");
}

// An asset's prims inherit a class; the stage's own opinions on that class
// reach every referenced copy, stronger than the asset, weaker than the
// stage's opinions on the copy itself.
TEST(Inherits, TheStagesClassOpinionsReachReferencedAssets) {
    StageFolder folder;
    folder.write("link.usda", R"(#usda 1.0
( defaultPrim = "Link" )
def Xform "Link" ( inherits = </_class_Link> prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {
    float physics:mass = 1
}
class "_class_Link" { float physics:mass = 2 }
)");
    folder.write("pair.usda", R"(#usda 1.0
( defaultPrim = "Pair" )
def Xform "Pair" { def Xform "left" ( references = @link.usda@ ) {} }
)");
    const fs::path root = folder.write("scene.usda", R"(#usda 1.0
class "_class_Link" { float physics:mass = 5 }
def Xform "a" ( references = @link.usda@ ) {}
def Xform "b" ( references = @link.usda@ ) { float physics:mass = 7 }
def Xform "p" ( references = @pair.usda@ ) {}
)");
    const UsdStage stage = open_stage(root);
    // The class lends its opinions but does not make /p/left, which the
    // stage does not name itself, abstract.
    EXPECT_EQ(prim_paths(stage), (std::vector<std::string>{"/a", "/b", "/p", "/p/left"}));
    const auto world = load_world(root);  // the links point into it
    const auto links = links_of(world);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links.at("/a")->inertial.mass, 5.0f);
    EXPECT_EQ(links.at("/b")->inertial.mass, 7.0f);
    EXPECT_EQ(links.at("/p/left")->inertial.mass, 5.0f);
}

// Specializes are weaker than every other arc of the prim, payloads
// included, and the stage's own opinions on a specialized class beat the
// asset's.
TEST(Specializes, WeakerThanEveryOtherArcAndTakeTheStagesClass) {
    StageFolder folder;
    folder.write("link.usda", R"(#usda 1.0
( defaultPrim = "Link" )
def Xform "Link" ( specializes = </_base> prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {}
class "_base" { float physics:mass = 1 }
)");
    folder.write("heavy.usda", "#usda 1.0\n( defaultPrim = \"H\" )\ndef \"H\" { float physics:mass = 2 }\n");
    const fs::path root = folder.write("scene.usda", R"(#usda 1.0
def Xform "a" ( references = @link.usda@ payload = @heavy.usda@ ) {}
def Xform "b" ( references = @link.usda@ ) {}
)");
    const auto world = load_world(root);  // the links point into it
    const auto links = links_of(world);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links.at("/a")->inertial.mass, 2.0f);
    EXPECT_EQ(links.at("/b")->inertial.mass, 1.0f);

    const fs::path with_class =
        folder.write("scene2.usda", "#usda 1.0\nclass \"_base\" { float physics:mass = 3 }\n"
                                    "def Xform \"b\" ( references = @link.usda@ ) {}\n");
    const UsdStage stage = open_stage(with_class);
    EXPECT_EQ(prim_paths(stage), (std::vector<std::string>{"/b"}));
    EXPECT_EQ(links_of(load_world(with_class)).at("/b")->inertial.mass, 3.0f);
}

// Children, properties and list-valued metadata reordered across a
// sub-layer and the root; `add` keeps an item where it stands.
TEST(ListOrdering, ReorderAndAddComposeLayerByLayer) {
    StageFolder folder;
    folder.write("base.usda", R"(#usda 1.0
def Xform "World" ( prepend apiSchemas = ["B", "A"] ) {
    float p = 1
    float q = 2
    float r = 3
    def "x" {}
    def "y" {}
    def "z" {}
    def Xform "body" ( prepend apiSchemas = ["PhysicsRigidBodyAPI"] ) {}
    def Scope "joints" {
        rel targets = [</World/x>, </World/y>, </World/z>]
    }
}
def "b" {}
)");
    const fs::path root = folder.write("scene.usda", R"(#usda 1.0
( subLayers = [@base.usda@] )
reorder rootPrims = ["b", "World"]
over "World" (
    add apiSchemas = ["A", "C"]
    reorder apiSchemas = ["C", "B"]
) {
    reorder nameChildren = ["z", "y"]
    reorder properties = ["r", "p"]
    over "joints" {
        add rel targets = [</World/x>, </World/w>]
        reorder rel targets = [</World/z>, </World/x>]
    }
}
)");
    const UsdStage stage = open_stage(root);
    EXPECT_TRUE(stage.stage()->errors().empty());
    // x stands before the first listed child and stays in front; z brings
    // the unlisted children after it along.
    EXPECT_EQ(prim_paths(stage), (std::vector<std::string>{"/b", "/World", "/World/x", "/World/z", "/World/body",
                                                           "/World/joints", "/World/y"}));
    const ComposedPrim* world = stage.stage()->prim("/World");
    EXPECT_EQ(world->api_schemas, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(stage.stage()->property_names(*world), (std::vector<std::string>{"r", "p", "q"}));
    EXPECT_EQ(stage.stage()->targets(*stage.stage()->prim("/World/joints"), "targets"),
              (std::vector<std::string>{"/World/z", "/World/w", "/World/x", "/World/y"}));
    const auto loaded = load_world(root);  // the links point into it
    const auto links = links_of(loaded);
    EXPECT_EQ(links.size(), 1u);
    EXPECT_TRUE(links.contains("/World/body"));
}

}  // namespace
}  // namespace usd2kvr
