// The visual half of a spawn without drawing: the per-frame pose sync and
// the system camera with its head light.
#include "dazoduda/visual/scene_visuals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common_compiler/error.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/visual/asset_labels.hpp"
#include "dazoduda/visual/geom_visuals.hpp"
#include "mjcf2kvr/compile.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/driver/pan_orbit_controller.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "render_toolkit/ssao/ssao_settings.hpp"
#include "render_toolkit/visual/ssao_switch.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "slab_variant.hpp"
#include "support.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_pbr/render_layers.hpp"
#include "velorin/compile/compile_kvr.hpp"
#include "velorin/compile/components.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_hl/compile/worldbound.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_sites/model/site.hpp"
#include "dazoduda/visual/gizmo_tags.hpp"

namespace {

// A red box falling from 1 m onto a grey floor.
constexpr std::string_view kRedBox = R"(<mujoco><option timestep="0.002"/><worldbody>
    <geom type="plane" size="1 1 0.1" rgba="0.5 0.5 0.5 1"/>
    <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" rgba="1 0 0 1"/></body>
    </worldbody></mujoco>)";

using dazoduda_test::VisualApp;

// Geometries of one mesh file draw one mesh asset, primitives the three unit
// meshes sized by their part's scale, and a geometry of a variant set holds
// one part list per variant, which its shape switches draw without building
// another mesh.
TEST(RenderMeshes, OneMeshFileIsOneMeshAssetAndEachVariantOfASetHasItsParts) {
    namespace kd = korvane_scene_descriptor;
    namespace selection = velorin_hl::model::geometry::selection;
    // The scene is parsed with primitives and then edited in memory: geometries 0 and 1 become
    // meshes, 2 stays a sphere, and 3 stays a box that also carries a variant set. No mesh file
    // has to exist on disk.
    auto scene = mjcf2kvr::load_mjcf_str(R"(<mujoco><worldbody>
        <geom type="box" pos="0 0 1" size="0.2 0.2 0.2"/><geom type="box" pos="1 0 1" size="0.2 0.2 0.2"/>
        <geom type="sphere" pos="2 0 1" size="0.3"/><geom type="box" pos="3 0 1" size="0.1 0.2 0.3"/>
        </worldbody></mujoco>)");
    ASSERT_TRUE(scene);
    // Supplies the slab mesh that the set "two" refers to by name below.
    velor_render::test_support::add_slab_variant_set(*scene);
    scene->assets.meshes.emplace("box", velor_render::test_support::box_mesh_asset("box", 0.2f, 0.2f, 0.2f));
    // The order of the names decides the variant index: 0 is the slab, 1 the box. The checks on
    // the part lists rely on it.
    scene->mesh_variant_sets.emplace("two", kd::GeometryMeshVariantSet{"two", {"slab", "box"}});
    auto& geoms = scene->hierarchy.geoms;
    ASSERT_EQ(geoms.size(), 4u);
    for (size_t g : {0, 1}) {
        geoms[g].shape = kd::multibody::geom::ShapeType::Mesh;
        // Both geometries name the same asset, which is what should make them share one mesh.
        geoms[g].mesh = "box";
    }
    // Only the set is attached; the shape remains a box, so the geometry is first drawn with the
    // unit cube and not with a variant.
    geoms[3].mesh_variant_set = "two";
    auto model = velorin::compile::compile_kvr(std::move(*scene), "");
    ASSERT_TRUE(model);
    VisualApp app;
    velor_app::World& world = app.world();
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, std::move(*model), {}));
    using render_toolkit::app::MeshAsset;
    const auto& meshes = *world.resource<velor_app::asset::Assets<MeshAsset>>();
    // The box file is counted once although two geometries and one variant use it. All three unit
    // meshes count, even though this scene draws only a sphere and a box with them.
    EXPECT_EQ(meshes.size(), 5u) << "three unit meshes, the box file, the slab file";

    const auto scene_entity = world.resource<dazoduda::render::RenderWorld>()->scenes.at(0);
    const auto& parts = world.get<dazoduda::visual::SceneVisualParts>(scene_entity)->parts;
    std::map<uint64_t, velor_app::Entity> part_of;
    // Indexed by geometry. A geometry with several parts would keep only its last one here, which
    // is enough because each of these is drawn by a single mesh.
    for (const auto& [g, part] : parts) part_of[g] = part;
    ASSERT_EQ(part_of.size(), 4u);
    // Compares handles, so equality means the very same asset and not merely equal vertices.
    const auto mesh_of = [&](uint64_t g) { return world.get<render_toolkit::app::Mesh3d>(part_of.at(g))->handle; };
    const auto& spawned = *world.resource<render_toolkit::scene::SceneMeshAssets>();
    EXPECT_EQ(mesh_of(0), mesh_of(1));
    EXPECT_EQ(mesh_of(2), spawned.unit_meshes.sphere);
    EXPECT_EQ(mesh_of(3), spawned.unit_meshes.cube);
    const auto scale = world.get<render_toolkit::Transform>(part_of.at(3))->scale;
    // The box's sizes 0.1, 0.2 and 0.3 go into the scale unchanged, so boxes of different sizes
    // can share one unit cube.
    EXPECT_EQ((std::array{scale[0], scale[1], scale[2]}), (std::array{0.1f, 0.2f, 0.3f}));
    // The sphere's radius of 0.3 is its scale in the same way.
    EXPECT_EQ(world.get<render_toolkit::Transform>(part_of.at(2))->scale[2], 0.3f);

    // The list has one entry per geometry, and the entry is empty where the geometry has no
    // variant set.
    ASSERT_EQ(spawned.variants.size(), 4u);
    EXPECT_TRUE(spawned.variants[0].empty());
    ASSERT_EQ(spawned.variants[3].size(), 2u) << "one part list per variant, in the set's order";
    ASSERT_EQ(spawned.variants[3][1].size(), 1u);
    EXPECT_EQ(spawned.variants[3][1][0], mesh_of(0)) << "the box variant is the box file's mesh";
    // Switching the box to either variant draws the spawn's meshes.
    for (uint64_t v : {0u, 1u}) {
        // Selects variant v for geometry 3 of world 0 through the same path a shape change takes
        // at run time.
        ASSERT_TRUE(dazoduda::visual::geom::apply_geom_visual_states(world, {{0}, {3}, {{selection::Mesh{v}, {}}}}));
        // Read anew after each switch, since the switch decides which visual entities hang below
        // the geometry.
        const auto& children = world.get<dazoduda::ui::scene_tree::VisualChildren>(
            world.get<dazoduda::scene::SceneVisualization>(scene_entity)->geoms[3]);
        ASSERT_EQ(children->entities.size(), 1u);
        EXPECT_EQ(world.get<render_toolkit::app::Mesh3d>(children->entities[0])->handle, spawned.variants[3][v][0]);
    }
    // The count from before the switches still holds: they reused the spawn's meshes and added
    // none.
    EXPECT_EQ(meshes.size(), 5u);
}

