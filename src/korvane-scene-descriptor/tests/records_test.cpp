// Behaviour of the records themselves: checks, walks, transforms, mixing.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane_scene_descriptor/world.hpp"

namespace korvane_scene_descriptor {
namespace {

using multibody::link::Link;

// Tests the scene records one at a time, without a full world around them. Many records have a
// validate method that returns the first problem found, so several cases break more than one rule
// at once to pin down the order of the checks and the exact message. The rest cover computed
// results: mesh and hierarchy transforms, blending of force models, link walks and coordinate
// counts, and path and name changes in asset sets. Expected numbers are small enough to work out
// by hand.
TEST(MeshData, ValidateChecksAttributeLengthsThenTriangleIndices) {
    mesh::MeshData box;
    box.name = "box";
    box.vertices.resize(3);
    box.texcoord = std::vector<Vector<float, 2>>(2);
    // Texcoord and normal are both the wrong length for three vertices. The texcoord is reported
    // first, and the normal only once the texcoord is gone.
    box.normal = std::vector<Vec3>(1);
    EXPECT_EQ(box.validate().error(), "Mesh 'box' has inconsistent texcoord length: 2, expected 3");
    box.texcoord.reset();
    EXPECT_EQ(box.validate().error(), "Mesh 'box' has inconsistent normal length: 1, expected 3");
    box.normal.reset();
    // Three vertices allow indices 0 to 2. Triangle 0 fits, while triangle 1 uses index 3, one
    // past the end.
    box.triangles = std::vector<Vector<std::uint32_t, 3>>{{{0, 1, 2}}, {{0, 2, 3}}};
    EXPECT_EQ(box.validate().error(), "Mesh 'box' triangle 1 references vertex 3, but the mesh has 3 vertices");
    box.triangles->pop_back();
    EXPECT_TRUE(box.validate().has_value());
    // A mesh with no data at all counts as valid.
    EXPECT_TRUE(mesh::MeshData{}.validate().has_value());
}

TEST(MeshData, TransformScalesNormalsAndMirrorsWinding) {
    using tools::affine_trans::LinearTransform;
    mesh::MeshData data;
    data.vertices = {Vec3{{1, 1, 0}}, Vec3{}, Vec3{}};
    const float r = 1.0f / std::sqrt(2.0f);
    data.normal = std::vector<Vec3>{Vec3{{r, r, 0}}, Vec3{}, Vec3{{0, 0, 2}}};
    data.tangents = std::vector<Vector<float, 4>>{{{1, 0, 0, 1}}, {{0, 1, 0, 1}}, {{0, 0, 1, -1}}};
    data.triangles = std::vector<Vector<std::uint32_t, 3>>{{{0, 1, 2}}};
    const auto scaled = data.try_transform({LinearTransform::scale(2, 1, 1), std::nullopt});
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->vertices[0], (Vec3{{2, 1, 0}}));
    // Normals go through the inverse transpose, not the matrix itself: (r, r, 0) under scale (2,
    // 1, 1) becomes (r/2, r, 0), which normalises to (1, 2, 0)/√5. Using the matrix directly would
    // give (2, 1, 0)/√5, no longer perpendicular to the stretched surface.
    EXPECT_NEAR((*scaled->normal)[0][0], 1.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR((*scaled->normal)[0][1], 2.0f / std::sqrt(5.0f), 1e-6f);
    // A zero normal has no direction to normalise. It stays zero, where dividing by its length
    // would produce NaN.
    EXPECT_EQ((*scaled->normal)[1], Vec3{});
    const auto mirrored = data.try_transform({LinearTransform::scale(-1, 1, 1), std::nullopt});
    ASSERT_TRUE(mirrored.has_value());
    // A negative determinant turns triangles inside out, so the last two indices are swapped to
    // restore the facing: 0, 1, 2 becomes 0, 2, 1. The handedness in the tangent's fourth
    // component flips for the same reason, from 1 to -1.
    EXPECT_EQ((*mirrored->triangles)[0], (Vector<std::uint32_t, 3>{{0, 2, 1}}));
    EXPECT_EQ((*mirrored->tangents)[0][3], -1.0f);
    EXPECT_EQ(data.try_transform({LinearTransform::scale(1, 0, 1), std::nullopt}).error(),
              "linear transform is singular");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // This scale is as singular as the one above, but the translation is checked first and so
    // names the error.
    EXPECT_EQ(data.try_transform({LinearTransform::scale(1, 0, 1), Vec3{{0, nan, 0}}}).error(),
              "affine translation contains non-finite values");
    // A translation alone leaves normals as they are; the identity scale
    // with the same translation normalises them.
    const auto moved = data.try_transform({std::nullopt, Vec3{{0, 0, 1}}});
    EXPECT_EQ((*moved->normal)[2], (Vec3{{0, 0, 2}}));
    const auto normalised = data.try_transform({LinearTransform::scale(1, 1, 1), Vec3{{0, 0, 1}}});
    EXPECT_EQ((*normalised->normal)[2], (Vec3{{0, 0, 1}}));
    // With neither part present, the result equals the input, including normals that are not unit
    // length.
    EXPECT_EQ(*data.try_transform({}), data);
}

// One row of the table below. An empty expected string means the splat must pass; otherwise it is
// the exact error text.
struct SplatCase {
    std::string name;
    gaussian_splat::GaussianSplat splat;
    std::string expected;
};

class SplatValidation : public ::testing::TestWithParam<SplatCase> {};

TEST_P(SplatValidation, FirstFailureInOrder) {
    const auto result = GetParam().splat.validate();
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(result.has_value());
    } else {
        EXPECT_EQ(result.error(), GetParam().expected);
    }
}

// Takes just the fields that validation looks at, with a usable asset name by default so that a
// row can fail on something else.
gaussian_splat::GaussianSplat splat(float opacity, float splat_scale, Vec3 scale, std::uint8_t group,
                                    std::string asset = "cloud") {
    gaussian_splat::GaussianSplat s;
    s.asset = std::move(asset);
    s.opacity = opacity;
    s.splat_scale = splat_scale;
    s.scale = scale;
    s.group = group;
    return s;
}

const Vec3 kOnes{{1, 1, 1}};
// Each row sits on or just past a limit. AssetFirst also has an opacity of 2, which proves the
// asset name is checked earlier. Negative zero compares equal to zero, so it is not positive,
// while the smallest subnormal is greater than zero and passes. Groups run from 0 to 7. GoogleTest
// builds the test names from the first field, so it has to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Splats, SplatValidation,
    ::testing::Values(
        SplatCase{"Valid", splat(1, 1, kOnes, 7), ""},
        SplatCase{"AssetFirst", splat(2, 1, kOnes, 0, ""), "Gaussian splat asset name must not be empty."},
        SplatCase{"Opacity", splat(1.0001f, 1, kOnes, 0), "Gaussian splat opacity must be finite and in [0, 1]."},
        SplatCase{"ZeroOpacity", splat(0, 1, kOnes, 0), ""},
        SplatCase{"NegativeZeroSplatScale", splat(1, -0.0f, kOnes, 0),
                  "Gaussian splat scale multiplier must be finite and positive."},
        SplatCase{"Subnormal", splat(1, std::numeric_limits<float>::denorm_min(), kOnes, 0), ""},
        SplatCase{"Scale", splat(1, 1, Vec3{{1, 1, -1}}, 0),
                  "Gaussian splat scale must contain finite positive values."},
        SplatCase{"Group", splat(1, 1, kOnes, 8), "Gaussian splat group must be smaller than 8."}),
    [](const auto& info) { return info.param.name; });

