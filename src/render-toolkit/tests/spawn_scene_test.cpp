// Scenes spawned from compiled models, loaded through the scene loader and
// drawn by the render plug-in (needs a Vulkan device; lavapipe on CI).

#include "render_toolkit/scene/spawn_scene.hpp"
#include "render_toolkit/scene/render_assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <set>

#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/light_tracking.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/image/image_loaders.hpp"
#include "velor_app/render/components.hpp"
#include "velor_app/render/env_prefilter.hpp"
#include "velor_app/render/simple_env.hpp"
#include "support/log_capture.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_render/texture_plan.hpp"

namespace render_toolkit::scene {
namespace {

using velor_app::Entity;

// A pixel equal to this value counts as "nothing drawn here" in the tests below. SpawnApp hands
// the first three bytes to its camera as the clear colour, while the comparisons also include the
// alpha of 255.
constexpr std::array<uint8_t, 4> kClear{20, 30, 40, 255};
// EV100 12: the scene description's light values in a displayable range.
constexpr float kSceneExposure = 1.0f / (1.2f * 4096.0f);

// A failed load records a test failure and yields null instead of stopping, because EXPECT does
// not return. Callers therefore follow with ASSERT_TRUE(model) before they use it. The result is
// shared and const, so one model can be spawned several times without being loaded again.
std::shared_ptr<const velorin_core::model::Model> load(const std::filesystem::path& path) {
    auto model = velorin::loader::load_model(path.string());
    EXPECT_TRUE(model);
    return model ? std::make_shared<const velorin_core::model::Model>(std::move(*model)) : nullptr;
}

// An app with assets, rendering and one camera of its own, which belongs to no scene. A test
// builds it with a reader for its files, applies a spawn to app.world(), then calls frame() and
// checks pixels. Images of scene cameras are read from the render world's RenderedViews after
// frame().
struct SpawnApp {
    velor_app::App app{true};
    Entity camera;