// A mesh file's canonical mesh is one asset whatever the placements of the
// geometries that draw it: each part's transform carries its geometry's mesh
// transform, and only a mirroring one makes a second asset, turned over. The
// pose sync keeps a part's own offset in its geometry's frame.
TEST(RenderMeshes, GeometriesOfOneMeshAtDifferentPlacementsShareItsAssetAndAMirrorTurnsItOver) {
    namespace kd = korvane_scene_descriptor;
    using kd::tools::affine_trans::LinearTransform;
    // Four equal boxes, one metre apart along x at height 1. They become the same mesh below and
    // differ only in their mesh transforms, so any difference in the result comes from those.
    auto scene = mjcf2kvr::load_mjcf_str(R"(<mujoco><worldbody>
        <geom type="box" pos="0 0 1" size="0.2 0.2 0.2"/><geom type="box" pos="1 0 1" size="0.2 0.2 0.2"/>
        <geom type="box" pos="2 0 1" size="0.2 0.2 0.2"/><geom type="box" pos="3 0 1" size="0.2 0.2 0.2"/>
        </worldbody></mujoco>)");
    ASSERT_TRUE(scene);
    auto box = velor_render::test_support::box_mesh_asset("box", 0.2f, 0.2f, 0.2f);
    box.transform.translation = kd::Vec3{{0.0f, 0.0f, 0.5f}};  // the file's mesh sits above its origin
    scene->assets.meshes.emplace("box", box);
    auto& geoms = scene->hierarchy.geoms;
    ASSERT_EQ(geoms.size(), 4u);
    // All four draw the same file. The first keeps its default mesh transform and serves as the
    // reference for the others.
    for (auto& g : geoms) {
        g.shape = kd::multibody::geom::ShapeType::Mesh;
        g.mesh = "box";
    }
    geoms[1].mesh_transform = LinearTransform::scale(2.0f, 2.0f, 2.0f);
    // An uneven scale changes the proportions but does not mirror, as 1 x 3 x 1 is positive. It
    // must therefore still share the asset.
    geoms[2].mesh_transform = LinearTransform::scale(1.0f, 3.0f, 1.0f);
    // One negative factor makes the product negative, which turns the mesh inside out and calls
    // for the second asset.
    geoms[3].mesh_transform = LinearTransform::scale(-1.0f, 1.0f, 1.0f);
    auto model = velorin::compile::compile_kvr(std::move(*scene), "");
    ASSERT_TRUE(model) << common_compiler::error::display(model.error());
    VisualApp app;
    velor_app::World& world = app.world();
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, std::move(*model), {}));
    using render_toolkit::app::MeshAsset;
    const auto& meshes = *world.resource<velor_app::asset::Assets<MeshAsset>>();
    EXPECT_EQ(meshes.size(), 5u) << "three unit meshes, the box, the mirrored box";

    const auto scene_entity = world.resource<dazoduda::render::RenderWorld>()->scenes.at(0);
    std::map<uint64_t, velor_app::Entity> part_of;
    for (const auto& [g, part] : world.get<dazoduda::visual::SceneVisualParts>(scene_entity)->parts) part_of[g] = part;
    ASSERT_EQ(part_of.size(), 4u);
    const auto mesh_of = [&](uint64_t g) { return world.get<render_toolkit::app::Mesh3d>(part_of.at(g))->handle; };
    // Returns a copy of the current transform, so each call after a sync sees the new values.
    const auto at = [&](uint64_t g) { return *world.get<render_toolkit::Transform>(part_of.at(g)); };
    EXPECT_EQ(mesh_of(0), mesh_of(1));
    EXPECT_EQ(mesh_of(0), mesh_of(2));
    EXPECT_NE(mesh_of(0), mesh_of(3));
    // The vertex indices of the first triangle, enough to see which way round the mesh's faces
    // run.
    const auto triangles = [&](uint64_t g) {
        const auto& indices = meshes.get(mesh_of(g).id())->indices;
        return std::array{indices[0], indices[1], indices[2]};
    };
    // The mirrored asset swaps the second and third index, for example 0 1 2 becomes 0 2 1. The
    // negative scale reverses the winding when drawn, and the swap reverses it back, so the faces
    // still point outwards.
    EXPECT_EQ(triangles(3), (std::array{triangles(0)[0], triangles(0)[2], triangles(0)[1]}));
    const auto vec = [](const korvane_math::Vec3& v) { return std::array{v[0], v[1], v[2]}; };
    EXPECT_EQ(vec(at(0).scale), (std::array{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(vec(at(1).scale), (std::array{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(vec(at(2).scale), (std::array{1.0f, 3.0f, 1.0f}));
    // The part keeps the mirroring scale; the second asset only changes the order of its
    // triangles' corners, not their positions.
    EXPECT_EQ(vec(at(3).scale), (std::array{-1.0f, 1.0f, 1.0f}));
    // The geometry stands at 1 and the file adds 0.5.
    EXPECT_FLOAT_EQ(at(0).translation.z(), 1.5f) << "the file's own offset";
    // The transform doubles the file's offset along with the mesh, so the height is 1 + 2 x 0.5 =
    // 2.
    EXPECT_FLOAT_EQ(at(1).translation.z(), 2.0f) << "scaled by the geometry's transform";
    const auto labels = dazoduda::visual::render_asset_labels(world);
    // Labels are looked up by asset, so the three geometries that share this mesh share one label
    // as well.
    EXPECT_EQ(labels.meshes.at(mesh_of(0).id().key), "0");

    // A step later the parts keep their offsets above the geometries.
    dazoduda::visual::sync_scene_visuals(world);
    // The sync writes the part's pose from its geometry's. If the part's own offset got lost on
    // the way, the height would fall back to 1.
    EXPECT_FLOAT_EQ(at(1).translation.z(), 2.0f);
    EXPECT_FLOAT_EQ(at(1).translation.x(), 1.0f);
}

// Visual sync follows the index SyncSceneVisualFromPhysics names, not the
// world's position; an index the simulator does not have is skipped.
TEST(SceneVisualSync, EachWorldFollowsTheInstanceItNamesAndOutOfRangeIsSkipped) {
    VisualApp app;
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(3);
    // World 0 is drawn without being simulated, which shifts the others: world 1 follows instance
    // 0 and world 2 follows instance 1.
    settings.instances[0].simulate = false;
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), dazoduda_test::loaded(kRedBox), settings));
    velor_app::World& world = app.world();
    const auto scenes = world.resource<dazoduda::render::RenderWorld>()->scenes;
    // Worlds 1 and 2 hold instances 0 and 1. The box's low links (the free
    // joint's chain) all move with it.
    auto& sim = *world.resource_mut<velorin::simulator::Velorin>();
    // Writes the link poses directly into an instance, without stepping or running kinematics,
    // which would compute them again from the joints. Index 0 is left alone and only the chain
    // from 1 upwards is moved.
    const auto lift = [&](size_t instance, float z) {
        auto& low = sim.instances_mut()[instance].data.get_mut<velorin_core::data::kinematics::GlobalTransforms>();
        for (size_t l = 1; l < low.transforms.size(); ++l) low.transforms[l].position = korvane_math::Vec3{{0.0f, 0.0f, z}};
    };
    // Instance 1 belongs to world 2, so only that world's box may rise. A sync by world position
    // would lift the box of world 1 instead.
    lift(1, 5.0f);
    const auto box_z = [&](velor_app::Entity scene) {
        const auto* vis = world.get<dazoduda::scene::SceneVisualization>(scene);
        // Geometry 0 is the floor and geometry 1 the box.
        return world.get<render_toolkit::Transform>(vis->geoms[1])->translation.z();
    };
    dazoduda::visual::sync_scene_visuals(world);
    EXPECT_FLOAT_EQ(box_z(scenes[0]), 1.0f) << "not simulated: left alone";
    EXPECT_FLOAT_EQ(box_z(scenes[1]), 1.0f);
    EXPECT_FLOAT_EQ(box_z(scenes[2]), 5.0f);
    // There are two instances, so 7 is out of range.
    world.get_mut<dazoduda::command::SyncSceneVisualFromPhysics>(scenes[1])->instance = 7;
    lift(1, 3.0f);
    // Instance 0 moves too, and a world 1 that still followed it would stand at 2. It has to keep
    // its last height of 1.
    lift(0, 2.0f);
    dazoduda::visual::sync_scene_visuals(world);
    EXPECT_FLOAT_EQ(box_z(scenes[1]), 1.0f) << "instance 7 does not exist";
    // The skipped world must not end the pass: world 2 comes after it and still has to be updated.
    EXPECT_FLOAT_EQ(box_z(scenes[2]), 3.0f);
}


// A world that is not simulated, moved by given link poses (a render
// client's), lands where the simulated world of the same state is drawn:
// parts, geometry roots, links, joint, site and collider tags, and cameras
// (each with its world's offset).
TEST(SceneVisualSync, LinkPosesPlaceAWorldWhereItsStateDoes) {
    // Covers each kind of thing that is placed: two jointed links, a fixed camera and one on the
    // hand, geometries, and a site with a rotation of its own, so a mix-up of frames shows.
    constexpr std::string_view kArm = R"(<mujoco><worldbody>
        <camera name="eye" pos="0 -2 1" euler="90 0 0"/>
        <body name="arm" pos="0 0 1"><joint name="swing" type="hinge" axis="0 1 0"/>
          <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05"/>
          <site name="tip" pos="0.5 0 0" euler="40 0 20" type="cylinder" size="0.02 0.05"/>
          <body name="hand" pos="0.5 0 0"><joint type="slide" axis="1 0 0" range="-0.1 0.1"/>
            <geom type="box" pos="0.1 0 0" size="0.05 0.05 0.05"/><camera name="wrist" pos="0.1 0 0.1"/></body></body>
        </worldbody></mujoco>)";
    VisualApp app;
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.resize(2);
    // World 1 has no instance to follow. Whatever moves it comes from the link and camera poses
    // passed in below.
    settings.instances[1].simulate = false;
    settings.instances[1].offset = {3.0f, 0.0f, 0.0f};
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(app.world(), dazoduda_test::loaded(kArm), settings));
    velor_app::World& world = app.world();
    const auto scenes = world.resource<dazoduda::render::RenderWorld>()->scenes;
    auto& sim = *world.resource_mut<velorin::simulator::Velorin>();
    auto& state = sim.instances_mut()[0].data;
    auto& dofs = state.get_mut<velorin_core::data::kinematics::DofKinematics>();
    // Turns the hinge by 0.7 and moves the slide by 0.05, within its range of 0.1. Away from the
    // rest pose, a world that was left where it spawned cannot match.
    dofs.pos[0] = 0.7f;
    dofs.pos[1] = 0.05f;
    // Link and camera poses are derived from the joint positions here, so this has to run before
    // the sync and before the poses are read out.
    sim.forward_kinematics();
    dazoduda::visual::sync_scene_visuals(world);

    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*sim.model());
    ASSERT_TRUE(viewer);
    std::vector<velorin_hl::model::apparent::Pose> links, cameras;
    // The poses are gathered in the order of the viewer's links, which is the order the sync takes
    // them in. They come from the simulated world and contain nothing of world 1's offset.
    for (uint64_t l = 0; l < viewer->apparent().links.size(); ++l) links.push_back(viewer->link(l).get_pose(state));
    // Cameras are handed over separately, as the link poses alone do not cover them.
    for (const auto& pose : state.get<velorin::plugins::camera::CameraData>().poses) {
        cameras.push_back({pose.rotation, pose.position});
    }
    // The world's own offset of 3 m is added inside the call, not by the caller.
    ASSERT_TRUE(dazoduda::visual::sync_link_visuals(world, scenes[1], links));
    dazoduda::visual::sync_camera_pose_to_visual(world, scenes[1], cameras);

    // Every member of world 1 stands 3 m along x of its twin in world 0, in spawn order.
    const auto members = [&](velor_app::Entity scene) {
        const velor_app::Entity root = world.get<dazoduda::scene::SceneVisualization>(scene)->root;
        std::vector<render_toolkit::Transform> out;
        for (const velor_app::Entity e : world.with<render_toolkit::scene::SceneMember, render_toolkit::Transform>()) {
            if (world.get<render_toolkit::scene::SceneMember>(e)->root == root) out.push_back(*world.get<render_toolkit::Transform>(e));
        }
        return out;
    };
    const auto simulated = members(scenes[0]), posed = members(scenes[1]);
    // The loop pairs entries by index, so a differing count must stop the test before it reads
    // past the end.
    ASSERT_EQ(simulated.size(), posed.size());
    // Guards against a pass with nothing compared: two empty lists would be equal as well.
    ASSERT_GT(simulated.size(), 8u) << "parts, geometry roots, links, tags and cameras";
    for (size_t i = 0; i < simulated.size(); ++i) {
        SCOPED_TRACE(i);
        for (size_t k = 0; k < 3; ++k) {
            // Only x may differ, and by exactly the world's offset.
            EXPECT_NEAR(posed[i].translation[k], simulated[i].translation[k] + (k == 0 ? 3.0f : 0.0f), 1e-5f);
        }
        const auto& a = posed[i].rotation;
        const auto& b = simulated[i].rotation;
        // A quaternion and its negative describe the same rotation, so the absolute value of their
        // dot product is compared with 1.
        EXPECT_NEAR(std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.0f, 1e-5f);
    }
    // The site tag where the site's own frame is (its cylinder turned onto y as gizmos draw it).
    const auto& tags = world.get<dazoduda::visual::SceneGizmoTags>(scenes[1])->tags;
    // The model has a single site, so the first tag of this kind is the right one.
    const auto site = std::find_if(tags.begin(), tags.end(), [](const auto& tag) {
        return tag.first.kind == dazoduda::visual::GizmoAnchor::Kind::Site;
    });
    ASSERT_NE(site, tags.end());
    // The expected frame comes from the simulator's state in world 0, independent of the visual
    // code. This is a check against the model itself and not only between the two drawn worlds.
    const auto frame = velorin_sites::model::SiteView(*sim.model(), 0).get_world_transform(state);
    const auto& tag = *world.get<render_toolkit::Transform>(site->second);
    // The tag is turned a quarter turn about x relative to the site, so turning it back by -90
    // degrees must give the site's own frame. Left out, the comparison would be off by that
    // quarter turn.
    const korvane_math::Mat3 drawn =
        (tag.rotation * korvane_math::Quat::from_axis_angle(korvane_math::Vec3::unit(0), -1.5707964f)).rotation_matrix();
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_NEAR(tag.translation[r], frame.position[r] + (r == 0 ? 3.0f : 0.0f), 1e-5f);
        // Comparing matrix entries avoids the sign question that quaternions bring.
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(drawn(r, c), frame.rotation(r, c), 1e-5f);
    }
}