TEST(GaussianCloudSource, ExtensionIsPlyOrGcloudInAnyCase) {
    for (const char* good : {"a.ply", "dir/b.PLY", "c.GCloud"}) {
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        EXPECT_TRUE((gaussian_splat::GaussianCloudSource{good, {}}.validate().has_value())) << good;
    }
    // Only the last extension counts, so "a.ply.bak" fails. A name that is nothing but ".ply" is a
    // file without an extension, with or without a folder in front.
    for (const char* bad : {"a.ply.bak", "a.", ".ply", "dir/.ply", "noext"}) {
        EXPECT_EQ((gaussian_splat::GaussianCloudSource{bad, {}}.validate().error()),
                  std::string("Gaussian cloud path '") + bad + "' must use .ply or .gcloud extension.");
    }
    EXPECT_EQ(gaussian_splat::GaussianCloudSource{}.validate().error(), "Gaussian cloud path must not be empty.");
}

TEST(Force, CombineInterpolatesSameVariantsAndKeepsTheLowerOtherwise) {
    using namespace force;
    using namespace force::constraint_force_model;
    // Same kinds are blended field by field. At 0.5, bounciness is halfway from 0 to 1, and erp
    // halfway from 0.2 to 0.4, giving 0.3.
    const ConstraintForceModel mixed = combine(Hard{0, 0.2f}, Hard{1, 0.4f}, 0.5f);
    EXPECT_FLOAT_EQ(std::get<Hard>(mixed).bounciness, 0.5f);
    EXPECT_FLOAT_EQ(std::get<Hard>(mixed).erp, 0.3f);
    const ConstraintForceModel force_spring = ForceSpring{{1, 2}};
    // Springs of different kinds have no common fields to blend, so one model is returned whole
    // and the 0.3 has no effect on it.
    EXPECT_EQ(combine(AccelerationSpring{{5, 6}}, force_spring, 0.3f), force_spring);
    EXPECT_EQ(combine(default_impedance_model(), Hard{1, 1}, 0.3f), (ConstraintForceModel{Hard{1, 1}}));
    EXPECT_EQ(combine(default_impedance_model(), default_impedance_model(), 0.0f), default_impedance_model());
}