    SpawnApp(std::shared_ptr<velor_app::asset::AssetReader> files, uint32_t w, uint32_t h, Transform at,
             float exposure) {
        // The asset plug-in has to come first: the next statement dereferences the AssetServer
        // resource, and the image and texture loaders must be registered there before a scene asks
        // for its files.
        app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(std::move(files)));
        auto& server = *app.world().resource_mut<velor_app::asset::AssetServer>();
        server.register_loader(std::make_shared<velor_app::image::ImageLoader>());
        server.register_loader(std::make_shared<velor_app::image::TextureLoader>());
        // create() can fail, for instance without a usable device. The error text is streamed only
        // on failure, so error() is not called on a result that holds a plug-in.
        auto plugin = app::RenderPlugin::create();
        EXPECT_TRUE(plugin) << plugin.error();
        if (plugin) app.add_plugin(std::move(*plugin));
        app::ViewSettings settings;
        settings.clear_color = {kClear[0], kClear[1], kClear[2]};
        settings.exposure = exposure;
        // The field of view is 45 degrees, measured vertically. At depth d an image h pixels high
        // therefore shows h / 2 / (d * tan 22.5°) pixels per metre; the pixel positions in the
        // tests follow from this.
        camera = app.world().spawn_with(Camera{true, RenderTargetInfo{w, h, 1.0f, std::nullopt}}, at,
                                        Projection{PerspectiveProjection{0.785398f, float(w) / float(h), 0.1f, 100.0f}},
                                        settings);
    }
    // Waits for pending loads, advances the app by two updates and returns a copy of the image of
    // SpawnApp's own camera. Pictures of scene cameras are not returned, but they are in the same
    // RenderedViews map afterwards.
    velor_pbr::RenderedImage frame() {
        app.world().resource<velor_app::asset::AssetServer>()->wait_for_loads();
        app.update();
        app.update();  // images loaded in the first frame reach their materials in the second
        const auto* views = app.render()->world().resource<app::RenderedViews>();
        EXPECT_TRUE(views && views->images.count(camera));
        // Without an image for the camera the expectation above has already failed; an empty image
        // is returned so that at() does not throw on the missing key.
        return views && views->images.count(camera) ? views->images.at(camera) : velor_pbr::RenderedImage{};
    }
};

// From (0, -3, 0.2) looking along +Y, 128x96: the model's boxes and capsules at known pixels.
TEST(SpawnSceneFromModel, BoxesAndCapsulesDrawWhereTheyProjectAndASecondSpawnReplacesTheFirst) {
    const auto model = load(std::filesystem::path(VELORIN_MODELS_DIR) / "boxes_capsules.kvr.json");
    ASSERT_TRUE(model);
    // An unrotated camera looks along -Z with +Y up. A quarter turn about X takes -Z to +Y and +Y
    // to +Z, so the camera looks horizontally with the world's Z upwards in the image.
    const Quat side = Quat::from_axis_angle(Vec3{{1.0f, 0.0f, 0.0f}}, 1.5707963f);
    SpawnApp scene(std::make_shared<velor_app::asset::MemoryReader>(), 128, 96,
                   Transform{Vec3{{0.0f, -3.0f, 0.2f}}, side}, 1.0f / 20000.0f);
    // The sun's intensity of 20000 and the exposure of 1 / 20000 multiply to 1, which keeps lit
    // surfaces in a displayable range.
    velor_pbr::Light sun;
    sun.intensity = 20000.0f;
    scene.app.world().spawn_with(app::Light3d{sun},
                                 Transform{Vec3::zero(), looking_at(Vec3::zero(), Vec3{{0.3f, 1.0f, -0.5f}})});

    // The default settings ask for a single world, and a spawn returns one root per world, hence
    // the size of 1 below.
    auto roots = SpawnSceneFromModel{model, {}, ""}.apply(scene.app.world());
    ASSERT_TRUE(roots) << roots.error();
    ASSERT_EQ(roots->size(), 1u);
    const velor_pbr::RenderedImage one = scene.frame();
    ASSERT_EQ(one.width, 128u);
    const std::pair<uint32_t, uint32_t> drawn[] = {
        {64, 48} /* box0 */, {83, 40} /* box1 */, {45, 44} /* capsule0 */, {64, 35} /* capsule1 */};
    // Only the difference from the clear colour is checked, so these points hold whatever shade
    // the lighting gives the shapes.
    for (const auto& [x, y] : drawn) EXPECT_NE(one.pixel(x, y), kClear) << x << "," << y;
    // Points beside and above the shapes must stay clear. (64, 9) matters twice: it has to be
    // empty here for the two-world check further down to prove anything.
    for (const auto& [x, y] : {std::pair{2u, 2u}, {125u, 2u}, {64u, 20u}, {64u, 9u}, {40u, 35u}}) {
        EXPECT_EQ(one.pixel(x, y), kClear) << x << "," << y;
    }

    // Two worlds, the second 1 m higher: its box0 stands where the sky was, at (64, 9).
    SceneLoadingSettings two;
    two.worlds = 2;
    // Offsets are given per world. At depth 3 one metre covers 48 / (3 * tan 22.5°) = 38.6 pixels,
    // so raising the second world by 1 m moves its box0 from row 48 to about row 9.
    two.offsets = {Vec3::zero(), Vec3{{0.0f, 0.0f, 1.0f}}};
    roots = SpawnSceneFromModel{model, two, ""}.apply(scene.app.world());
    ASSERT_TRUE(roots) << roots.error();
    // The counts show the replacement. Two worlds give 2 roots and 2 * 5 geometries; had the first
    // spawn stayed, there would be 3 and 15.
    EXPECT_EQ(scene.app.world().with<SceneMeta>().size(), 2u);
    EXPECT_EQ(scene.app.world().with<SceneGeometry>().size(), 2 * 5u);
    const velor_pbr::RenderedImage both = scene.frame();
    EXPECT_NE(both.pixel(64, 9), kClear);
    // World 0 has no offset, so its shapes must give exactly the pixels of the single-world image,
    // even with a second world in view.
    for (const auto& [x, y] : drawn) EXPECT_EQ(both.pixel(x, y), one.pixel(x, y)) << x << "," << y;

    EXPECT_TRUE(scene.app.world().has_resource<DynamicTextureMap>());
    // No environment cubes: the scene's ambient light (the document's, as its MJCF source writes it) as
    // the uniform-colour environment light.
    const auto* simple = scene.app.world().resource<velor_app::render::SimpleEnvConfig>();
    ASSERT_TRUE(simple);
    EXPECT_TRUE(simple->enabled);
    EXPECT_EQ(simple->intensity, 1000.0f);
    EXPECT_EQ(simple->color, (std::array<float, 4>{0.1f, 0.1f, 0.1f, 1.0f}));
    // The scene's ambient light goes into SimpleEnvConfig only; the brightness of
    // app::AmbientLight is a separate value and does not take the 1000 from above.
    EXPECT_EQ(scene.app.world().resource<app::AmbientLight>()->ambient.brightness, 80.0f);
    // A segmentation display mode is put in before despawning, so that the reset to the default
    // status below is a visible change and not just a value nobody touched.
    scene.app.world().insert_resource(
        render_utils::CameraRenderModeStatus{render_utils::kResolveColorful, render_utils::kModeSegmentation});
    despawn_all_scenes(scene.app.world());
    EXPECT_EQ(*scene.app.world().resource<render_utils::CameraRenderModeStatus>(),
              render_utils::CameraRenderModeStatus{})
        << "the display mode back to colour with the scenes";
    EXPECT_FALSE(scene.app.world().has_resource<velor_app::render::SimpleEnvConfig>());
    // Box1 covered this pixel in both earlier images, so the clear colour here shows that the
    // geometry has left the render world too, not just the app's world.
    EXPECT_EQ(scene.frame().pixel(83, 40), kClear);
    EXPECT_FALSE(scene.app.world().has_resource<DynamicTextureMap>());
}

// The textured fixture from above: each quadrant of its PNG on the plane.
TEST(SpawnSceneFromModel, ATexturedModelShowsItsTextureOnThePlane) {
    const std::filesystem::path scenes(VELORIN_RENDER_SCENES_DIR);
    const auto model = load(scenes / "textured_plane.xml");
    ASSERT_TRUE(model);
    // The reader is rooted at the folder of the model file, so the texture can be found by its
    // path relative to the scene. An empty MemoryReader, as used in other tests, would leave the
    // plane without its image.
    SpawnApp scene(std::make_shared<velor_app::asset::DirectoryReader>(scenes.string()), 64, 64,
                   Transform{Vec3{{0.0f, 0.0f, 3.0f}}}, kSceneExposure);
    auto roots = SpawnSceneFromModel{model, {}, ""}.apply(scene.app.world());
    ASSERT_TRUE(roots) << roots.error();
    // The plane's half width 1 at depth 3 spans 25.7 pixels either side; quadrant centres 12.9 from the middle.
    const velor_pbr::RenderedImage image = scene.frame();
    // The middle of the 64-pixel image is 32, and 32 - 12.9 and 32 + 12.9 give the sample
    // positions 19 and 45. Rows count downwards, so red and green are the upper quadrants.
    const auto red = image.pixel(19, 19), green = image.pixel(45, 19), blue = image.pixel(19, 45),
               white = image.pixel(45, 45);
    // Lighting and exposure scale the colours, so the test asks which channel dominates, by a
    // factor of four, instead of for exact bytes.
    EXPECT_GT(red[0], 4 * std::max(red[1], red[2]));
    EXPECT_GT(green[1], 4 * std::max(green[0], green[2]));
    EXPECT_GT(blue[2], 4 * std::max(blue[0], blue[1]));
    EXPECT_GT(std::min({white[0], white[1], white[2]}), 150);
    // The plane spans about 32 - 25.7 = 6.3 to 57.7 in both directions, which leaves the corner
    // outside it.
    EXPECT_EQ(image.pixel(1, 1), kClear);
}

// A mesh file of two parts in their own library materials draws each part in
// its material, one mesh asset per part, each material named by its label.
TEST(SpawnSceneFromModel, AMeshFilesPartsDrawInTheirOwnMaterials) {
    const std::filesystem::path scenes(VELORIN_RENDER_SCENES_DIR);
    const auto model = load(scenes / "two_materials.urdf");
    ASSERT_TRUE(model);
    SpawnApp scene(std::make_shared<velor_app::asset::DirectoryReader>(scenes.string()), 64, 64,
                   Transform{Vec3{{0.0f, 0.0f, 3.0f}}}, 1.0f / 20000.0f);
    velor_pbr::Light sun;
    sun.intensity = 20000.0f;
    scene.app.world().spawn_with(app::Light3d{sun},
                                 Transform{Vec3::zero(), looking_at(Vec3::zero(), Vec3{{0.2f, 0.3f, -1.0f}})});
    // init_resource creates the mesh store if there is none yet, so a size can be read before the
    // spawn. Comparing with this count keeps the check independent of meshes that were already
    // there.
    const size_t meshes_before = scene.app.world().init_resource<velor_app::asset::Assets<app::MeshAsset>>().size();
    auto roots = SpawnSceneFromModel{model, {}, ""}.apply(scene.app.world());
    ASSERT_TRUE(roots) << roots.error();
    EXPECT_EQ(scene.app.world().resource<velor_app::asset::Assets<app::MeshAsset>>()->size(), meshes_before + 3 + 2)
        << "the unit meshes and one asset per part";
    // The cubes' tops, 0.4 m either side of the centre, 2.85 m below the camera: 11 pixels out.
    const velor_pbr::RenderedImage image = scene.frame();
    // At depth 2.85 a metre covers 32 / (2.85 * tan 22.5°) = 27.1 pixels, so 0.4 m is about 11,
    // giving columns 32 - 11 = 21 and 32 + 11 = 43. The centre column falls in the gap between the
    // cubes and must stay clear.
    const auto red = image.pixel(21, 32), blue = image.pixel(43, 32);
    EXPECT_GT(red[0], 4 * std::max(red[1], red[2])) << int(red[0]) << "," << int(red[1]) << "," << int(red[2]);
    EXPECT_GT(blue[2], 4 * std::max(blue[0], blue[1])) << int(blue[0]) << "," << int(blue[1]) << "," << int(blue[2]);
    EXPECT_EQ(image.pixel(32, 32), kClear);
    // A set counts a name once even if several keys carry it, so a size of 2 means two different
    // material names.
    std::set<std::string> named;
    for (const auto& [key, label] : scene.app.world().resource<RenderAssetLabels>()->materials) named.insert(label.name);
    EXPECT_EQ(named.size(), 2u);
}

// Each world's scene camera sees its own world only: with a second world 0.6 m
// to the side, inside the first camera's view, every camera's image is the
// one of a single world.
TEST(SpawnSceneFromModel, EachWorldsSceneCameraSeesItsOwnWorldOnly) {
    const auto model = load(std::filesystem::path(VELORIN_RENDER_SCENES_DIR) / "camera_box.xml");
    ASSERT_TRUE(model);
    // Builds a fresh app per call, so nothing from one spawn can influence the other's images, and
    // returns the scene cameras' pictures indexed by world. The settings are taken by value
    // because the camera size is overwritten here. SpawnApp's own 8x8 camera is there only because
    // the app needs one; its image is not used.
    const auto images = [&](SceneLoadingSettings settings) {
        SpawnApp scene(std::make_shared<velor_app::asset::MemoryReader>(), 8, 8, Transform{}, 1.0f);
        settings.camera_width = 64;
        settings.camera_height = 48;
        const SpawnSceneFromModel spawn{model, settings, ""};
        EXPECT_TRUE(spawn.apply(scene.app.world()));
        scene.frame();
        std::vector<velor_pbr::RenderedImage> out(settings.worlds);
        const auto& views = *scene.app.render()->world().resource<app::RenderedViews>();
        for (const Entity e : scene.app.world().with<SceneCamera>()) {
            // A camera does not store its world itself: SceneMember leads to the scene's root, and
            // the root's SceneMeta holds the index. Sorting by that index makes the result
            // independent of the order in which the query returns the entities.
            const Entity root = scene.app.world().get<SceneMember>(e)->root;
            out.at(scene.app.world().get<SceneMeta>(root)->world) = views.images.at(e);
        }
        return out;
    };
    const auto single = images({});
    const auto pair = images({.worlds = 2, .offsets = {Vec3::zero(), Vec3{{0.6f, 0.0f, 0.0f}}}});
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(pair.size(), 2u);
    ASSERT_EQ(single[0].width, 64u);
    // Both images must match byte for byte. World 1's camera moves with its world by 0.6 m, so its
    // box stays at the same place in the picture; a box of the other world showing up in either
    // view would break the equality.
    EXPECT_EQ(pair[0].rgba, single[0].rgba);
    EXPECT_EQ(pair[1].rgba, single[0].rgba);
    // The box (0.8 0.2 0.2) to the right of the centre.
    const auto box = single[0].pixel(36, 24);
    // Two blank images would be equal as well, so this confirms that the box is really in the
    // picture: its red of 0.8 against a green of 0.2 must survive the lighting as at least a
    // factor of two.
    EXPECT_GT(box[0], 2 * box[1]);
}

// Prebaked environment cubes light the scene cameras; until they load (here: never) nothing else changes.
TEST(SpawnSceneFromModel, SceneCamerasCarryThePrebakedEnvironmentCubes) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "prebaked_env.xml";
    std::ofstream(path.parent_path() / "d.ktx2") << "not read: the app's asset reader holds no files";
    std::ofstream(path.parent_path() / "s.ktx2") << "not read";
    // The stream is a temporary that closes at the end of the statement, so the file is completely
    // written before load() reads it.
    std::ofstream(path) << "<mujoco><asset><texture name='diff' type='envdiff' file='d.ktx2'/>"
                           "<texture name='spec' type='envspec' file='s.ktx2'/></asset>"
                           "<worldbody><camera name='c' pos='0 0 3'/><geom type='box' size='0.1 0.1 0.1'/></worldbody>"
                           "</mujoco>";
    const auto model = load(path);
    ASSERT_TRUE(model);
    SpawnApp scene(std::make_shared<velor_app::asset::MemoryReader>(), 8, 8, Transform{}, 1.0f);
    SceneLoadingSettings settings;
    settings.worlds = 2;
    settings.camera_width = 32;
    settings.camera_height = 24;
    const SpawnSceneFromModel spawn{model, settings, ""};
    ASSERT_TRUE(spawn.apply(scene.app.world()));
    // SpawnApp's own camera has no SceneCamera and is left out of this query, so one camera in
    // each of two worlds gives 2.
    const auto cameras = scene.app.world().with<SceneCamera, velor_app::render::Camera3d>();
    ASSERT_EQ(cameras.size(), 2u);
    for (const Entity camera : cameras) {
        // Scene cameras are anti-aliased, from a first frame without history.
        const auto* anti_aliasing = scene.app.world().get<taa::TemporalAntiAliasing>(camera);
        ASSERT_TRUE(anti_aliasing);
        EXPECT_TRUE(anti_aliasing->reset);
        const auto* light = scene.app.world().get<velor_app::render::EnvironmentMapLight>(camera);
        ASSERT_TRUE(light);
        // The document sets no intensity of its own, so the expected value is that of a default
        // Visual.
        EXPECT_EQ(light->intensity, korvane_scene_descriptor::visuals::Visual{}.env_map_intensity);
        EXPECT_EQ(scene.app.world().resource<velor_app::asset::AssetServer>()->path_of(light->diffuse_map.untyped_id()),
                  "d.ktx2");
    }
    scene.frame();
    // Two scene cameras and SpawnApp's own camera make three images. They are rendered although
    // the cubes cannot load from the empty reader: a pending environment does not hold back a
    // view.
    EXPECT_EQ(scene.app.render()->world().resource<app::RenderedViews>()->images.size(), 3u);
}