TEST(SystemCamera, EverySpawnLeavesOneFreeCameraAtTheModelsViewWithItsHeadLightFollowing) {
    VisualApp app;
    velor_app::World& world = app.world();
    // Spawns twice, because a camera or light left over from the first scene would show up as a
    // second one in the counts below.
    for (int spawn = 0; spawn < 2; ++spawn) {
        ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(kRedBox), {}));
    }
    const auto cameras = world.with<dazoduda::render::SystemCamera>();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(world.with<dazoduda::visual::CameraHeadLight>().size(), 1u);
    // The main camera is the system camera and not one belonging to a scene.
    EXPECT_TRUE(std::holds_alternative<dazoduda::render::SystemCameraIndex>(
        world.resource<dazoduda::render::RenderWorld>()->main_camera));
    const velor_app::Entity camera = cameras.front();
    EXPECT_EQ(world.get<dazoduda::visual::CameraName>(camera)->name, "Free");
    EXPECT_TRUE(world.get<dazoduda::render::CameraEnabled>(camera)->enabled);
    EXPECT_TRUE(world.has<render_toolkit::WindowCamera>(camera)) << "the model's free camera renders to the window";

    // Z up, azimuth 90, elevation -45: yaw 0, pitch 45 - 90 degrees, looking at the bound's centre.
    const auto& controller = *world.get<render_toolkit::driver::PanOrbitCamera>(camera);
    // Yaw and pitch are optional in the controller; the spawn has to have set both before they can
    // be read here.
    EXPECT_NEAR(*controller.yaw, 0.0f, 1e-6f);
    EXPECT_NEAR(*controller.pitch, -std::numbers::pi_v<float> / 4.0f, 1e-6f);
    const auto& sim = *world.resource<velorin::simulator::Velorin>();
    const auto& bound = sim.model()->get<velorin_hl::compile::worldbound::WorldBound>();
    // The middle of the box around the compiled model, which is where the free camera is aimed.
    const korvane_math::Vec3 focus = (bound.max + bound.min) * 0.5f;
    EXPECT_LT(korvane_math::norm(controller.focus - focus), 1e-6f);
    const render_toolkit::Transform at = *world.get<render_toolkit::Transform>(camera);
    // The direction from the camera to the focus, compared with the way the camera actually faces.
    // A camera looks along its own negative z axis. A dot product above 0.9999 allows less than
    // one degree between them.
    const korvane_math::Vec3 towards = render_toolkit::normalized(focus - at.translation);
    const korvane_math::Vec3 looks = render_toolkit::rotate(at.rotation, korvane_math::Vec3{{0.0f, 0.0f, -1.0f}});
    EXPECT_GT(korvane_math::dot(towards, looks), 0.9999f);
    // At 45 degrees down the unit view direction has a z part of -sin 45, about -0.7071.
    EXPECT_NEAR(looks.z(), -std::sqrt(0.5f), 1e-4f) << "45 degrees down";
    EXPECT_LT(at.translation.y(), focus.y()) << "azimuth 90 looks along +y";
    // The controller's radius and the camera's real distance must agree; otherwise the controller
    // and the transform would describe two different views.
    EXPECT_NEAR(korvane_math::norm(at.translation - focus), *controller.radius, 1e-4f);

    // The head light takes the camera's pose every frame.
    world.get_mut<render_toolkit::Transform>(camera)->translation = korvane_math::Vec3{{3.0f, 2.0f, 1.0f}};
    dazoduda::visual::sync_scene_visuals(world);
    const velor_app::Entity light = world.with<dazoduda::visual::CameraHeadLight>().front();
    EXPECT_LT(korvane_math::norm(world.get<render_toolkit::Transform>(light)->translation -
                                 korvane_math::Vec3{{3.0f, 2.0f, 1.0f}}),
              1e-6f);
}