TEST(Force, ImpedanceFromChecksRangesInOrder) {
    // The values are, in order, d0, dmax, width, middle and power.
    EXPECT_TRUE(force::impedance_from({0.9f, 0.95f, 0.001f, 0.5f, 2}).has_value());
    // The limits 0 for d0, 1 for dmax and 1 for power are themselves allowed, whereas width and
    // middle must lie strictly inside theirs.
    EXPECT_TRUE(force::impedance_from({0.0f, 1.0f, 0.001f, 0.5f, 1}).has_value());
    // d0 may be larger than dmax; the two are not compared with each other.
    EXPECT_TRUE(force::impedance_from({0.9f, 0.5f, 0.001f, 0.5f, 2}).has_value());
    EXPECT_EQ(force::impedance_from({0.9f, 0.95f, 0, 0.5f, 2}).error(), "assertion failed: slf.width > 0.0");
    EXPECT_EQ(force::impedance_from({0.9f, 0.95f, 0.1f, 1, 2}).error(),
              "assertion failed: slf.middle > 0.0 && slf.middle < 1.0");
    // All five values are out of range here, and power is the one named, so it is checked before
    // the others.
    EXPECT_EQ(force::impedance_from({-1, 2, 0, 1, 0.5f}).error(), "assertion failed: slf.power >= 1.0");
    EXPECT_EQ(force::impedance_from({-1, 0.5f, 0.1f, 0.5f, 2}).error(), "assertion failed: slf.d0 >= 0.0");
    EXPECT_EQ(force::impedance_from({0, 1.5f, 0.1f, 0.5f, 2}).error(), "assertion failed: slf.dmax <= 1.0");
}

TEST(Body, FreeAndMocapRules) {
    using multibody::body::Body;
    Link with_joint;
    with_joint.joints.push_back({});
    EXPECT_TRUE(Body{}.validate().has_value());
    // Joints in the base link are fine as long as the body is neither free nor mocap.
    EXPECT_TRUE((Body{with_joint, false, std::nullopt}.validate().has_value()));
    const multibody::joint::FreeJoint free{};
    // This body breaks the free rule and the mocap rule together, and the free rule answers first.
    EXPECT_EQ((Body{with_joint, true, free}.validate().error()), "Free body should not have joints in the base link.");
    EXPECT_EQ((Body{Link{}, true, free}.validate().error()),
              "Mocap body should not be free or have joints in the base link.");
    EXPECT_EQ((Body{with_joint, true, std::nullopt}.validate().error()),
              "Mocap body should not be free or have joints in the base link.");
}

TEST(Link, PreOrderWalkAndCoordinateCounts) {
    auto named = [](const char* name) {
        Link link;
        link.name = name;
        return link;
    };
    Link root = named("R"), a = named("A"), b = named("B");
    // Children are copied on assignment, so a and b need their own children before they are placed
    // under the root.
    a.children = {named("A1"), named("A2")};
    b.children = {named("B1")};
    root.children = {a, b};
    std::string order;
    multibody::link::walk_links(root, [&](const Link& link) {
        order += *link.name + " ";
        return true;
    });
    // Each link comes before its children, and a whole branch is finished before the next sibling
    // starts.
    EXPECT_EQ(order, "R A A1 A2 B B1 ");

    Link joints;
    joints.joints.resize(2);
    joints.joints[1].type_ = multibody::joint::JointType::Ball;
    Link child;
    child.joints.resize(1);
    child.joints[0].type_ = multibody::joint::JointType::Slide;
    joints.children.push_back(child);
    // Counts include child links. The default joint and the slide take one value each, and the
    // ball takes four for its quaternion: 1 + 4 + 1 = 6.
    EXPECT_EQ(joints.num_dof_pos(), 6u);
    // A ball joint has three angular velocities, not four, so velocities come to 1 + 3 + 1 = 5.
    // Code that indexes both arrays cannot share one offset.
    EXPECT_EQ(joints.num_dof_vel(), 5u);
}