// The scene's probes whose texture is loaded: one entity each, shared by
// the worlds, with the scene's diffuse cube and the probe's own texture;
// none without the scene's diffuse cube; a new spawn clears them.
TEST(SpawnSceneFromModel, ProbesWithALoadedTextureSpawnWithTheScenesDiffuseCube) {
    const auto dir = std::filesystem::path(::testing::TempDir());
    // Three cases in one list: a probe with a texture, one that names none, and one that names a
    // texture the scene does not have. Only the first may become an entity.
    const std::string probes = "<visual><probe texture='room' position='1 2 3' scale='2 4 6'/><probe/>"
                               "<probe texture='nowhere'/></visual>";
    const std::string geometry = "<worldbody><geom type='box' size='0.1 0.1 0.1'/></worldbody>";
    std::ofstream(dir / "probed.xml") << "<mujoco>" << probes
                                      << "<asset><texture name='diff' type='envdiff' file='d.ktx2'/>"
                                         "<texture name='spec' type='envspec' file='s.ktx2'/>"
                                         "<texture name='room' type='probe' file='room.ktx2'/></asset>"
                                      << geometry << "</mujoco>";
    std::ofstream(dir / "unlit_probe.xml") << "<mujoco>" << probes
                                           << "<asset><texture name='room' type='probe' file='room.ktx2'/></asset>"
                                           << geometry << "</mujoco>";
    for (const char* file : {"d.ktx2", "s.ktx2", "room.ktx2"}) std::ofstream(dir / file) << "not read";
    const auto probed = load(dir / "probed.xml"), unlit = load(dir / "unlit_probe.xml");
    ASSERT_TRUE(probed && unlit);
    SpawnApp scene(std::make_shared<velor_app::asset::MemoryReader>(), 8, 8, Transform{}, 1.0f);
    velor_app::World& w = scene.app.world();
    SceneLoadingSettings settings;
    // Three worlds, yet a single probe entity is expected below: probes belong to the scene as a
    // whole and are not repeated per world.
    settings.worlds = 3;
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
    // without them the commas in the initialiser would split the macro's argument.
    ASSERT_TRUE((SpawnSceneFromModel{probed, settings, ""}.apply(w)));
    const auto spawned = w.with<velor_app::render::LightProbe, Transform, velor_app::render::EnvironmentMapLight>();
    ASSERT_EQ(spawned.size(), 1u);
    const Transform& at = *w.get<Transform>(spawned[0]);
    EXPECT_EQ(at.translation, (Vec3{{1.0f, 2.0f, 3.0f}}));
    EXPECT_EQ(at.scale, (Vec3{{2.0f, 4.0f, 6.0f}}));
    EXPECT_EQ(at.rotation.w, 1.0f);
    const auto* light = w.get<velor_app::render::EnvironmentMapLight>(spawned[0]);
    const auto* server = w.resource<velor_app::asset::AssetServer>();
    EXPECT_EQ(server->path_of(light->diffuse_map.untyped_id()), "d.ktx2");
    EXPECT_EQ(server->path_of(light->specular_map.untyped_id()), "room.ktx2");
    EXPECT_EQ(light->intensity, korvane_scene_descriptor::visuals::Visual{}.env_map_intensity);
    EXPECT_TRUE(light->affects_lightmapped_mesh_diffuse);
    EXPECT_TRUE(w.has<SceneMember>(spawned[0]));
    // This scene has the same probes and the same room texture but no diffuse cube. An empty query
    // therefore shows two things: the earlier probe was removed by the new spawn, and none was
    // made in its place.
    ASSERT_TRUE((SpawnSceneFromModel{unlit, settings, ""}.apply(w)));
    EXPECT_TRUE(w.with<velor_app::render::LightProbe>().empty());
}