// Scene cameras carry their model names; with no viewport, a scene camera
// made the window's main camera carries the head light, so the view it shows
// is lit from where it looks.
TEST(SystemCamera, SceneCamerasAreNamedAndTheHeadLightFollowsTheMainCamera) {
    VisualApp app;
    velor_app::World& world = app.world();
    // Two fixed cameras, the second without a name, and no body that moves, so their poses stay as
    // written in the model.
    auto model = dazoduda_test::loaded(R"(<mujoco><worldbody>
        <camera name="eye" pos="0 -2 1" euler="90 0 0"/><camera pos="0 2 1"/><geom type="box" size="0.1 0.1 0.1"/>
        </worldbody></mujoco>)");
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, std::move(model), {}));
    const velor_app::Entity scene = world.resource<dazoduda::render::RenderWorld>()->scenes[0];
    // A copy, so the list stays valid while the main camera is switched.
    const std::vector<velor_app::Entity> cameras = world.get<dazoduda::scene::SceneVisualization>(scene)->cameras;
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(world.get<dazoduda::visual::CameraName>(cameras[0])->name, "eye");
    // The number is the camera's index in the scene, counted from 0, and not a count of unnamed
    // cameras: this is the first unnamed one, yet it gets 1.
    EXPECT_EQ(world.get<dazoduda::visual::CameraName>(cameras[1])->name, "Unnamed 1");

    // The same light entity is used throughout. Switching cameras moves it and does not replace
    // it.
    const velor_app::Entity light = world.with<dazoduda::visual::CameraHeadLight>().front();
    const auto light_at = [&] { return world.get<render_toolkit::Transform>(light)->translation; };
    const auto at = [&](velor_app::Entity e) { return world.get<render_toolkit::Transform>(e)->translation; };
    ASSERT_TRUE(dazoduda::render::switch_main_camera(world, dazoduda::render::SceneCameraIndex{0, 0}));
    // The switch only changes which camera is the main one; the light is looked at after the sync
    // that places it.
    dazoduda::visual::sync_scene_visuals(world);
    // Checks the camera's own place first. Without this, a light and a camera both left at the
    // origin would satisfy the next check.
    EXPECT_LT(korvane_math::norm(at(cameras[0]) - korvane_math::Vec3{{0.0f, -2.0f, 1.0f}}), 1e-5f);
    EXPECT_LT(korvane_math::norm(light_at() - at(cameras[0])), 1e-6f);
    ASSERT_TRUE(dazoduda::render::switch_main_camera(world, dazoduda::render::SystemCameraIndex{}));
    dazoduda::visual::sync_scene_visuals(world);
    const velor_app::Entity free = world.with<dazoduda::render::SystemCamera>().front();
    // Back on the system camera the light has to leave the scene camera again.
    EXPECT_LT(korvane_math::norm(light_at() - at(free)), 1e-6f);
}

