// Defaults of the records as scene documents and Python constructors start
// from them, checked through their debug texts.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "korvane_scene_descriptor/schema/debug.hpp"
#include "korvane_scene_descriptor/world.hpp"

namespace korvane_scene_descriptor {
namespace {

using schema::debug;

// One row of the table below. The text is rendered while the row is built, so the test body merely
// compares two strings.
struct DebugCase {
    // Becomes the suffix of the test name, so it must be unique in the suite and consist of
    // letters, digits or underscores, as GoogleTest requires.
    std::string name;
    std::string text;      // debug text of the value
    std::string expected;  // the known answer
};

// Needs no set-up of its own; the class exists to give the parameterised cases a suite name.
class DefaultDebugText : public ::testing::TestWithParam<DebugCase> {};

// Compares the whole text, so a changed default, a renamed or reordered field and a different
// number format all fail here.
TEST_P(DefaultDebugText, MatchesKnownAnswer) { EXPECT_EQ(GetParam().text, GetParam().expected); }

// The expected texts fix the print format along with the defaults. Whole floats keep their
// fraction, as in 1.0, and an unlimited range shows -inf and inf. An empty optional prints None, a
// filled one Some(1), while an enumerator spelled None_ keeps its underscore. A variant shows its
// alternative first, either wrapping a payload, as in Spot(SpotLightDesc { ... }), or listing
// fields directly, as in Grid { ... }. Long texts are split into adjacent literals that the
// compiler joins, so a space at a break has to stand inside one of the quotes.
INSTANTIATE_TEST_SUITE_P(
    Records, DefaultDebugText,
    ::testing::Values(
        DebugCase{"Joint", debug(multibody::joint::Joint{}),
                  "Joint { name: None, type_: Revolute, axis: [[0.0, 0.0, 0.0]], ref_: 0.0, margin: 0.0, pos_limit: "
                  "Range { lower: -inf, upper: inf }, limit_force: AccelerationSpring(StiffnessDamping { k: 2500.0, "
                  "d: 100.0 }), actuator_force_limit: None, friction_loss: 0.0, friction_damping: ImpedanceDamping { "
                  "damping: 100.0, impedance: 0.0 }, spring_damper: None, armature: 0.0, pos: [[0.0, 0.0, 0.0]] }"},
        DebugCase{"ImpedanceModel", debug(force::default_impedance_model()),
                  "Impedance(ImpedanceSpring { spring: StiffnessDamping { k: 2500.0, d: 100.0 }, impedance: Impedance "
                  "{ d0: 0.9, dmax: 0.95, width: 0.001, middle: 0.5, power: 2.0 } })"},
        DebugCase{"GeneralParam", debug(actuator::GeneralParam{}),
                  "GeneralParam { dyntype: None_, actearly: false, gain: Fixed, bias: None_, dynprm: [1.0, 0.0, 0.0, "
                  "0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0], gainprm: [1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0], "
                  "biasprm: [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0], actrange: None }"},
        DebugCase{"WeldType", debug(constraint::WeldConstraintType{}),
                  "LinkAnchor { link_a: \"\", link_b: None, anchor: [[0.0, 0.0, 0.0]], relative_pose: None, "
                  "torque_scale: 1.0 }"},
        DebugCase{"EqualitySet", debug(constraint::EqualityConstraintSet{}),
                  "EqualityConstraintSet { connects: [], welds: [], joints: [] }"},
        DebugCase{"LidarPattern", debug(sensor::LidarPattern{}),
                  "Grid { hscan: Some(1), vscan: 1, hrange: [0.0, 0.0], vrange: [0.0, 0.0] }"},
        DebugCase{"SpringLengthRange", debug(tendon::SpringLengthType{tendon::spring_length_type::Range{{0.0f, 1.0f}}}),
                  "Range(Range { lower: 0.0, upper: 1.0 })"},
        DebugCase{"SpringLengthFixed", debug(tendon::SpringLengthType{tendon::spring_length_type::Fixed{0.5f}}),
                  "Fixed(0.5)"},
        DebugCase{"LightType", debug(visuals::Light{}.type_),
                  "Spot(SpotLightDesc { intensity: 8000.0, outer_angle: 45.0, inner_angle: 45.0, range: 20.0, "
                  "shadow_map_near_z: 0.1 })"},
        DebugCase{"RectLight", debug(visuals::LightType{visuals::RectLightDesc{}}),
                  "Rect(RectLightDesc { intensity: 1000.0, normalize: false, width: 1.0, height: 1.0, width_axis: "
                  "[[1.0, 0.0, 0.0]], height_axis: [[0.0, 1.0, 0.0]], range: 20.0, shadow_map_near_z: 0.1 })"},
        DebugCase{"TargetBody", debug(visuals::TrackMode{visuals::track_mode::TargetBody{"arm"}}),
                  "TargetBody(\"arm\")"},
        DebugCase{"DynamicTexture", debug(visuals::TextureSource{visuals::DynamicTextureDesc{64, 64, 3, false}}),
                  "Dynamic(DynamicTextureDesc { width: 64, height: 64, channels: 3, per_instance: false })"},
        DebugCase{"MaskAlpha", debug(visuals::AlphaMode{visuals::alpha_mode::Mask{0.5f}}), "Mask(0.5)"},
        DebugCase{"MaterialColor", debug(visuals::Material{}.color), "Color([0.5, 0.5, 0.5, 1.0])"},
        DebugCase{"ContactMatch", debug(sensor::ContactMatch{sensor::contact_match::LinkPair{{"a", "b"}}}),
                  "LinkPair(\"a\", \"b\")"},
        DebugCase{"FrameRef",
                  debug(sensor::FrameSensorRef{sensor::frame_sensor_ref::Object{sensor::object_type::Link{"base"}}}),
                  "Object(Link(\"base\"))"},
        DebugCase{"LidarExclude", debug(sensor::LidarExclude::ParentBody), "ParentBody"},
        DebugCase{"CompileOptions", debug(others::CompileOptions{}), "CompileOptions { shape_fit: InertiaBox }"},
        DebugCase{"Scale", debug(tools::affine_trans::LinearTransform::scale(1.0f, 2.0f, 0.5f)),
                  "Scale([[1.0, 2.0, 0.5]])"},
        DebugCase{"Affine", debug(tools::affine_trans::AffineTransform{}),
                  "AffineTransform { linear: None, translation: None }"},
        DebugCase{"Range", debug(physics::Range{0.0f, 1.0f}), "Range { lower: 0.0, upper: 1.0 }"}),
    [](const auto& info) { return info.param.name; });

// Reads the fields directly instead of going through debug text, so a failure names the single
// option that moved. Exact float comparison works because each default should be the same float as
// the literal written here.
TEST(Defaults, SimulateOptionKeepsDocumentDefaults) {
    const physics::SimulateOption option;
    EXPECT_EQ(option.timestep, 0.01f);
    EXPECT_EQ(option.constraint_solver_iterations, 100u);
    EXPECT_EQ(option.constraint_solver_tolerance, 0.001f);
    EXPECT_EQ(option.friction_model, 2u);
    EXPECT_EQ(option.solver_type, physics::SolverType::PGS);
    EXPECT_TRUE(option.safty_damping_clamp);
    EXPECT_EQ(option.sdf_iterations, 10u);
    EXPECT_EQ(option.sdf_initpoints, 40u);
    EXPECT_EQ(option.runtime_max_convex_hulls_per_mesh, 64u);
    EXPECT_EQ(option.coacd_strategy.mcts_iteration, 5);
    EXPECT_FALSE(option.gravity);
}

// Covers the members of World that have defaults of their own and shows that an untouched World is
// already a valid one.
TEST(Defaults, WorldHoldsTheDefaultsOfItsMembers) {
    const World world;
    // Compares the camera as a whole against the four values in declaration order, so reordering
    // the fields of FreeCamera would disturb this line too.
    EXPECT_EQ(world.free_camera, (visuals::FreeCamera{false, 45.0f, 90.0f, -45.0f}));
    EXPECT_EQ(world.compile_options.shape_fit, others::ShapeFit::InertiaBox);
    // The two are joined by a logical or, so the test fails as soon as either of them is set.
    EXPECT_FALSE(world.statistic.extent || world.statistic.center);
    EXPECT_EQ(world.visual.fog_start, 5000.0f);
    EXPECT_EQ(world.visual.ssgi.r_ray_count, 64u);
    EXPECT_FALSE(world.source_path);
    // With empty lists the name and reference passes have nothing to reject, so this guards
    // against a check that demands at least one body, geometry or asset.
    EXPECT_TRUE(world.validate().has_value());
}

// Pins the defaults of single records that scenes build on. Changing one of them alters each scene
// that leaves the field out, so an edit here should be deliberate.
TEST(Defaults, GeometryContactPairAndLightDefaults) {
    const multibody::geom::Geometry geometry;
    EXPECT_EQ(geometry.shape, multibody::geom::ShapeType::Sphere);
    EXPECT_EQ(geometry.collision_mask, (multibody::geom::CollisionMask{1, 1}));
    // Three coefficients for a geometry, against five for a contact pair further down.
    EXPECT_EQ(geometry.physics_material.friction, (std::array<float, 3>{1.0f, 0.005f, 0.0001f}));
    EXPECT_EQ(geometry.physics_material.condim, 3);
    const collision::ContactPair pair;
    // Holds the same three values as the geometry default, with the first and the last repeated:
    // 1.0 twice, 0.005 once, 0.0001 twice.
    EXPECT_EQ(pair.friction, (std::array<float, 5>{1.0f, 1.0f, 0.005f, 0.0001f, 0.0001f}));
    // Compared with the shared factory function, whose exact content the ImpedanceModel case above
    // fixes.
    EXPECT_EQ(pair.contact_model, force::default_impedance_model());
    const visuals::Light light;
    // A new light points straight down the negative z axis and, by the next check, tracks nothing.
    EXPECT_EQ(light.direction, (Vec3{{0.0f, 0.0f, -1.0f}}));
    EXPECT_TRUE(std::holds_alternative<visuals::track_mode::Fixed>(light.mode));
    const visuals::Material material;
    // The emissive colour starts at zero in all four channels, although the intensity checked next
    // starts at 1000.
    EXPECT_EQ(material.emissive.rgba, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(material.emissive_intensity, 1000.0f);
    EXPECT_TRUE(material.cast_shadow);
}

}  // namespace
}  // namespace korvane_scene_descriptor
