/*
 * Checks how a loaded mesh set resolves source names, transforms and materials, and how link poses
 * come out of a compiled scene. The mesh tests share one small hand-built set and change its
 * material tables to reach the success and error paths of the lookups. The pose test compiles a
 * small world, reads its initial poses from the model alone, then compares transforms computed
 * straight from coordinates with those that forward kinematics writes into instance data and the
 * viewer reads back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../scenes.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/link_transforms.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velorin_hl::testing {
namespace {

using kvr::tools::affine_trans::AffineTransform;
using kvr::tools::affine_trans::LinearTransform;
using model::mesh::MeshModelSet;

// Builds a set with one source "m" that covers mesh indices 0 and 1. Both meshes are
// default-constructed, which is enough because the tests look at names, indices and transforms,
// not at vertices.
MeshModelSet one_source(std::optional<kvr::Vec3> translation) {
    MeshModelSet set;
    set.meshes.resize(2);
    // Runs parallel to meshes, with one optional material name per mesh index. A table shorter
    // than the mesh list makes the lookup fail for the first index without an entry.
    set.mesh_materials.resize(2);
    set.sources["m"] = {{0, 1}, translation, std::nullopt};
    set.materials["steel"] = {};
    return set;
}

TEST(MeshSourcesTest, ComposedTransformsAndLookups) {
    struct Case {
        const char* what;
        std::optional<kvr::Vec3> source_translation;
        std::optional<LinearTransform> geometry;
        AffineTransform expected;
    };
    // The geometry's linear map acts after the source's translation, so S(x + t) = Sx + St: an
    // offset of (1, 0, 0) under scale (3, 1, 1) becomes (3, 0, 0). An identity matrix collapses to
    // no linear part, so it compares equal to having none.
    const Case cases[] = {
        {"scale only", std::nullopt, LinearTransform::scale(2, 2, 2), {LinearTransform::scale(2, 2, 2), std::nullopt}},
        {"identity matrix",
         kvr::Vec3{{1, 0, 0}},
         LinearTransform::linear(kvr::Mat3::identity()),
         {std::nullopt, kvr::Vec3{{1, 0, 0}}}},
        {"scaled offset",
         kvr::Vec3{{1, 0, 0}},
         LinearTransform::scale(3, 1, 1),
         {LinearTransform::scale(3, 1, 1), kvr::Vec3{{3, 0, 0}}}},
        {"no geometry transform", kvr::Vec3{{0, 1, 0}}, std::nullopt, {std::nullopt, kvr::Vec3{{0, 1, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeshModelSet set = one_source(c.source_translation);
        EXPECT_EQ(set.mesh_source("m")->compose_transform(c.geometry), c.expected);
    }

    const MeshModelSet set = one_source(kvr::Vec3{{0, 0, 2}});
    auto missing = set.mesh_source("x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "mesh asset \"x\" not loaded");
    EXPECT_EQ(set.mesh_source_pose("m")->translation, (korvane_math::Vec3{{0, 0, 2}}));
    // The pose lookup puts its own text in front of the error from mesh_source, so both messages
    // appear in one string.
    EXPECT_EQ(set.mesh_source_pose("x").error(), "mesh not found in kvr assets: x: mesh asset \"x\" not loaded");

    const auto source = *set.mesh_source("m");
    auto with_material = source.iter_material_meshes("steel");
    ASSERT_TRUE(with_material.has_value());
    ASSERT_EQ(with_material->size(), 2u);
    // The returned pointer aims into set.materials itself, hence the comparison by address. The
    // set has to outlive the items that were read from it.
    EXPECT_EQ((*with_material)[1].material, &set.materials.at("steel"));
    EXPECT_EQ((*with_material)[1].material_name, "steel");
    EXPECT_EQ((*source.iter_material_meshes(std::nullopt))[0].material, nullptr);
    EXPECT_EQ(source.iter_material_meshes("wood").error(), "material \"wood\" is referenced but not defined");
}

// Without a geometry material each sub-mesh takes the one its file binds to it.
TEST(MeshSourcesTest, SubMeshesWithoutAGeometryMaterialKeepTheirFilesMaterials) {
    MeshModelSet set = one_source(std::nullopt);
    set.materials["red"] = {};
    set.mesh_materials = {std::string("red"), std::nullopt};
    const auto source = *set.mesh_source("m");
    auto items = source.iter_material_meshes(std::nullopt);
    ASSERT_TRUE(items.has_value()) << items.error();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(((*items)[0].index), 0u);
    EXPECT_EQ((*items)[0].material_name, "red");
    EXPECT_EQ((*items)[0].material, &set.materials.at("red"));
    EXPECT_EQ(((*items)[1].index), 1u);
    EXPECT_FALSE((*items)[1].material_name);
    EXPECT_EQ((*source.iter_material_meshes("steel"))[0].material_name, "steel") << "the geometry's material wins";

    // One undefined name fails the whole call, although mesh 1 has no material and would resolve
    // by itself.
    set.mesh_materials = {std::string("blue"), std::nullopt};
    EXPECT_EQ(set.mesh_source("m")->iter_material_meshes(std::nullopt).error(),
              "material \"blue\" is referenced but not defined");
    // One entry for two meshes: index 0 resolves to "red", then index 1 has no entry, which is a
    // different error from an entry that holds no name.
    set.mesh_materials = {std::string("red")};
    EXPECT_EQ(set.mesh_source("m")->iter_material_meshes(std::nullopt).error(), "material binding missing for mesh 1");
}

// "root" at (0, 0, 1) turned a quarter about z, its child "arm" at (1, 0, 0)
// on a hinge, and a mocap body "target" at (0, 0, 3).
kvr::World posed_world() {
    // Sine and cosine of 45 degrees, so the quaternion (0, 0, h, h), stored with w last, is a turn
    // of 90 degrees about z.
    const float h = std::sqrt(0.5f);
    Link arm = link("arm", {{1, 0, 0}});
    arm.joints.push_back(joint(JointType::Revolute, {{0, 0, 1}}));
    arm.geoms.push_back(sphere(0.1f));
    Link root = link("root", {{0, 0, 1}});
    root.local_rotation = kvr::Quat{{0, 0, h, h}};
    root.children.push_back(arm);
    Link target = link("target", {{0, 0, 3}});
    auto mocap = body(target);
    mocap.mocap = true;
    kvr::World world;
    world.hierarchy.bodies = {body(root), mocap};
    return world;
}

TEST(LinkPosesTest, InitialPosesAndTransformsFromCoordinates) {
    auto model = compile::compile_world(posed_world());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    const auto& apparent = model->get<model::apparent::ApparentModel>();
    const auto poses = model::apparent::compute_link_poses(apparent);
    const uint64_t arm = apparent.link_by_name.at("arm");
    const uint64_t target = apparent.link_by_name.at("target");
    // The root's quarter turn takes the arm's offset (1, 0, 0) to (0, 1, 0), and adding the root's
    // position (0, 0, 1) gives (0, 1, 1).
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(poses[arm].translation[i], (std::array<float, 3>{0, 1, 1})[i], 1e-6f);

    // Coordinates without world data agree with forward kinematics of a world.
    auto data = data::make_data(*model);
    auto& pos = data.get_mut<velorin_core::data::DofKinematics>().pos;
    // The arm's hinge is the scene's one joint, so its angle is the first coordinate.
    pos[0] = 0.7f;
    // Has to run after the angle is written and before the viewer reads, because
    // get_transform_from_low takes its result from the instance data filled here.
    velorin_core::algorithm::forward_kinematics::forward_kinematics(
        model->get<velorin_core::model::LowPhyScene>(), data.get_mut<velorin_core::data::kinematics::LinkKinematics>(),
        data.get_mut<velorin_core::data::kinematics::GlobalTransforms>(),
        data.get<velorin_core::data::DofKinematics>());
    velor_utils::mem::ObjectPools pools;
    const auto transforms = model::apparent::compute_link_transforms(*model, pos, pools);
    // There is an entry for each link of the authored tree, so the result is indexed by link
    // index, including the jointless root and the mocap body.
    ASSERT_EQ(transforms->size(), apparent.links.size());
    const auto viewer = *model::view::SceneTreeViewer::create(*model);
    for (uint64_t link : {arm, target}) {
        const auto expected = viewer.link(link).get_transform_from_low(data);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR((*transforms)[link].position[i], expected.position[i], 1e-6f);
        for (size_t i = 0; i < 9; ++i)
            EXPECT_NEAR((*transforms)[link].rotation.data[i], expected.rotation.data[i], 1e-6f);
    }
    EXPECT_EQ((*transforms)[target].position, (korvane_math::Vec3{{0, 0, 3}}));  // read from the mocap slot
}

}  // namespace
}  // namespace velorin_hl::testing