TEST(Hierarchy, ApplyTransformMovesRootsAndWorldItems) {
    multibody::hierarchy::Hierarchy hierarchy;
    Link root;
    Link child;
    child.local_translation = Vec3{{1, 0, 0}};
    root.children.push_back(child);
    hierarchy.bodies.push_back({root, false, std::nullopt});
    multibody::geom::Geometry geometry;
    geometry.position = Vec3{{1, 0, 0}};
    hierarchy.geoms.push_back(geometry);
    visuals::Light light;
    light.direction = Vec3{{1, 0, 0}};
    hierarchy.lights.push_back(light);
    const float h = std::sin(0.25f * 3.14159265f);
    // Components are stored x, y, z, w. With h = sin 45°, which equals cos 45°, this is a quarter
    // turn about z.
    const Quat q{{0, 0, h, h}};
    hierarchy.apply_transform({q, Vec3{{10, 20, 30}}});
    EXPECT_NEAR(hierarchy.geoms[0].position[0], 10.0f, 1e-5f);
    // The point is rotated before it is moved: (1, 0, 0) turns into (0, 1, 0), and adding (10, 20,
    // 30) gives (10, 21, 30).
    EXPECT_NEAR(hierarchy.geoms[0].position[1], 21.0f, 1e-5f);
    // A direction is only rotated. Adding the translation would turn it into something that
    // depends on where the light stands.
    EXPECT_NEAR(hierarchy.lights[0].direction[1], 1.0f, 1e-6f);
    EXPECT_NEAR(hierarchy.lights[0].direction[0], 0.0f, 1e-6f);
    EXPECT_NEAR(hierarchy.lights[0].position[0], 10.0f, 1e-6f);
    EXPECT_EQ(hierarchy.bodies[0].link.local_rotation, q);
    // A child's pose is relative to its parent, so it follows the root without being changed.
    // Transforming it as well would apply the motion twice.
    EXPECT_EQ(hierarchy.bodies[0].link.children[0].local_translation, (Vec3{{1, 0, 0}}));
}

TEST(Geometry, DisplayOfCollisionMask) {
    // Each mask is printed as 32 binary digits with leading zeros, so the value 1 becomes 31 zeros
    // and a one.
    EXPECT_EQ(multibody::geom::display({1, 1}),
              "group: " + std::string(31, '0') + "1, \n collide_with: " + std::string(31, '0') + "1");
}