// Each world spawns its cameras and lights by its own switches; worlds past the list take the spawn's.
TEST(SpawnSceneFromModel, EachWorldsOwnSwitchesChooseItsCamerasAndLights) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "world_switches.xml";
    std::ofstream(path) << "<mujoco><worldbody><camera name='c' pos='0 0 3'/><light name='l' pos='0 0 2'/>"
                           "<geom type='box' size='0.1 0.1 0.1'/></worldbody></mujoco>";
    const auto model = load(path);
    ASSERT_TRUE(model);
    SpawnApp scene(std::make_shared<velor_app::asset::MemoryReader>(), 8, 8, Transform{}, 1.0f);
    SceneLoadingSettings settings;
    settings.worlds = 3;
    settings.spawn_lights = false;
    // The first switch of an entry is for lights, the second for cameras. World 0 gets a light and
    // no camera, world 1 a camera and no light. World 2 has no entry and takes the spawn's values:
    // lights are off above and cameras stay on, so cameras are in worlds 1 and 2 and the light
    // only in world 0.
    settings.per_world = {{true, false}, {false, true}};
    ASSERT_TRUE((SpawnSceneFromModel{model, settings, ""}.apply(scene.app.world())));
    velor_app::World& w = scene.app.world();
    auto world_of = [&](Entity e) { return w.get<SceneMeta>(w.get<SceneMember>(e)->root)->world; };
    std::vector<uint32_t> camera_worlds, light_worlds;
    for (const Entity e : w.with<SceneCamera, SceneMember>()) camera_worlds.push_back(world_of(e));
    for (const Entity e : w.with<app::Light3d, SceneMember>()) light_worlds.push_back(world_of(e));
    // The query promises no order by world, so the indices are sorted before the comparison. The
    // single light needs no sorting.
    std::sort(camera_worlds.begin(), camera_worlds.end());
    EXPECT_EQ(camera_worlds, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(light_worlds, (std::vector<uint32_t>{0}));
}