// The model's shadow-map sizes reach the render plug-in; without a quality element, the defaults.
TEST(SpawnRenderConfig, ShadowMapSizesComeFromTheModel) {
    VisualApp app;
    velor_app::World& world = app.world();
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(kRedBox), {}));
    const auto* sizes = world.resource<render_toolkit::app::ShadowMapSizes>();
    ASSERT_NE(sizes, nullptr);
    // The pair is directional first, then point. The model has no quality element, so these are
    // the defaults.
    EXPECT_EQ(std::pair(sizes->directional, sizes->point), std::pair(1024u, 512u));
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(R"(<mujoco>
        <visual><quality shadowsize="4096"/></visual><worldbody><geom type="box" size="0.1 0.1 0.1"/></worldbody>
        </mujoco>)"), {}));
    // The second spawn has to overwrite the sizes of the first; the resource is looked up again
    // rather than read through the old pointer.
    EXPECT_EQ(world.resource<render_toolkit::app::ShadowMapSizes>()->directional, 4096u);
}

// A window camera is drawn only while a viewport shows it; an image camera
// draws into an image of its own size every frame.
TEST(SceneCameras, WindowTargetsStartInactiveAsWindowCamerasAndImageTargetsDrawAtTheirSize) {
    VisualApp app;
    velor_app::World& world = app.world();
    velorin_core::model::Model model = dazoduda_test::loaded(R"(<mujoco><worldbody>
        <camera name="to_window" pos="0 -3 1"/><camera name="to_image" pos="0 3 1"/>
        <geom type="box" size="0.1 0.1 0.1"/></worldbody></mujoco>)");
    // The model text leaves both cameras on the window, so the second one's target is changed in
    // the compiled model. This must happen before the spawn, which reads the target to set up the
    // camera.
    velorin::plugins::camera::cameras_mut(model)->cameras[1].render_target = velorin::plugins::camera::ImageTarget{32, 24};
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, std::move(model), {}));
    const auto scene = world.resource<dazoduda::render::RenderWorld>()->scenes.at(0);
    const auto cameras = world.get<dazoduda::scene::SceneVisualization>(scene)->cameras;
    ASSERT_EQ(cameras.size(), 2u);
    const auto& to_window = *world.get<render_toolkit::Camera>(cameras[0]);
    EXPECT_FALSE(to_window.is_active);
    // A window camera is marked as such even while inactive, so it can be found and switched on
    // later.
    EXPECT_TRUE(world.has<render_toolkit::WindowCamera>(cameras[0]));
    const auto& to_image = *world.get<render_toolkit::Camera>(cameras[1]);
    // Active from the start, since no viewport decides when an image camera draws.
    EXPECT_TRUE(to_image.is_active);
    EXPECT_FALSE(world.has<render_toolkit::WindowCamera>(cameras[1]));
    ASSERT_TRUE(to_image.target);
    EXPECT_EQ(std::pair(to_image.target->physical_width, to_image.target->physical_height), std::pair(32u, 24u));
    // The aspect ratio follows the image, 32 / 24 = 1.333, and not the window. The std::get throws
    // if the projection is not a perspective one.
    EXPECT_FLOAT_EQ(std::get<render_toolkit::PerspectiveProjection>(*world.get<render_toolkit::Projection>(cameras[1]))
                        .aspect_ratio,
                    32.0f / 24.0f);
    // Enabled and active are separate: the window camera counts as enabled although it is not
    // drawing yet.
    for (const velor_app::Entity camera : cameras) EXPECT_TRUE(world.get<dazoduda::render::CameraEnabled>(camera)->enabled);
}

}  // namespace

