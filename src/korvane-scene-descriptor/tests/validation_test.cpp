// World validation: the first violation in a fixed order, with its exact text.

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/full_world.hpp"
#include "korvane_scene_descriptor/world.hpp"

namespace korvane_scene_descriptor {
namespace {

using multibody::geom::Geometry;
using multibody::geom::ShapeType;
using multibody::link::Link;

// Sets only the name and the shape, so a case that needs another fault changes the returned
// geometry itself.
Geometry named_geometry(const std::string& name, ShapeType shape = ShapeType::Sphere) {
    Geometry geometry;
    geometry.name = name;
    geometry.shape = shape;
    return geometry;
}

// The link becomes the base of body 0, which is neither mocap nor free. The expected texts that
// say "body index 0" depend on this being the first body pushed.
World with_body(Link link) {
    World world;
    world.hierarchy.bodies.push_back({std::move(link), false, std::nullopt});
    return world;
}

Link named_link(const std::string& name) {
    Link link;
    link.name = name;
    return link;
}

// Passing std::nullopt gives an actuator without a name, which is different from one with an empty
// name.
actuator::Actuator named_actuator(std::optional<std::string> name) {
    actuator::Actuator a;
    a.name = std::move(name);
    return a;
}

// One world and the exact text its validation must give. The name also becomes the suffix of the
// generated test's name, so it has to be unique within its suite and hold only letters, digits and
// underscores. The world is built by a function, so it is constructed when the test runs and not
// when the suite is registered.
struct ValidationCase {
    std::string name;
    std::function<World()> build;
    std::string expected;  // empty: valid
};

// Has no state of its own; it ties the three suites Names, References and Poses to the single test
// body below.
class WorldValidation : public ::testing::TestWithParam<ValidationCase> {};

// Compares the whole message, so the wording, the quoting, the indices and the number format are
// all fixed by the cases. A world with two faults also fixes which one is reported first.
TEST_P(WorldValidation, ReportsTheFirstViolation) {
    const auto result = GetParam().build().validate();
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error();
    } else {
        // Has to be an ASSERT: it leaves the test when validation passed unexpectedly, before
        // error() is read from a result that holds none.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), GetParam().expected);
    }
}

// Puts the pair into a world that has exactly the geometries "g1" and "g2", so a pair naming these
// two has no dangling reference and other names are unknown.
World contact_pair_world(collision::ContactPair pair) {
    World world;
    world.hierarchy.geoms = {named_geometry("g1"), named_geometry("g2")};
    // Fills in the default names only when both are empty. A pair with one empty name, or with
    // unknown names such as "x" and "y", goes through unchanged.
    if (pair.geoms[0].empty() && pair.geoms[1].empty()) pair.geoms = {"g1", "g2"};
    world.contact_pairs.pairs.push_back(std::move(pair));
    return world;
}

// Starts from a pair with a name and two existing geometries and lets the case change it, so that
// usually a single field is at fault. The change runs last and may overwrite the geometry names
// too.
collision::ContactPair pair_with(const std::function<void(collision::ContactPair&)>& change) {
    collision::ContactPair pair;
    pair.name = "p";
    pair.geoms = {"g1", "g2"};
    change(pair);
    return pair;
}

INSTANTIATE_TEST_SUITE_P(
    Names, WorldValidation,
    ::testing::Values(
        ValidationCase{"FullWorld", [] { return testing::full_world(); }, ""},
        ValidationCase{"UnnamedActuators",
                       [] {
                           World w;
                           // Two missing names are not duplicates of each other.
                           w.actuators = {named_actuator(std::nullopt), named_actuator(std::nullopt)};
                           return w;
                       },
                       ""},
        ValidationCase{"DuplicateActuator",
                       [] {
                           World w;
                           // The "b" in between makes the reported indices 0 and 2, which shows
                           // that they are positions in the actuator list.
                           w.actuators = {named_actuator("a"), named_actuator("b"), named_actuator("a")};
                           return w;
                       },
                       "Duplicate actuator name found: `a`, at indices 0 and 2"},
        ValidationCase{"SensorKindsShareNames",
                       [] {
                           World w;
                           // Subtree and lidar sensors live in separate lists but share one set of
                           // names, so the message gives the kind and the index within that kind's
                           // list for both.
                           w.sensors.subtree.push_back({"s", "l", sensor::SubtreeSensorType::Com});
                           w.sensors.lidar.push_back({"s", "site", 1.0f, {}, sensor::LidarExclude::None_, {}, {}});
                           return w;
                       },
                       "Duplicate sensor name found: `s`, in subtree sensor at index 0 and lidar sensor at index 0"},
        ValidationCase{"EqualityKindsShareNames",
                       [] {
                           World w;
                           // Welds and joint constraints share names in the same way, and the weld
                           // is reported as the earlier one.
                           w.equality_constraint_set.welds.push_back({"c", true, {}, {}});
                           w.equality_constraint_set.joints.push_back({"c", true, {}, "j", {}, {}});
                           return w;
                       },
                       "Duplicate equality constraint name found: `c`, in weld constraint at index 0 and joint "
                       "constraint at index 0"},
        ValidationCase{"EqualityAndJointMayShareAName",
                       [] {
                           // The joint "c" and the constraint "c" are different sorts of element,
                           // so the equal names do not clash, even though the constraint also
                           // refers to that joint.
                           Link link = named_link("l");
                           link.joints.push_back({});
                           link.joints.back().name = "c";
                           World w = with_body(link);
                           w.equality_constraint_set.joints.push_back({"c", true, {}, "c", {}, {}});
                           return w;
                       },
                       ""},
        ValidationCase{"PluginInstances",
                       [] {
                           World w;
                           // The message identifies the plugin by its own name "conveyor" and not
                           // by the registry key "k". The indices count within this plugin's
                           // instance list.
                           w.extension.plugins["k"] = {"conveyor", {{"belt", {}}, {"x", {}}, {"belt", {}}}};
                           return w;
                       },
                       "Plugin 'conveyor' has duplicate instance name: `belt`, at indices 0 and 2"},
        ValidationCase{"WorldGeometries",
                       [] {
                           World w;
                           w.hierarchy.geoms = {named_geometry("g"), named_geometry("g")};
                           return w;
                       },
                       "Duplicate geom name found: `g`, in 'world' and 'world'"},
        ValidationCase{"WorldAndLinkGeometry",
                       [] {
                           // Geometry names are shared between the world and the links. The
                           // world's geometry is added last here yet is reported first, so the
                           // order in the text comes from the validation and not from the order of
                           // building.
                           Link arm = named_link("arm");
                           arm.geoms.push_back(named_geometry("g"));
                           World w = with_body(arm);
                           w.hierarchy.geoms.push_back(named_geometry("g"));
                           return w;
                       },
                       "Duplicate geom name found: `g`, in 'world' and 'arm'"},
        ValidationCase{"UnnamedLinks",
                       [] {
                           // Neither link has a name, so the message can only show the placeholder
                           // for both owners. The clash is still found, because the geometry names
                           // are what is compared.
                           Link root;
                           Link child;
                           root.geoms.push_back(named_geometry("wheel"));
                           child.geoms.push_back(named_geometry("wheel"));
                           root.children.push_back(child);
                           return with_body(root);
                       },
                       "Duplicate geom name found: `wheel`, in '<unnamed>' and '<unnamed>'"},
        ValidationCase{"LinksInTwoBodies",
                       [] {
                           // Link names must be unique across bodies, not just inside one tree.
                           // Both links are the base of their body, and the text gives 'root' as
                           // the place of the earlier one.
                           World w = with_body(named_link("base"));
                           w.hierarchy.bodies.push_back({named_link("base"), false, std::nullopt});
                           return w;
                       },
                       "Duplicate link name found: `base`, previous occurrence in 'root'"},
        ValidationCase{"JointOnOneLink",
                       [] {
                           Link link = named_link("l");
                           link.joints.resize(2);
                           // Both joints sit on the same link, so the message names link 'l'
                           // twice.
                           link.joints[0].name = link.joints[1].name = "j";
                           return with_body(link);
                       },
                       "Duplicate joint name found: `j`, in link 'l' and link 'l'"},
        ValidationCase{"NameClashBeforeReferences",
                       [] {
                           // Holds two faults: the actuators clash, and the pair refers to
                           // geometries "x" and "y" that this world lacks. Expecting the actuator
                           // text fixes that names are checked before references.
                           World w;
                           w.actuators = {named_actuator("a"), named_actuator("a")};
                           w.contact_pairs.pairs.push_back(pair_with([](auto& p) { p.geoms = {"x", "y"}; }));
                           return w;
                       },
                       "Duplicate actuator name found: `a`, at indices 0 and 1"}),
    [](const auto& info) { return info.param.name; });

// Apart from the two accepted edge values, condim 1 and a friction of negative zero, each world
// here breaks a rule about values or references while its names stay free of clashes, since a
// clash would be reported first.
INSTANTIATE_TEST_SUITE_P(
    References, WorldValidation,
    ::testing::Values(
        ValidationCase{"Condim1", [] { return contact_pair_world(pair_with([](auto& p) { p.condim = 1; })); }, ""},
        ValidationCase{"Condim2", [] { return contact_pair_world(pair_with([](auto& p) { p.condim = 2; })); },
                       "Contact pair 'p' has invalid condim 2."},
        ValidationCase{"Condim5", [] { return contact_pair_world(pair_with([](auto& p) { p.condim = 5; })); },
                       "Contact pair 'p' has invalid condim 5."},
        ValidationCase{"Condim7", [] { return contact_pair_world(pair_with([](auto& p) { p.condim = 7; })); },
                       "Contact pair 'p' has invalid condim 7."},
        ValidationCase{"NegativeZeroFriction",
                       [] { return contact_pair_world(pair_with([](auto& p) { p.friction[2] = -0.0f; })); }, ""},
        ValidationCase{"TinyNegativeFriction",
                       [] { return contact_pair_world(pair_with([](auto& p) { p.friction[4] = -1e-30f; })); },
                       "Contact pair 'p' has invalid friction coefficients."},
        ValidationCase{"NanMargin",
                       [] {
                           // NaN compares false with everything, so a plain "less than zero" test
                           // would let it through. The text spells it "NaN" here, while the pose
                           // messages print "nan".
                           return contact_pair_world(
                               pair_with([](auto& p) { p.margin = std::numeric_limits<float>::quiet_NaN(); }));
                       },
                       "Contact pair 'p' has invalid margin NaN."},
        ValidationCase{"NegativeGap", [] { return contact_pair_world(pair_with([](auto& p) { p.gap = -0.5f; })); },
                       "Contact pair 'p' has invalid gap -0.5."},
        ValidationCase{"BothNamesEmpty",
                       [] {
                           World w = contact_pair_world(pair_with([](auto&) {}));
                           // The names are blanked after the world is built, because
                           // contact_pair_world would replace two empty names with "g1" and "g2".
                           w.contact_pairs.pairs[0].geoms = {"", ""};
                           return w;
                       },
                       "Contact-pair geometry names must not be empty."},
        ValidationCase{"SameGeometry",
                       [] { return contact_pair_world(pair_with([](auto& p) {
                                // The geometry "g1" exists, so the repeated name is the only
                                // fault.
                                p.geoms = {"g1", "g1"};
                            })); },
                       "Contact pair 'p' references the same geometry twice: 'g1'."},
        ValidationCase{"FirstUnknownReported",
                       [] {
                           // Neither name exists in the world; the first of the two is the one
                           // reported.
                           auto pair = pair_with([](auto& p) { p.geoms = {"x", "y"}; });
                           // Without a name the pair appears as '<unnamed>' in the message.
                           pair.name.reset();
                           return contact_pair_world(pair);
                       },
                       "Contact pair '<unnamed>' references unknown geometry 'x'."},
        ValidationCase{"VariantKeyMismatch",
                       [] {
                           World w;
                           // The set is stored under "a" but calls itself "b". The key and the
                           // set's own name must agree.
                           w.mesh_variant_sets["a"] = {"b", {"m"}};
                           return w;
                       },
                       "mesh variant set registry key \"a\" does not match set name \"b\""},
        ValidationCase{"VariantOnPlane",
                       [] {
                           World w;
                           // The mesh and the set that refers to it are both registered, so the
                           // shape of the geometry is the only thing left to refuse.
                           w.assets.meshes["m"] = {};
                           w.mesh_variant_sets["v"] = {"v", {"m"}};
                           auto g = named_geometry("g", ShapeType::Plane);
                           g.mesh_variant_set = "v";
                           w.hierarchy.geoms.push_back(g);
                           return w;
                       },
                       "geom Some(\"g\") uses mesh variant set \"v\" with unsupported shape Plane"},
        ValidationCase{"VariantWithScaledMesh",
                       [] {
                           World w;
                           w.assets.meshes["m"] = {};
                           w.mesh_variant_sets["v"] = {"v", {"m"}};
                           Geometry g;
                           // The shape must be Mesh here; with the default shape of another case
                           // the message could be about the shape and not about the transform.
                           g.shape = ShapeType::Mesh;
                           g.mesh_variant_set = "v";
                           // A scale on a single axis is enough to make the transform differ from
                           // the identity. The geometry has no name, which this message prints as
                           // None and not as '<unnamed>'.
                           g.mesh_transform = tools::affine_trans::LinearTransform::scale(1, 1, 2);
                           w.hierarchy.geoms.push_back(g);
                           return w;
                       },
                       "geom None uses mesh variant set \"v\" with a non-identity mesh transform"},
        ValidationCase{"VariantDuplicateMesh",
                       [] {
                           World w;
                           w.assets.meshes["m"] = {};
                           // "m" is registered, so the entry repeated inside the set is what
                           // fails.
                           w.mesh_variant_sets["v"] = {"v", {"m", "m"}};
                           return w;
                       },
                       "mesh variant set \"v\" contains duplicate mesh \"m\""},
        ValidationCase{"SplatWithoutCloud",
                       [] {
                           World w;
                           w.hierarchy.gaussian_splats.push_back({});
                           // No asset called "cloud" is registered, and the splat's pose is left
                           // at its default so that the pose check has nothing to report.
                           w.hierarchy.gaussian_splats.back().asset = "cloud";
                           return w;
                       },
                       "Gaussian splat '<unnamed>' references unknown asset 'cloud'."},
        ValidationCase{"FreeBodyWithJoint",
                       [] {
                           World w;
                           // A default body comes first so that the faulty one has index 1, which
                           // shows that the message counts bodies.
                           w.hierarchy.bodies.push_back({});
                           Link base;
                           base.joints.push_back({});
                           // The FreeJoint makes the body free while its base link also has a
                           // joint of its own; the two exclude each other.
                           w.hierarchy.bodies.push_back({base, false, multibody::joint::FreeJoint{}});
                           return w;
                       },
                       "Body at index 1 validation failed: Free body should not have joints in the base link."},
        ValidationCase{"GeometryOnThirdLink",
                       [] {
                           Link root, first, hand = named_link("hand");
                           hand.geoms.push_back({});
                           // The first geometry stays at its defaults and passes, so the fault is
                           // reported at index 1.
                           hand.geoms.push_back({});
                           hand.geoms[1].inertial.mass = 0.0f;
                           // Assigning a zero vector still counts as authoring the position: the
                           // message lists "pos". Zero mass is refused only in combination with
                           // such a component.
                           hand.geoms[1].inertial.pos = Vec3{};
                           // Children are copied when pushed, so the chain is joined from the far
                           // end. Counting root as 0 and first as 1 gives hand the link index 2 of
                           // the message.
                           first.children.push_back(hand);
                           root.children.push_back(first);
                           return with_body(root);
                       },
                       "Geometry '<unnamed>' at index 1 on Link 'hand' at body index 0, link index 2 validation "
                       "failed: zero mass cannot be combined with authored inertial component(s): pos"}),
    [](const auto& info) { return info.param.name; });

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A chain root → elbow → hand, changed by `edit` (root, elbow, hand).
World arm(const std::function<void(Link&, Link&, Link&)>& edit) {
    Link root = named_link("root"), elbow = named_link("elbow"), hand = named_link("hand");
    // The edits must come before the links are joined: push_back copies, so a later change to
    // elbow or hand would not reach the world. The finished chain has link indices 0, 1 and 2 on
    // body 0.
    edit(root, elbow, hand);
    elbow.children.push_back(hand);
    root.children.push_back(elbow);
    return with_body(root);
}

// Authored poses that are not finite, or that compose to a world pose that is
// not (finite values whose sum overflows), are refused with the element.
INSTANTIATE_TEST_SUITE_P(
    Poses, WorldValidation,
    ::testing::Values(
        ValidationCase{"FinitePoses",
                       [] {
                           return arm([](Link& root, Link&, Link& hand) {
                               // 3e38 is just below the largest float, about 3.4e38. The site at
                               // -3e38 brings the sum back to about 0, so large poses are accepted
                               // as long as each one and each composed result stays finite.
                               root.local_translation = Vec3{{3e38f, 0.0f, 0.0f}};
                               hand.sites.push_back({});
                               hand.sites[0].position = Vec3{{-3e38f, 0.0f, 0.0f}};
                           });
                       },
                       ""},
        ValidationCase{"LinkTranslation",
                       [] { return arm([](Link&, Link& elbow, Link&) { elbow.local_translation[1] = kInf; }); },
                       "Link 'elbow' at body index 0, link index 1: pose [0, 0, 0, 1] [0, inf, 0] is not finite"},
        ValidationCase{"LinkRotation",
                       [] { return arm([](Link& root, Link&, Link&) { root.local_rotation.w = kNaN; }); },
                       "Link 'root' at body index 0, link index 0: pose [0, 0, 0, nan] [0, 0, 0] is not finite"},
        ValidationCase{"ComposedLink",
                       [] {
                           return arm([](Link& root, Link& elbow, Link&) {
                               // Each offset is finite alone, but 3e38 + 3e38 = 6e38 exceeds the
                               // float range and becomes inf. Root passes, and elbow is the first
                               // link whose world pose fails, so the text shows both its own pose
                               // and the composed one.
                               root.local_translation[2] = 3e38f;
                               elbow.local_translation[2] = 3e38f;
                           });
                       },
                       "Link 'elbow' at body index 0, link index 1: pose [0, 0, 0, 1] [0, 0, 3e+38] places it at "
                       "[0, 0, 0, 1] [0, 0, inf] in the world, which is not finite"},
        ValidationCase{"ComposedRotation",
                       [] {
                           // A finite quaternion whose rotation matrix is not.
                           return arm([](Link& root, Link& elbow, Link&) {
                               // The component itself is finite, so root passes its own check, but
                               // squaring it gives 1e40, which overflows a float. The damage shows
                               // only once elbow's offset is rotated.
                               root.local_rotation.w = 1e20f;
                               // The offset is nonzero on each axis so that the rotation has
                               // something to act on; the expected position is inf in all three.
                               elbow.local_translation = Vec3{{1.0f, 1.0f, 1.0f}};
                           });
                       },
                       "Link 'elbow' at body index 0, link index 1: pose [0, 0, 0, 1] [1, 1, 1] places it at "
                       "[0, 0, 0, 1e+20] [inf, inf, inf] in the world, which is not finite"},
        ValidationCase{"MocapBody",
                       [] {
                           World w = with_body(named_link("m"));
                           // Being mocap does not exempt a body from the pose check.
                           w.hierarchy.bodies[0].mocap = true;
                           w.hierarchy.bodies[0].link.local_translation[0] = kInf;
                           return w;
                       },
                       "Link 'm' at body index 0, link index 0: pose [0, 0, 0, 1] [inf, 0, 0] is not finite"},
        ValidationCase{"GeometryUnderFarLink",
                       [] {
                           return arm([](Link&, Link& elbow, Link& hand) {
                               // Hand inherits 2e38 from elbow and is still finite. Adding the
                               // geometry's own 2e38 gives 4e38, which overflows, so the geometry
                               // is reported and not the link it sits on.
                               elbow.local_translation[0] = 2e38f;
                               hand.geoms.push_back(named_geometry("palm"));
                               hand.geoms[0].position[0] = 2e38f;
                           });
                       },
                       "Geometry 'palm' at index 0 on Link 'hand' at body index 0, link index 2: pose [0, 0, 0, 1] "
                       "[2e+38, 0, 0] places it at [0, 0, 0, 1] [inf, 0, 0] in the world, which is not finite"},
        ValidationCase{"LinkCamera",
                       [] {
                           return arm([](Link&, Link&, Link& hand) {
                               hand.cameras.push_back({});
                               hand.cameras.push_back({});
                               // Only the second camera is broken, hence index 1. One NaN
                               // component in the orientation is enough to refuse the pose.
                               hand.cameras[1].orientation.x = kNaN;
                           });
                       },
                       "Camera '<unnamed>' at index 1 on Link 'hand' at body index 0, link index 2: pose "
                       "[nan, 0, 0, 1] [0, 0, 0] is not finite"},
        ValidationCase{"WorldLight",
                       [] {
                           World w;
                           w.hierarchy.lights.push_back({});
                           w.hierarchy.lights[0].name = "sun";
                           // A light has a direction in place of a quaternion, so its pose is
                           // printed as a position "toward" a vector, and that vector must be
                           // finite as well. Lights held by the hierarchy itself are reported with
                           // the prefix "World".
                           w.hierarchy.lights[0].direction[2] = -kInf;
                           return w;
                       },
                       "World Light 'sun' at index 0: pose [0, 0, 0] toward [0, 0, -inf] is not finite"},
        ValidationCase{"WorldSplat",
                       [] {
                           World w;
                           w.hierarchy.gaussian_splats.push_back({});
                           // "cloud" is not registered here either, which SplatWithoutCloud shows
                           // to be an error of its own. Expecting the pose text fixes that the
                           // pose is checked before the asset reference.
                           w.hierarchy.gaussian_splats[0].asset = "cloud";
                           w.hierarchy.gaussian_splats[0].position[0] = kNaN;
                           return w;
                       },
                       "World Gaussian splat '<unnamed>' at index 0: pose [0, 0, 0, 1] [nan, 0, 0] is not finite"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvane_scene_descriptor