// A Radiance HDR sky of 4x2 texels, every texel (0.25, 0.5, 0.75).
void write_uniform_sky(const std::filesystem::path& path) {
    // Binary mode keeps the texel bytes and the header's line ends as written. In this format a
    // channel is its mantissa / 256 times a power of two, and an exponent byte of 128 means a
    // factor of 1, so 64 becomes 64 / 256 = 0.25. Rows of fewer than 8 texels are stored without
    // run-length coding, so plain bytes are enough.
    std::ofstream out(path, std::ios::binary);
    out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 4\n";
    for (int i = 0; i < 8; ++i) out << char(64) << char(128) << char(192) << char(128);
}

// The whole environment path of a scene: its EnvHDR panorama loaded, prefiltered
// by the framework's job and lighting the scene camera in the sky's colour.
TEST(SpawnSceneFromModel, AScenesPanoramaIsPrefilteredAndLightsItsCameras) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "panorama_scene";
    std::filesystem::create_directories(dir);
    write_uniform_sky(dir / "sky.hdr");
    std::ofstream(dir / "scene.xml") << "<mujoco><asset><texture name='sky' type='envhdr' file='sky.hdr'/></asset>"
                                        "<worldbody><camera name='c' pos='0 0 3'/>"
                                        "<geom type='sphere' size='0.5' rgba='1 1 1 1'/></worldbody></mujoco>";
    const auto model = load(dir / "scene.xml");
    ASSERT_TRUE(model);
    SpawnApp scene(std::make_shared<velor_app::asset::DirectoryReader>(dir.string()), 8, 8, Transform{}, 1.0f);
    // SpawnApp does not bring the prefilter job, so the test adds it, before the spawn and the
    // first update.
    scene.app.add_plugin(std::make_unique<velor_app::render::EnvPrefilterPlugin>());
    SceneLoadingSettings settings;
    settings.camera_width = 64;
    settings.camera_height = 48;
    const SpawnSceneFromModel spawn{model, settings, ""};
    ASSERT_TRUE(spawn.apply(scene.app.world()));
    // A scene with a panorama gets its environment from that image, so the uniform-colour light
    // that the boxes-and-capsules scene received is not inserted.
    EXPECT_FALSE(scene.app.world().has_resource<velor_app::render::SimpleEnvConfig>());
    scene.frame();
    // An empty entry means that no prefilter job is waiting any more: the two updates in frame()
    // were enough to load the panorama and process it.
    EXPECT_FALSE(scene.app.render()->world().resource<velor_app::render::PendingEnvPrefilter>()->entry);
    const Entity camera = scene.app.world().with<SceneCamera>().front();
    const auto lit = scene.app.render()->world().resource<app::RenderedViews>()->images.at(camera).pixel(32, 24);
    // The pixel is the centre of the 64x48 image, on the white sphere straight below the camera. A
    // white surface reflects the sky's tint, so its channels must rise as 0.25 < 0.5 < 0.75 do;
    // the lower bound rules out a nearly black result.
    EXPECT_GT(lit[0], 10);
    EXPECT_LT(lit[0], lit[1]);
    EXPECT_LT(lit[1], lit[2]);
}