namespace {

// A floor in group 0 and a box in group 3.
constexpr std::string_view kTwoGroups = R"(<mujoco><worldbody>
    <geom type="plane" size="1 1 0.1" group="0"/>
    <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" group="3"/></body>
    </worldbody></mujoco>)";

// A spawn writes the render configuration: groups 0 to 2, the model's far
// range, the near range unless the model turns the near clip off, and each
// effect only when the model asks for it and the settings allow it; ambient
// occlusion not beside screen-space GI.
TEST(SpawnRenderConfig, GroupsZeroToTwoTheModelsRangesAndTheEffectsBothSidesAllow) {
    using render_toolkit::visual::VisualConfig;
    // The first two fields say whether the model asks and whether the settings allow. The third
    // adds screen-space GI to the model's request, and the last is the expected outcome, true only
    // when both sides agree.
    struct Case {
        bool model_on, settings_on, gi, on;
    };
    for (const Case& c : {Case{true, true, true, true}, Case{true, true, false, true}, Case{true, false, true, false},
                          Case{false, true, true, false}}) {
        VisualApp app;
        velor_app::World& world = app.world();
        // Builds a new model per call, because each spawn takes its model by move and a case needs
        // two.
        const auto asking = [&] {
            velorin_core::model::Model model = dazoduda_test::loaded(kTwoGroups);
            auto& visual = model.try_get_mut<velorin::compile::Visuals>()->visual;
            visual.ssao = visual.oit = c.model_on;
            visual.ssgi.active = c.model_on && c.gi;
            // Tied to the model's switch alone. In the third case the settings forbid the effects
            // while the near range is still expected to be on.
            visual.disable_near_clip = !c.model_on;
            return model;
        };
        velorin_core::model::Model model = asking();
        const auto& visual = model.get<velorin::compile::Visuals>().visual;
        const auto& bound = model.get<velorin_hl::compile::worldbound::WorldBound>();
        // Half the diagonal of the model's bound; the view ranges below are given in multiples of
        // it.
        const float radius = 0.5f * korvane_math::norm(bound.max - bound.min);
        // Radius and far range are copied as plain numbers here. The references they are read from
        // point into a model that is moved away by the spawn.
        const float far = visual.z_far;
        dazoduda::io::SceneLoadingSettings settings;
        settings.enable_ssao = settings.enable_oit = settings.enable_ssgi = c.settings_on;
        ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, std::move(model), settings));

        const VisualConfig& config = *world.resource<VisualConfig>();
        // With GI requested, ambient occlusion stays off even when both sides want it: the first
        // case expects GI only, the second ambient occlusion only.
        EXPECT_EQ(config.ssao_enabled, c.on && !c.gi);
        EXPECT_EQ(config.oit_enabled, c.on);
        EXPECT_EQ(config.ssgi_enabled, c.on && c.gi);
        // One bit per group, so 0b111 stands for groups 0, 1 and 2.
        EXPECT_EQ(config.geometry_group_mask, 0b111u);
        // The end range starts 0.1 radii before the far distance and finishes at it. Both ends
        // scale with the model, so large and small scenes behave alike.
        EXPECT_FLOAT_EQ(config.end_view.start, (far - 0.1f) * radius);
        EXPECT_FLOAT_EQ(config.end_view.end, far * radius);
        EXPECT_EQ(config.near_range.enabled, c.model_on);
        // The near range's length is set even in the case where the range is disabled.
        EXPECT_FLOAT_EQ(config.near_range.range.end, 0.02f * radius);

        // The system camera draws the floor and not the group-3 box.
        const auto cameras = world.with<render_toolkit::render_utils::SystemCamera>();
        ASSERT_EQ(cameras.size(), 1u);
        const auto& layers = world.get<render_toolkit::app::ViewSettings>(cameras.front())->layers;
        ASSERT_TRUE(layers);
        std::vector<uint32_t> drawn;
        for (const velor_app::Entity e :
             world.with<render_toolkit::app::Mesh3d, render_toolkit::app::RenderPlacement>()) {
            const auto& placement = *world.get<render_toolkit::app::RenderPlacement>(e);
            // A mesh is drawn when its layers and the camera's share a bit, and the mesh's layers
            // come from its world and group. This is how the group mask turns into what the camera
            // sees.
            if (layers->intersects(velor_pbr::render_layers_for_mesh(placement.world, placement.group))) {
                drawn.push_back(placement.group);
            }
        }
        // Exactly one entry: the floor of group 0. The box's group 3 has no bit in the mask.
        EXPECT_EQ(drawn, std::vector<uint32_t>{0});

        // Its cameras take ambient occlusion at the finest named level, a user's earlier choice or not.
        auto& chosen = world.resource_mut<VisualConfig>()->ssao_quality;
        EXPECT_EQ(chosen.kind, render_toolkit::ssao::QualityKind::Ultra);
        // Stands in for a choice made by the user between two spawns. The next spawn must put it
        // back to the finest level.
        chosen = {render_toolkit::ssao::QualityKind::Low};
        ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(world, asking(), settings));
        // The spawn only writes the configuration. This call brings the cameras in line with it by
        // giving them the occlusion component or leaving them without.
        render_toolkit::visual::follow_ssao_switch(world);
        for (const velor_app::Entity e : world.with<render_toolkit::Camera>()) {
            const auto* occlusion = world.get<render_toolkit::ssao::ScreenSpaceAmbientOcclusion>(e);
            // The component is present on every camera exactly when ambient occlusion is on, so
            // the cases with it off check for its absence and skip the rest.
            ASSERT_EQ(occlusion != nullptr, c.on && !c.gi);
            if (occlusion == nullptr) continue;
            EXPECT_EQ(occlusion->quality_level.kind, render_toolkit::ssao::QualityKind::Ultra);
            EXPECT_FLOAT_EQ(occlusion->radius, 0.7285f);
            EXPECT_FLOAT_EQ(occlusion->constant_object_thickness, 0.25f);
        }
    }
}

}  // namespace