TEST(AssetSpecs, ValidatesTransformsTranslationFirst) {
    using tools::affine_trans::LinearTransform;
    assets::AssetSpecs assets;
    assets.meshes["m"].transform.linear = LinearTransform::scale(1, 0, 1);
    EXPECT_EQ(assets.validate().error(), "mesh asset transform is invalid: linear transform is singular");
    // The singular scale from above is still in place, so this also shows the translation being
    // checked first.
    assets.meshes["m"].transform.translation = Vec3{{std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    EXPECT_EQ(assets.validate().error(),
              "mesh asset transform is invalid: affine translation contains non-finite values");
    assets.meshes["m"] = {};
    // A very small scale can still be inverted and is accepted; only a true collapse such as the
    // zero above is refused.
    assets.meshes["m"].transform.linear = LinearTransform::scale(1, 0.000001f, 1);
    // No texture has this name, and the set still validates, so this check does not resolve the
    // skybox reference.
    assets.skybox = "nothing";
    EXPECT_TRUE(assets.validate().has_value());
}

TEST(AssetSpecs, AddMeshRefusesATakenName) {
    assets::AssetSpecs assets;
    mesh::MeshAsset first;
    first.collision_cooking = mesh::MeshCollisionCookPolicy::Sdf;
    ASSERT_TRUE(assets.add_mesh("m", first).has_value());
    EXPECT_EQ(assets.add_mesh("m", {}).error(), "Mesh with name 'm' already exists in Assets.");
    // A refused add leaves the earlier mesh in place, cooking policy included.
    EXPECT_EQ(assets.meshes.at("m"), first);
}

TEST(AssetSpecs, BaseDirectoryAndPathsToLoad) {
    assets::AssetSpecs assets;
    assets.meshes["a"].source = mesh::mesh_source::Path{"meshes/../box.obj", {}};
    assets.meshes["b"].source = mesh::mesh_source::Path{"/abs/box.obj", {}};
    assets.meshes["c"].source = mesh::mesh_source::Buffer{};
    visuals::Texture texture;
    texture.source = visuals::texture_source::File{"t.png"};
    assets.textures["t"] = texture;
    assets.hfields["h"].source_type = assets::hfield_source_type::Path{"h.png", {}};
    assets.gaussian_clouds["unset"] = {};
    assets.add_base_dir("/data/scene");
    // Relative paths are joined to the folder and normalised, so "meshes/.." drops out, while the
    // absolute one is kept as it was. The buffer mesh has no file to list. The texture file is
    // rebased too but does not appear in this list.
    EXPECT_EQ(assets.get_to_load_paths(),
              (std::vector<std::string>{"/data/scene/box.obj", "/abs/box.obj", "/data/scene/h.png"}));
    EXPECT_EQ(std::get<visuals::texture_source::File>(assets.textures.at("t").source).value, "/data/scene/t.png");
    // An empty path stays empty, for its check to name it.
    EXPECT_EQ(assets.gaussian_clouds.at("unset").source.path, "");
    EXPECT_EQ(assets.validate().error(), "Gaussian cloud path must not be empty.");
}

TEST(AssetSpecs, RenamingKeysNamesAndReferences) {
    assets::AssetSpecs assets;
    assets.meshes["box"].source = mesh::mesh_source::Path{"box.obj", {}};
    visuals::Material red;
    red.name = "red";
    red.layers.push_back({"wood", visuals::MaterialRole::Rgb});
    assets.materials["red"] = red;
    visuals::Texture wood;
    wood.name = "wood";
    assets.textures["wood"] = wood;
    assets.skybox = "sky";
    assets.gaussian_clouds["splat"] = {};
    assets::modify_name_with_kind(assets, NameKind::Prefix, "r1/", false);
    // Only the key takes the prefix. The path names a file on disk, which a rename must not
    // redirect.
    EXPECT_EQ(std::get<mesh::mesh_source::Path>(assets.meshes.at("r1/box").source).path, "box.obj");
    EXPECT_EQ(assets.materials.at("r1/red").name, "r1/red");
    // The layer's texture reference has to match the renamed texture key, or the material would
    // lose its texture.
    EXPECT_EQ(assets.materials.at("r1/red").layers[0].texture_name, "r1/wood");
    EXPECT_EQ(assets.textures.at("r1/wood").name, "r1/wood");
    EXPECT_EQ(assets.skybox, "r1/sky");
    EXPECT_TRUE(assets.gaussian_clouds.contains("r1/splat"));
}

TEST(Range, MakeRangeRefusesInvertedAndNaNBounds) {
    // Equal bounds form a valid range holding a single value.
    EXPECT_TRUE(physics::make_range(1, 1).has_value());
    EXPECT_EQ(physics::make_range(2, 1).error(), "Range lower bound must be less than or equal to upper bound");
    // Any comparison with NaN is false, so "lower <= upper" cannot hold and the range is refused.
    EXPECT_FALSE(physics::make_range(std::numeric_limits<float>::quiet_NaN(), 1).has_value());
}

TEST(Material, NormalMapNeedsANormalLayer) {
    visuals::Material material;
    material.layers.push_back({std::nullopt, visuals::MaterialRole::Orm});
    // An Orm layer does not call for normal mapping, but the DetailNormal layer added next does.
    EXPECT_FALSE(material.use_normal_map());
    material.layers.push_back({std::nullopt, visuals::MaterialRole::DetailNormal});
    EXPECT_TRUE(material.use_normal_map());
    material.layers.push_back({std::nullopt, visuals::MaterialRole::Metallic});
    material.layers.push_back({std::nullopt, visuals::MaterialRole::Metallic});
    // Two layers may share a role, and layers without a texture name are accepted.
    EXPECT_TRUE(material.validate().has_value());
}

}  // namespace
}  // namespace korvane_scene_descriptor