TEST(SpawnSceneFromModel, WithoutAnAssetServerItFailsAndSpawnsNothing) {
    // No AssetPlugin is added, so the world has no AssetServer. The failure has to come before
    // anything is spawned, which the entity count of 0 confirms.
    velor_app::App app(false);
    const auto model = load(std::filesystem::path(VELORIN_MODELS_DIR) / "boxes_capsules.kvr.json");
    ASSERT_TRUE(model);
    auto roots = SpawnSceneFromModel{model, {}, ""}.apply(app.world());
    ASSERT_FALSE(roots);
    EXPECT_EQ(roots.error(), kNoAssetServer);
    EXPECT_EQ(app.world().entity_count(), 0u);
}

// A material showing a per-world dynamic texture gets one copy per world, each narrowed to its tile.
TEST(RenderAssets, APerWorldDynamicTextureGivesEachWorldItsTileOfTheAtlas) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "dynamic_screen.xml";
    std::ofstream(path) << "<mujoco><asset><texture name='screen' type='2d' builtin='dynamic' width='64' height='32' "
                           "_perinstance='true'/><material name='screen' texture='screen'/></asset>"
                           "<worldbody><geom type='box' size='0.1 0.1 0.1' material='screen'/>"
                           "<geom type='sphere' size='0.1' rgba='1 0 0 1'/></worldbody></mujoco>";
    const auto model = load(path);
    ASSERT_TRUE(model);
    velor_app::App app(false);
    app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(std::make_shared<velor_app::asset::MemoryReader>()));
    // Calls the asset step directly, without spawning entities; the last argument is the number of
    // worlds, here 4.
    auto assets =
        create_render_assets(*model, app.world(), *app.world().resource_mut<velor_app::asset::AssetServer>(), "", 4);
    ASSERT_TRUE(assets) << assets.error();
    ASSERT_EQ(assets->geoms.size(), 2u);
    const auto& atlas = assets->textures.dynamic_textures.at("screen");
    // Four worlds fit a square atlas of 2 columns by 2 rows, one tile per world.
    EXPECT_EQ(std::tuple(atlas.cols, atlas.rows, atlas.count), std::tuple(2u, 2u, 4u));
    const MaterialBinding& screen = assets->geoms[0].bundles.at(0).material;
    ASSERT_TRUE(screen.is_per_world());
    const auto& materials = *app.world().resource<velor_app::asset::Assets<app::TexturedMaterial>>();
    // Bindings hold type-erased handles. This casts one back to the concrete material type and
    // looks up the stored material; a handle of another type fails the expectation and gives null
    // instead of being dereferenced.
    const auto stored = [&](const BoxedHandle& handle) {
        const auto* typed =
            dynamic_cast<const velor_app::material::BoxedHandleOf<app::TexturedMaterial>*>(handle.get());
        EXPECT_NE(typed, nullptr);
        return typed != nullptr ? materials.get(typed->handle().id()) : nullptr;
    };
    const auto* world3 = stored(screen.resolve(3));
    ASSERT_TRUE(world3);
    EXPECT_EQ(world3->base_color_texture, atlas.handle);
    // One tile is half the atlas wide and high, so the texture coordinates are scaled by 1 / 2.
    // The vertical factor is compared by its absolute value, which accepts a flipped image axis
    // too.
    EXPECT_FLOAT_EQ(world3->material.uv_linear[0], 0.5f);
    EXPECT_FLOAT_EQ(std::abs(world3->material.uv_linear[3]), 0.5f);
    // World 3 is the tile at column 1, row 1: half a texture right and down of world 0's.
    const auto* world0 = stored(screen.resolve(0));
    // With two columns, world 3 lies at column 3 % 2 = 1 and row 3 / 2 = 1. Comparing with world 0
    // instead of with fixed offsets cancels any shift that both materials have in common.
    EXPECT_FLOAT_EQ(world3->material.uv_offset[0] - world0->material.uv_offset[0], 0.5f);
    EXPECT_FLOAT_EQ(world3->material.uv_offset[1] - world0->material.uv_offset[1], 0.5f);
    EXPECT_NE(screen.resolve(1)->id(), screen.resolve(2)->id());
    // The coloured sphere shares one material across worlds.
    EXPECT_FALSE(assets->geoms[1].bundles.at(0).material.is_per_world());
}

// A layer naming the skybox (loaded under the skybox key, not its name) is
// refused as a cube image; one naming no texture of the scene is not found.
TEST(RenderAssets, MaterialLayersOfACubeOrAMissingTextureAreLoggedAndLeftOut) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "sky_material.xml";
    std::ofstream(path) << "<mujoco><asset><texture name='sky' type='skybox' builtin='gradient' width='8' height='8'/>"
                           "<material name='on_sky' texture='sky'/></asset>"
                           "<worldbody><geom type='box' size='0.1 0.1 0.1' material='on_sky'/></worldbody></mujoco>";
    // The loader is called directly because the model is changed below, and load() would return it
    // as const. The file can be removed at once, since the model is already in memory.
    auto model = velorin::loader::load_model(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(model);
    // Adds a material that refers to a texture the scene does not define, directly in the loaded
    // model's material table.
    model->get_mut<velorin_hl::model::mesh::MeshModelSet>().materials["lost"].texture_name = "nowhere";
    velor_app::App app(false);
    app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(std::make_shared<velor_app::asset::MemoryReader>()));
    // The capture must exist before the assets are created, or the warnings would be missed. It is
    // limited to the texture target, from level Warn.
    velor_log_test::LogCapture log{std::string(velorin_render::kTextureTarget), velor_log::Level::Warn};
    auto assets =
        create_render_assets(*model, app.world(), *app.world().resource_mut<velor_app::asset::AssetServer>(), "", 1);
    // Unusable layers are not an error: creation succeeds and reports them only in the log. The
    // matcher below accepts the two messages in either order but fails on any additional one.
    ASSERT_TRUE(assets) << assets.error();
    EXPECT_THAT(log.messages(),
                ::testing::UnorderedElementsAre("StandardMaterial does not support cube-map or skybox images: \"sky\"",
                                              "Texture \"nowhere\" not found"));
}

TEST(MaterialBinding, SharedForEveryWorldPerWorldByIndexFallingBackToTheFirst) {
    // The binding only deals in handles, so a bare material store is enough and no app is needed.
    velor_app::asset::Assets<app::TexturedMaterial> materials;
    const auto a = materials.add({}), b = materials.add({}), c = materials.add({});
    const MaterialBinding shared = MaterialBinding::shared(a);
    // A shared binding ignores the world index, so even 1000 gives the one handle, whereas a
    // per-world binding of three handles accepts 0 to 2 and answers 3 with the first.
    EXPECT_EQ(shared.resolve(0)->id(), a.untyped_id());
    EXPECT_EQ(shared.resolve(1000)->id(), a.untyped_id());
    const MaterialBinding per_world = MaterialBinding::per_world({a, b, c});
    EXPECT_EQ(per_world.resolve(2)->id(), c.untyped_id());
    EXPECT_EQ(per_world.resolve(3)->id(), a.untyped_id());  // logged as out of range
    // A copy holds clones of the same handles.
    const MaterialBinding copy = per_world;
    EXPECT_TRUE(copy.is_per_world());
    EXPECT_EQ(copy.resolve(1)->id(), b.untyped_id());
}


// A UV sphere of radius 0.5 as an OBJ file: 64 segments, 32 rings.
void write_fine_sphere(const std::filesystem::path& path) {
    // Writes 33 rows of 64 vertices, from the pole at +Z to the one at -Z, 2112 in total. At both
    // poles a whole row shrinks to a point, which the face loop has to allow for.
    std::ofstream out(path);
    constexpr int kSegments = 64, kRings = 32;
    constexpr float kPi = 3.14159265f;
    for (int r = 0; r <= kRings; ++r) {
        const float polar = kPi * float(r) / kRings;
        for (int s = 0; s < kSegments; ++s) {
            const float azimuth = 2.0f * kPi * float(s) / kSegments;
            out << "v " << 0.5f * std::sin(polar) * std::cos(azimuth) << ' ' << 0.5f * std::sin(polar) * std::sin(azimuth)
                << ' ' << 0.5f * std::cos(polar) << '\n';
        }
    }
    // OBJ vertex indices start at 1, hence the + 1. The modulo closes the seam: segment 64 becomes
    // segment 0 of the same row, so at(0, 64) is 1 again and the sphere has no open edge.
    const auto at = [](int r, int s) { return r * kSegments + (s % kSegments) + 1; };
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            // A quad between two rows is split into two triangles. In the first band the upper
            // edge lies in the pole and in the last band the lower edge does, so the triangle
            // using that edge would have no area and is skipped.
            if (r > 0) out << "f " << at(r, s) << ' ' << at(r + 1, s) << ' ' << at(r, s + 1) << '\n';
            if (r + 1 < kRings) out << "f " << at(r, s + 1) << ' ' << at(r + 1, s) << ' ' << at(r + 1, s + 1) << '\n';
        }
    }
}

// Mesh assets are drawn simplified when the spawn asks, or for more than 100 worlds.
TEST(SpawnSceneFromModel, MeshesAreSimplifiedWhenAskedOrForMoreThanAHundredWorlds) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "fine_sphere_scene";
    std::filesystem::create_directories(dir);
    write_fine_sphere(dir / "ball.obj");
    std::ofstream(dir / "scene.xml") << "<mujoco><asset><mesh name='ball' file='ball.obj'/></asset>"
                                        "<worldbody><geom type='mesh' mesh='ball'/></worldbody></mujoco>";
    const auto model = load(dir / "scene.xml");
    ASSERT_TRUE(model);
    // Spawns the given number of worlds in a new app without rendering and returns the triangle
    // count of one mesh. The asset reader is empty, so the geometry comes from the loaded model.
    const auto triangles = [&](uint32_t worlds, bool simplify) {
        velor_app::App app(false);
        app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(std::make_shared<velor_app::asset::MemoryReader>()));
        SceneLoadingSettings settings;
        settings.worlds = worlds;
        settings.simplify_render_mesh = simplify;
        EXPECT_TRUE((SpawnSceneFromModel{model, settings, ""}.apply(app.world())));
        const auto parts = app.world().with<SceneGeometry, app::Mesh3d>();
        EXPECT_EQ(parts.size(), worlds);
        // The explicit size_t keeps this return type equal to the one at the end; a lambda with a
        // deduced return type does not accept two different ones.
        if (parts.empty()) return size_t{0};
        const auto& meshes = *app.world().resource<velor_app::asset::Assets<app::MeshAsset>>();
        const auto* mesh = meshes.get(app.world().get<app::Mesh3d>(parts.front())->handle.id());
        return mesh != nullptr ? mesh->indices.size() / 3 : 0;
    };
    const size_t full = triangles(1, false);
    // 64 segments by 32 bands by 2 triangles would be 4096; the skipped ones at the poles are 2 *
    // 64 = 128, which leaves 3968 = 2 * 64 * 31. The unsimplified mesh must keep exactly that
    // many.
    EXPECT_EQ(full, 2u * 64u * 31u);
    const size_t simplified = triangles(1, true);
    EXPECT_GT(simplified, 0u);
    // The simplified mesh must have fewer than 3968 * 9 / 10 = 3571 triangles. The limit is loose
    // because the exact number depends on the simplifier's error bound.
    EXPECT_LT(simplified, full * 9 / 10) << "a smooth sphere keeps what the error bound needs";
    // These two calls pin the threshold: 100 worlds still draw the full mesh, 101 switch to the
    // simplified one without being asked, with the same triangle count as on request.
    EXPECT_EQ(triangles(100, false), full);
    EXPECT_EQ(triangles(101, false), simplified);
}

}  // namespace
}  // namespace render_toolkit::scene
