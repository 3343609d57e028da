// The renderer as a plug-in: main-world entities extracted every frame and
// drawn offscreen (needs a Vulkan device; lavapipe on CI).

#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/app/render_settings.hpp"
#include "render_toolkit/render_utils/bake.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "render_toolkit/shader/boxed_material.hpp"
#include "render_toolkit/taa/mip_bias.hpp"
#include "render_toolkit/taa/view_components.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "velor_app/asset/assets.hpp"
#include "velor_app/render/components.hpp"
#include "velor_app/render/env_prefilter.hpp"
#include "velor_app/render/simple_env.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/tonemap.hpp"
#include "velor_pbr/transform.hpp"
#include "rendered_app.hpp"

namespace render_toolkit::app {
namespace {

using velor_app::Entity;
using velor_app::asset::Assets;
using velor_app::material::MeshMaterial;

void expect_corners_clear(const velor_pbr::RenderedImage& image) {
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 47u}, {63u, 47u}}) {
        EXPECT_EQ(image.pixel(x, y), kClear) << x << "," << y;
    }
}

TEST(RenderPlugin, ARedUnlitBoxIsRedAtTheCentreThenMovesWithItsTransformAndGoesWhenDespawned) {
    RenderedApp scene;
    const Entity box = scene.spawn_red_box(Vec3::zero());
    const velor_pbr::RenderedImage first = scene.frame("centre");
    ASSERT_EQ(first.width, 64u);
    ASSERT_EQ(first.height, 48u);
    EXPECT_EQ(first.pixel(32, 24), kRed);
    expect_corners_clear(first);

    // 0.9 to the right at depth 3: the box's centre lands near x = 32 + 32 * 0.9 / (3 tan 22.5° * 4/3).
    scene.world().get_mut<Transform>(box)->translation = Vec3{{0.9f, 0.0f, 0.0f}};
    const velor_pbr::RenderedImage moved = scene.frame("moved");
    EXPECT_EQ(moved.pixel(50, 24), kRed);
    EXPECT_EQ(moved.pixel(14, 24), kClear);
    expect_corners_clear(moved);

    scene.world().despawn(box);
    const velor_pbr::RenderedImage gone = scene.frame("gone");
    EXPECT_EQ(gone.pixel(50, 24), kClear);
    EXPECT_EQ(gone.pixel(32, 24), kClear);
}

// A material made, edited and attached through the type-erased interfaces
// draws as its edits say, of either standard kind; its UV map is the
// material's own.
TEST(RenderPlugin, ABoxedMaterialAddedThroughTheInterfacesDraws) {
    for (const bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured" : "standard");
        RenderedApp scene;
        std::unique_ptr<shader::CommonMaterial> box;
        if (textured) {
            TexturedMaterial material;
            material.material.unlit = true;
            box = std::make_unique<shader::BoxedMaterialOf<TexturedMaterial>>(material);
        } else {
            box = std::make_unique<shader::BoxedMaterialOf<StandardMaterial>>(StandardMaterial{.unlit = true});
        }
        box->color_mut() = {0.0f, 1.0f, 0.0f, 1.0f};
        const shader::UvTransformRef uv = box->uv_transform_mut();
        uv.offset = {0.5f, 0.25f};
        std::unique_ptr<shader::BoxedMaterialHandle> handle = shader::add_boxed_material(scene.world(), std::move(box));
        const auto* standard = dynamic_cast<const shader::BoxedHandleOf<StandardMaterial>*>(handle.get());
        const auto* layered = dynamic_cast<const shader::BoxedHandleOf<TexturedMaterial>*>(handle.get());
        ASSERT_EQ(layered != nullptr, textured);
        const StandardMaterial& stored =
            textured ? scene.world().resource<Assets<TexturedMaterial>>()->get(layered->handle().id())->material
                     : *scene.world().resource<Assets<StandardMaterial>>()->get(standard->handle().id());
        EXPECT_EQ(stored.uv_offset, (std::array<float, 2>{0.5f, 0.25f}));
        auto& meshes = *scene.world().resource_mut<Assets<MeshAsset>>();
        const Entity cube =
            scene.world().spawn_with(Mesh3d{meshes.add(velor_pbr::box_mesh(0.5f, 0.5f, 0.5f))}, Transform{});
        velor_app::Commands commands(scene.world());
        shader::insert_boxed_material_handle(commands, cube, std::move(handle));
        commands.apply();
        const velor_pbr::RenderedImage image = scene.frame(textured ? "boxed_textured" : "boxed_standard");
        EXPECT_EQ(image.pixel(32, 24), (std::array<uint8_t, 4>{0, 255, 0, 255}));
        expect_corners_clear(image);
    }
}

TEST(RenderPlugin, HiddenEntitiesAndInactiveCamerasAreNotDrawn) {
    RenderedApp scene;
    const Entity box = scene.spawn_red_box(Vec3::zero());
    scene.world().insert(box, Visibility{false});
    EXPECT_EQ(scene.frame("hidden").pixel(32, 24), kClear);
    scene.world().get_mut<Visibility>(box)->visible = true;
    EXPECT_EQ(scene.frame("shown").pixel(32, 24), kRed);
    // A second camera of no size is left out; the first still draws.
    const Entity empty = scene.world().spawn_with(Camera{true, RenderTargetInfo{0, 0, 1.0f, std::nullopt}}, Transform{},
                                                  Projection{PerspectiveProjection{}});
    EXPECT_EQ(scene.frame("empty_target").pixel(32, 24), kRed);
    EXPECT_FALSE(scene.app.render()->world().resource<RenderedViews>()->images.count(empty));
    scene.world().get_mut<Camera>(scene.camera)->is_active = false;
    scene.app.update();
    EXPECT_FALSE(scene.app.render()->world().resource<RenderedViews>()->images.count(scene.camera));
}

TEST(RenderPlugin, AChangedMaterialIsDrawnInTheNextFrame) {
    RenderedApp scene;
    const Entity box = scene.spawn_red_box(Vec3::zero());
    EXPECT_EQ(scene.frame("before").pixel(32, 24), kRed);
    const auto id = scene.world().get<MeshMaterial<StandardMaterial>>(box)->handle.id();
    scene.world().resource_mut<Assets<StandardMaterial>>()->get_mut(id)->base_color = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(scene.frame("after").pixel(32, 24), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST(RenderPlugin, AMeshOrMaterialTheRendererRefusesIsLeftOutAndTheRestIsDrawn) {
    RenderedApp scene;
    scene.spawn_red_box(Vec3::zero());
    auto& meshes = *scene.world().resource_mut<Assets<MeshAsset>>();
    auto& standard = *scene.world().resource_mut<Assets<StandardMaterial>>();
    auto& textured = *scene.world().resource_mut<Assets<TexturedMaterial>>();
    const auto red = scene.world().resource<Assets<StandardMaterial>>()->get(
        scene.world().get<MeshMaterial<StandardMaterial>>(scene.world().with<Mesh3d>().front())->handle.id());
    StandardMaterial blue = *red;
    blue.base_color = {0.0f, 0.0f, 1.0f, 1.0f};
    // No triangles; then a base colour layer that is a cube image.
    scene.world().spawn_with(Mesh3d{meshes.add(velor_pbr::MeshData{})},
                             MeshMaterial<StandardMaterial>{standard.add(blue)}, Transform{Vec3{{0.0f, 0.0f, 1.0f}}});
    velor_image::ImageAsset cube;
    cube.width = cube.height = 1;
    cube.layers = 6;
    cube.cube_view = true;
    cube.format = velor_image::TextureFormat::Rgba32Float;
    cube.bytes.assign(6 * 16, 0);
    TexturedMaterial on_cube{blue};
    on_cube.base_color_texture = scene.world().resource_mut<Assets<velor_image::ImageAsset>>()->add(cube);
    scene.world().spawn_with(Mesh3d{meshes.add(velor_pbr::box_mesh(0.5f, 0.5f, 0.5f))},
                             MeshMaterial<TexturedMaterial>{textured.add(on_cube)},
                             Transform{Vec3{{0.0f, 0.0f, 1.0f}}});
    for (int frame = 0; frame < 2; ++frame) {
        const velor_pbr::RenderedImage image = scene.frame("refused");
        EXPECT_EQ(image.pixel(32, 24), kRed);
        expect_corners_clear(image);
    }
}

// Point clouds over the scene: a yellow disc where the point projects, the
// device copy following revisions only, and the camera's layers choosing
// the clouds it sees.
TEST(RenderPlugin, PointCloudsAreLaidOverTheCamerasWhoseLayersSeeThem) {
    // The disc's core is 1.1 times its colour, clamped; pixels off its centre a little less.
    const auto yellow = [](const std::array<uint8_t, 4>& px) { return px[0] > 240 && px[1] > 240 && px[2] < 8; };
    RenderedApp scene;
    scene.spawn_red_box(Vec3::zero());
    PointCloud cloud;
    cloud.points = {{{0.0f, 0.0f, 0.0f, 8.0f}, {1.0f, 1.0f, 0.0f, 1.0f}}};
    cloud.revision = 1;
    // The entity's Transform places the points: 0.9 to the right, as the moved box above.
    const Entity points = scene.world().spawn_with(cloud, Transform{Vec3{{0.9f, 0.0f, 0.0f}}});
    velor_pbr::RenderedImage image = scene.frame("cloud");
    EXPECT_TRUE(yellow(image.pixel(50, 24)));
    EXPECT_EQ(image.pixel(32, 24), kRed) << "the scene under the cloud stays";
    EXPECT_EQ(image.pixel(56, 24), kClear) << "a disc of 8 pixels";
    expect_corners_clear(image);

    // New points under the old revision are not taken; a new revision is.
    scene.world().get_mut<PointCloud>(points)->points[0].position_size = {-1.8f, 0.0f, 0.0f, 8.0f};
    EXPECT_TRUE(yellow(scene.frame("same_revision").pixel(50, 24)));
    scene.world().get_mut<PointCloud>(points)->revision = 2;
    image = scene.frame("new_revision");
    EXPECT_TRUE(yellow(image.pixel(14, 24)));
    EXPECT_EQ(image.pixel(50, 24), kClear);

    // A camera seeing world 0 only leaves a cloud of world 1 out.
    scene.world().insert(points, RenderPlacement{1, 0});
    EXPECT_TRUE(yellow(scene.frame("other_world_seen").pixel(14, 24))) << "a camera without layers sees every world";
    auto& layers = scene.world().get_mut<ViewSettings>(scene.camera)->layers;
    layers = velor_pbr::world_layers(0, 2, velor_pbr::kLayersPerWorld);
    EXPECT_EQ(scene.frame("other_world").pixel(14, 24), kClear);
    scene.world().get_mut<RenderPlacement>(points)->world = 0;
    EXPECT_TRUE(yellow(scene.frame("own_world").pixel(14, 24)));

    scene.world().insert(points, Visibility{false});
    EXPECT_EQ(scene.frame("hidden_cloud").pixel(14, 24), kClear);
    scene.world().despawn(points);
    EXPECT_EQ(scene.frame("despawned_cloud").pixel(32, 24), kRed);
}

// The clouds are tested against the scene's depth, single- and multisampled:
// a point behind the box is hidden by it, one in front of it or beside it
// shows, and one on the box's top shows its whole disc.
TEST(RenderPlugin, PointCloudsAreHiddenBehindTheSceneAndShowInFrontOfIt) {
    const auto yellow = [](const std::array<uint8_t, 4>& px) { return px[0] > 240 && px[1] > 240 && px[2] < 8; };
    // Off its core a disc shows 0.82 times its colour.
    const auto disc = [](const std::array<uint8_t, 4>& px) { return px[0] > 220 && px[1] > 220 && px[2] < 8; };
    for (const uint32_t msaa : {1u, 4u}) {
        SCOPED_TRACE(msaa);
        RenderedApp scene;
        scene.world().get_mut<ViewSettings>(scene.camera)->msaa = msaa;
        scene.spawn_red_box(Vec3::zero());  // its top at z 0.5, 2.5 below the camera
        PointCloud cloud;
        const std::array<float, 4> colour{1.0f, 1.0f, 0.0f, 1.0f};
        cloud.points = {{{-0.25f, 0.0f, 1.0f, 6.0f}, colour},    // in front of the box: x 25
                        {{0.25f, 0.0f, -1.0f, 6.0f}, colour},    // behind it: x 36
                        {{1.2f, 0.0f, -1.0f, 6.0f}, colour},     // behind its plane, beside it: x 49
                        {{0.0f, 0.3f, 0.5f, 6.0f}, colour}};     // on its top: (32, 17)
        cloud.revision = 1;
        scene.world().spawn_with(cloud, Transform{});
        const velor_pbr::RenderedImage image = scene.frame("cloud_depth");
        EXPECT_TRUE(yellow(image.pixel(25, 24)));
        EXPECT_EQ(image.pixel(36, 24), kRed);
        EXPECT_TRUE(yellow(image.pixel(49, 24)));
        for (const auto& [dx, dy] : std::array<std::pair<int, int>, 5>{{{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}}}) {
            EXPECT_TRUE(disc(image.pixel(32 + dx, 17 + dy))) << dx << "," << dy;
        }
    }
}

// What a dynamic texture's writer does: new pixels in the image show in the next frame.
TEST(RenderPlugin, AnImageRewrittenInPlaceIsDrawnWithItsNewPixels) {
    RenderedApp scene;
    velor_image::ImageAsset pixel;
    pixel.width = pixel.height = 1;
    pixel.bytes = {255, 0, 0, 255};
    auto& images = *scene.world().resource_mut<Assets<velor_image::ImageAsset>>();
    const auto image = images.add(pixel);
    TexturedMaterial material;
    material.material.unlit = true;
    material.base_color_texture = image;
    scene.world().spawn_with(
        Mesh3d{scene.world().resource_mut<Assets<MeshAsset>>()->add(velor_pbr::box_mesh(0.5f, 0.5f, 0.5f))},
        MeshMaterial<TexturedMaterial>{scene.world().resource_mut<Assets<TexturedMaterial>>()->add(material)},
        Transform{});
    EXPECT_EQ(scene.frame("texture_before").pixel(32, 24), kRed);
    scene.world().resource_mut<Assets<velor_image::ImageAsset>>()->get_mut(image.id())->bytes = {0, 255, 0, 255};
    EXPECT_EQ(scene.frame("texture_after").pixel(32, 24), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

// A textured material's detail normal map reaches the renderer with its
// strength: under light from straight above, its tilt darkens the box's top
// unless the strength is 0.
TEST(RenderPlugin, ATexturedMaterialsDetailNormalMapTiltsItsShading) {
    RenderedApp scene;
    auto& images = *scene.world().resource_mut<Assets<velor_image::ImageAsset>>();
    const auto texel = [&](std::vector<uint8_t> rgba) {
        velor_image::ImageAsset image;
        image.width = image.height = 1;
        image.format = velor_image::TextureFormat::Rgba8Unorm;
        image.bytes = std::move(rgba);
        return images.add(image);
    };
    const ImageHandle flat = texel({128, 128, 255, 255});
    const ImageHandle tilted = texel({204, 128, 230, 255});
    scene.world().spawn_with(Light3d{velor_pbr::Light{.kind = velor_pbr::LightKind::Directional, .intensity = 2.0f}},
                             Transform{});
    const Entity box = scene.world().spawn_with(
        Mesh3d{scene.world().resource_mut<Assets<MeshAsset>>()->add(velor_pbr::box_mesh(0.5f, 0.5f, 0.5f))},
        Transform{});
    const auto top = [&](std::optional<ImageHandle> detail, float strength, const std::string& name) {
        TexturedMaterial material;
        material.material.perceptual_roughness = 1.0f;
        material.material.reflectance = 0.0f;
        material.normal_texture = flat;
        material.extension.detail_normal_map_texture = detail;
        material.extension.detail = {1.0f, 1.0f, strength, 0.0f};
        scene.world().insert(
            box, MeshMaterial<TexturedMaterial>{scene.world().resource_mut<Assets<TexturedMaterial>>()->add(material)});
        scene.frame(name);
        return scene.frame(name).pixel(32, 24)[0];
    };
    const uint8_t plain = top(std::nullopt, 1.0f, "detail_none");
    EXPECT_GT(plain, 40);
    EXPECT_LT(top(tilted, 1.0f, "detail_tilted"), plain - 5);
    EXPECT_EQ(top(tilted, 0.0f, "detail_zero_strength"), plain);
}


// A camera's image-based light from two cube images: uniform irradiance on a diffuse sphere.
TEST(RenderPlugin, ACamerasEnvironmentMapLightLightsItsView) {
    RenderedApp scene;
    const std::array<float, 3> sky{0.2f, 0.4f, 0.6f}, base{0.8f, 0.6f, 0.4f};
    auto& images = *scene.world().resource_mut<Assets<velor_image::ImageAsset>>();
    scene.world().insert(
        scene.camera, velor_app::render::EnvironmentMapLight{images.add(uniform_cube(sky)), images.add(uniform_cube({0, 0, 0})), 1.5f});
    scene.world().get_mut<ViewSettings>(scene.camera)->exposure = 0.5f;
    scene.spawn_rough_ball({base[0], base[1], base[2], 1.0f});
    const velor_pbr::RenderedImage image = scene.frame("environment");
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(image.pixel(32, 24)[k], velor_pbr::linear_to_srgb_byte(base[k] * sky[k] * 1.5f * 0.5f), 1) << k;
    }
    expect_corners_clear(image);
}

// A skybox image that is not a cube (a picture read without a grid of faces) is left out of the view,
// which is drawn as without a sky, frame after frame.
TEST(RenderPlugin, ASkyboxImageThatIsNotACubeIsLeftOutAndTheViewDrawn) {
    RenderedApp scene;
    velor_image::ImageAsset flat;
    flat.width = flat.height = 2;
    flat.format = velor_image::TextureFormat::Rgba8UnormSrgb;
    flat.bytes.assign(2 * 2 * 4, 200);
    auto& images = *scene.world().resource_mut<Assets<velor_image::ImageAsset>>();
    scene.world().insert(scene.camera, velor_app::render::Skybox{images.add(std::move(flat)), 1000.0f});
    scene.spawn_red_box(Vec3{{0.0f, 0.0f, 0.0f}});
    for (int frame = 0; frame < 2; ++frame) {
        const velor_pbr::RenderedImage image = scene.frame("flat_skybox");
        EXPECT_EQ(image.pixel(32, 24), kRed);
        expect_corners_clear(image);
    }
}

// The uniform-colour environment light through the framework's job: its cubes filled by the plug-in.
TEST(RenderPlugin, TheSimpleEnvironmentLightLightsCamerasInItsColour) {
    RenderedApp scene;
    scene.app.add_plugin(std::make_unique<velor_app::render::SimpleEnvPlugin>());
    scene.world().insert(scene.camera, velor_app::render::Camera3d{});
    scene.world().get_mut<ViewSettings>(scene.camera)->exposure = 1.0f / 2000.0f;
    scene.spawn_rough_ball();
    EXPECT_EQ(scene.frame("unlit_env").pixel(32, 24), (std::array<uint8_t, 4>{0, 0, 0, 255}));  // disabled: no light
    scene.world().insert_resource(velor_app::render::SimpleEnvConfig{{0.2f, 0.4f, 0.6f, 1.0f}, 2000.0f, true});
    scene.frame("simple_env");  // the cubes are filled in this frame's render set
    const auto lit = scene.frame("simple_env").pixel(32, 24);
    EXPECT_GT(lit[0], 20);
    EXPECT_LT(lit[0], lit[1]);
    EXPECT_LT(lit[1], lit[2]);
    expect_corners_clear(scene.frame("simple_env"));
}

// A panorama prefiltered into the two cubes by the framework's job, the passes run by the plug-in:
// a uniform sky gives a uniform irradiance of its own colour.
TEST(RenderPlugin, APrefilteredPanoramaLightsTheCameraThatCarriesItsCubes) {
    RenderedApp scene;
    scene.app.add_plugin(std::make_unique<velor_app::render::EnvPrefilterPlugin>());
    const std::array<float, 3> sky{0.2f, 0.4f, 0.6f};
    velor_image::ImageAsset panorama;
    panorama.width = 64;
    panorama.height = 32;
    panorama.format = velor_image::TextureFormat::Rgba32Float;
    for (uint32_t i = 0; i < 64 * 32; ++i) {
        for (float v : {sky[0], sky[1], sky[2], 1.0f}) {
            const auto* b = reinterpret_cast<const uint8_t*>(&v);
            panorama.bytes.insert(panorama.bytes.end(), b, b + sizeof(float));
        }
    }
    auto& images = *scene.world().resource_mut<Assets<velor_image::ImageAsset>>();
    const velor_app::render::PendingEnvEntry job{images.add(panorama),
                                                 images.add(velor_app::render::prefilter_diffuse_target()),
                                                 images.add(velor_app::render::prefilter_specular_target())};
    scene.world().insert_resource(velor_app::render::PendingEnvPrefilter{job});
    scene.world().insert(scene.camera, velor_app::render::Camera3d{});
    scene.world().insert(scene.camera, velor_app::render::EnvironmentMapLight{job.diffuse, job.specular, 1.5f});
    scene.world().get_mut<ViewSettings>(scene.camera)->exposure = 0.5f;
    scene.spawn_rough_ball();
    scene.frame("prefilter");  // the job is recorded in this frame
    EXPECT_FALSE(scene.app.render()->world().resource<velor_app::render::PendingEnvPrefilter>()->entry);
    const auto lit = scene.frame("prefiltered").pixel(32, 24);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(lit[k], velor_pbr::linear_to_srgb_byte(sky[k] * 1.5f * 0.5f), 2) << k;
}


// A camera inside a light probe's box sees by the probe's cubes, the
// smallest box where two hold it; outside every box, by its own. The
// instances inside a box are lit by it, in every world at its offset.
TEST(RenderPlugin, LightProbesLightTheirCamerasViewsAndTheInstancesInsideThem) {
    RenderedApp scene;
    const std::array<float, 3> own{0.2f, 0.4f, 0.6f}, probe{0.7f, 0.1f, 0.1f}, base{0.8f, 0.6f, 0.4f};
    auto& images = *scene.world().resource_mut<Assets<velor_image::ImageAsset>>();
    const auto black = images.add(uniform_cube({0, 0, 0}));
    scene.world().insert(scene.camera,
                         velor_app::render::EnvironmentMapLight{images.add(uniform_cube(own)), black, 1.5f});
    scene.world().get_mut<ViewSettings>(scene.camera)->exposure = 0.5f;
    scene.spawn_rough_ball({base[0], base[1], base[2], 1.0f});
    velor_app::Commands commands(scene.world());
    const Entity box = render_utils::bake::spawn_probe(commands, images.add(uniform_cube(probe)), black,
                                                       Vec3{{0.0f, 0.0f, 3.0f}}, Vec3{{1.0f, 1.0f, 1.0f}}, 1.5f);
    // A larger box about the camera, above the ball.
    render_utils::bake::spawn_probe(commands, images.add(uniform_cube({0.0f, 0.9f, 0.0f})), black,
                                    Vec3{{0.0f, 0.0f, 4.0f}}, Vec3{{5.0f, 5.0f, 5.0f}}, 1.5f);
    commands.apply();
    const auto lit_by = [&](std::array<float, 3> sky, const char* name) {
        const auto pixel = scene.frame(name).pixel(32, 24);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(pixel[k], velor_pbr::linear_to_srgb_byte(base[k] * sky[k] * 1.5f * 0.5f), 1) << name << k;
        }
    };
    lit_by(probe, "probe");
    scene.world().get_mut<Transform>(box)->translation = Vec3{{0.0f, 0.0f, 3.6f}};  // the camera on no face
    lit_by({0.0f, 0.9f, 0.0f}, "outer_probe");
    for (const Entity e : scene.world().with<velor_app::render::LightProbe>()) scene.world().despawn(e);
    lit_by(own, "own");
    // A box about the ball, not the camera, lights the ball.
    render_utils::bake::spawn_probe(commands, images.add(uniform_cube(probe)), black, Vec3::zero(),
                                    Vec3{{2.0f, 2.0f, 2.0f}}, 1.5f);
    commands.apply();
    lit_by(probe, "ball_in_probe");
    // A scene's probe stands in every spawned world at that world's offset:
    // moved off the ball by world 0's, then back about it as world 1's.
    scene.world().spawn_with(scene::SceneMeta{0, Vec3{{5.0f, 0.0f, 0.0f}}});
    lit_by(own, "probe_in_an_offset_world");
    scene.world().spawn_with(scene::SceneMeta{1, Vec3::zero()});
    lit_by(probe, "probe_in_every_world");
}

TEST(LightProbe, ItsVolumeIsTheUnitCubeOfItsTransform) {
    const Quat quarter_z = Quat::from_axis_angle(Vec3{{0.0f, 0.0f, 1.0f}}, 1.5707963f);
    const Transform tall{Vec3{{1.0f, 0.0f, 0.0f}}, quarter_z, Vec3{{4.0f, 1.0f, 1.0f}}};
    const struct {
        Transform probe;
        Vec3 point;
        bool held;
    } cases[] = {
        {Transform{}, Vec3{{0.5f, -0.5f, 0.5f}}, true},  // a corner
        {Transform{}, Vec3{{0.51f, 0.0f, 0.0f}}, false},
        {Transform{Vec3{{0.0f, 0.0f, 2.0f}}, Quat::identity(), Vec3{{1.0f, 1.0f, 3.0f}}}, Vec3{{0.0f, 0.0f, 3.4f}}, true},
        {tall, Vec3{{1.0f, 1.9f, 0.0f}}, true},  // the long axis turned onto y
        {tall, Vec3{{2.9f, 0.0f, 0.0f}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_utils::bake::probe_volume_holds(c.probe, c.point), c.held)
            << c.point[0] << " " << c.point[1] << " " << c.point[2];
    }
}

TEST(RenderEffects, TheOpaqueMethodTheCamerasSettingsAndTheSceneSwitchesChooseTheViewsPath) {
    visual::VisualConfig occlusion;
    occlusion.ssao_enabled = true;  // reaches views through the cameras' components only
    ssao::ScreenSpaceAmbientOcclusion ultra;
    ultra.quality_level = {ssao::QualityKind::Ultra};
    ultra.constant_object_thickness = 2.0f;
    ultra.radius = 1.5f;
    visual::VisualConfig gi;
    gi.ssgi_enabled = true;
    gi.ssgi_settings.intensity = 2.5f;
    gi.ssgi_settings.resolution_scale = 4;
    gi.ssgi_settings.r_num_step = 16;
    // A camera's own settings, as the Scenes view writes them.
    ssgi::ScreenSpaceGlobalIllumination camera;
    camera.intensity = 0.5f;
    camera.resolution_scale = 1;
    camera.r_num_step = 64;
    const DefaultOpaqueRendererMethod forward{OpaqueRendererMethod::Forward};
    const DefaultOpaqueRendererMethod deferred{OpaqueRendererMethod::Deferred};
    struct Case {
        const DefaultOpaqueRendererMethod* method;
        const visual::VisualConfig* config;
        const ssgi::ScreenSpaceGlobalIllumination* camera;
        const ssao::ScreenSpaceAmbientOcclusion* camera_occlusion;
        bool deferred, occlusion;
        const ssgi::ScreenSpaceGlobalIllumination* screen_space;  // the settings the view takes
    };
    for (const Case& c : {Case{nullptr, &occlusion, nullptr, &ultra, false, false, nullptr},
                          Case{&forward, &gi, &camera, &ultra, false, false, nullptr},
                          Case{&deferred, nullptr, nullptr, nullptr, true, false, nullptr},
                          Case{&deferred, &occlusion, nullptr, nullptr, true, false, nullptr},
                          Case{&deferred, nullptr, nullptr, &ultra, true, true, nullptr},
                          Case{&deferred, &gi, nullptr, nullptr, true, false, &gi.ssgi_settings},
                          Case{&deferred, &gi, &camera, nullptr, true, false, &camera},
                          Case{&deferred, &occlusion, &camera, &ultra, true, true, &camera},
                          Case{&deferred, nullptr, &camera, nullptr, true, false, &camera}}) {
        velor_pbr::View view;
        const taa::TemporalAntiAliasing anti_aliasing{false};
        apply_render_effects(view, c.method, c.config, 7, c.camera, c.camera_occlusion, &anti_aliasing, true);
        EXPECT_EQ(view.deferred, c.deferred);
        // Forward views too, through their motion-vector prepass.
        EXPECT_TRUE(view.temporal_anti_aliasing.has_value());
        if (view.temporal_anti_aliasing) {
            EXPECT_EQ(view.temporal_anti_aliasing->frame, 7u);
            EXPECT_FALSE(view.temporal_anti_aliasing->reset);
        }
        EXPECT_EQ(view.ambient_occlusion.has_value(), c.occlusion);
        if (view.ambient_occlusion) {
            EXPECT_EQ(view.ambient_occlusion->slice_count, 9u) << "Ultra";
            EXPECT_EQ(view.ambient_occlusion->samples_per_slice_side, 3u);
            EXPECT_FLOAT_EQ(view.ambient_occlusion->thickness, 2.0f);
            EXPECT_FLOAT_EQ(view.ambient_occlusion->radius, 1.5f);
        }
        ASSERT_EQ(view.screen_space_gi.has_value(), c.screen_space != nullptr);
        if (view.screen_space_gi) {
            // Every setting reaches the chain, not only the intensity.
            EXPECT_FLOAT_EQ(view.screen_space_gi->intensity, c.screen_space->intensity);
            EXPECT_EQ(view.screen_space_gi->resolution_scale, c.screen_space->resolution_scale);
            EXPECT_EQ(view.screen_space_gi->r_num_step, c.screen_space->r_num_step);
        }
    }
}

// A forward camera given the component gets the motion-vector prepass marker
// and is anti-aliased through it: a turned box's edges, hard in the camera's
// plain frame, are blends after eight jittered frames; without the marker the
// forward view goes without.
TEST(RenderEffects, AForwardCameraIsAntiAliasedThroughItsMotionVectorPrepass) {
    const DefaultOpaqueRendererMethod forward{OpaqueRendererMethod::Forward};
    const taa::TemporalAntiAliasing anti_aliasing{false};
    velor_pbr::View unmarked;
    apply_render_effects(unmarked, &forward, nullptr, 3, nullptr, nullptr, &anti_aliasing, false);
    EXPECT_FALSE(unmarked.temporal_anti_aliasing.has_value());

    RenderedApp scene;
    scene.world().insert_resource(forward);
    const Entity box = scene.spawn_red_box(Vec3{{0.0f, 0.0f, 0.0f}});
    scene.world().get_mut<Transform>(box)->rotation = Quat::from_axis_angle(Vec3{{0.0f, 0.0f, 1.0f}}, 0.37f);
    const velor_pbr::RenderedImage hard = scene.frame("forward_plain");
    scene.world().insert(scene.camera, taa::TemporalAntiAliasing{});
    velor_pbr::RenderedImage smoothed;
    for (int frame = 0; frame < 8; ++frame) smoothed = scene.frame("forward_taa");
    EXPECT_TRUE(scene.world().has<taa::MotionVectorPrepass>(scene.camera));
    ASSERT_EQ(hard.rgba.size(), smoothed.rgba.size());
    // Blended red: between the box's full red and the background, on pixels where the plain frame has neither.
    int blends = 0;
    for (uint32_t y = 0; y < hard.height; ++y) {
        for (uint32_t x = 0; x < hard.width; ++x) {
            const int was = hard.pixel(x, y)[0];
            const int now = smoothed.pixel(x, y)[0];
            blends += std::abs(now - was) > 20 ? 1 : 0;
        }
    }
    EXPECT_GT(blends, 10) << "the forward camera's edges were not anti-aliased";
}

// Anti-aliasing is the camera's choice: without the component a deferred view
// has none, a reset reaches the view once, and a multisampled view goes without.
TEST(RenderEffects, TemporalAntiAliasingFollowsTheCamerasComponentAndItsResetLastsOneFrame) {
    const DefaultOpaqueRendererMethod deferred{OpaqueRendererMethod::Deferred};
    velor_pbr::View plain;
    apply_render_effects(plain, &deferred, nullptr, 3);
    EXPECT_TRUE(plain.deferred);
    EXPECT_FALSE(plain.temporal_anti_aliasing.has_value());

    const taa::TemporalAntiAliasing fresh;
    EXPECT_TRUE(fresh.reset) << "a new camera starts without history";
    velor_pbr::View reset;
    apply_render_effects(reset, &deferred, nullptr, 3, nullptr, nullptr, &fresh);
    ASSERT_TRUE(reset.temporal_anti_aliasing.has_value());
    EXPECT_TRUE(reset.temporal_anti_aliasing->reset);

    velor_pbr::View multisampled;
    multisampled.msaa = 4;
    apply_render_effects(multisampled, &deferred, nullptr, 3, nullptr, nullptr, &fresh);
    EXPECT_FALSE(multisampled.temporal_anti_aliasing.has_value());

    // Through the plug-in: the extraction clears the flag once the render world has it.
    RenderedApp scene;
    scene.world().insert_resource(deferred);
    scene.world().insert(scene.camera, taa::TemporalAntiAliasing{});
    scene.app.update();
    EXPECT_FALSE(scene.world().get<taa::TemporalAntiAliasing>(scene.camera)->reset);
    scene.world().get_mut<taa::TemporalAntiAliasing>(scene.camera)->reset = true;
    scene.app.update();
    EXPECT_FALSE(scene.world().get<taa::TemporalAntiAliasing>(scene.camera)->reset);
    // An inactive camera is not drawn, so its reset waits for it.
    scene.world().get_mut<taa::TemporalAntiAliasing>(scene.camera)->reset = true;
    scene.world().get_mut<Camera>(scene.camera)->is_active = false;
    scene.app.update();
    EXPECT_TRUE(scene.world().get<taa::TemporalAntiAliasing>(scene.camera)->reset);
}

// Anti-aliasing sharpens a camera's textures by a mip bias of -1 unless the
// camera has its own, and the drawn view samples its textures with that bias:
// a box whose texture is green down to level 2 and red below shows green at
// one level finer (its top lands between levels 2 and 3 unbiased).
TEST(RenderPlugin, ACameraWithAntiAliasingSamplesItsTexturesOneMipLevelFiner) {
    RenderedApp scene;
    velor_image::ImageAsset mipped;
    mipped.width = mipped.height = 128;
    mipped.mip_levels = 8;
    for (uint32_t level = 0; level < 8; ++level) {
        const uint8_t red = level >= 3 ? 255 : 0;
        for (uint32_t p = 0; p < (128u >> level) * (128u >> level); ++p)
            mipped.bytes.insert(mipped.bytes.end(), {red, uint8_t(255 - red), 0, 255});
    }
    TexturedMaterial material;
    material.material.unlit = true;
    material.base_color_texture = scene.world().resource_mut<Assets<velor_image::ImageAsset>>()->add(mipped);
    scene.world().spawn_with(
        Mesh3d{scene.world().resource_mut<Assets<MeshAsset>>()->add(velor_pbr::box_mesh(0.5f, 0.5f, 0.5f))},
        MeshMaterial<TexturedMaterial>{scene.world().resource_mut<Assets<TexturedMaterial>>()->add(material)},
        Transform{});
    const auto unbiased = scene.frame("mip_unbiased").pixel(32, 24);
    EXPECT_GT(unbiased[0], 60) << "levels 2 and 3 blend";

    scene.world().insert(scene.camera, taa::TemporalAntiAliasing{});
    const Entity own = scene.world().spawn_with(taa::TemporalAntiAliasing{}, taa::MipBias{0.5f});
    const auto biased = scene.frame("mip_biased").pixel(32, 24);
    ASSERT_NE(scene.world().get<taa::MipBias>(scene.camera), nullptr);
    EXPECT_FLOAT_EQ(scene.world().get<taa::MipBias>(scene.camera)->bias, -1.0f);
    EXPECT_FLOAT_EQ(scene.world().get<taa::MipBias>(own)->bias, 0.5f) << "a camera's own bias is kept";
    EXPECT_LT(biased[0], 10);
    EXPECT_GT(biased[1], 245);
}

// A dark ball resting on a dark floor under ambient light only, drawn by the
// plug-in with the deferred method; the scene's occlusion switch decides
// whether the crease beside the ball darkens.
struct ContactScene {
    velor_app::App app{true};
    Entity camera;
    velor_pbr::Vec3 eye{{0.0f, -3.0f, 2.0f}};
    velor_pbr::Quat look = velor_pbr::Quat::from_axis_angle(velor_pbr::Vec3{{1, 0, 0}}, std::atan2(3.0f, 1.7f));

    ContactScene() {
        auto plugin = RenderPlugin::create();
        EXPECT_TRUE(plugin) << plugin.error();
        if (plugin) app.add_plugin(std::move(*plugin));
        auto& w = app.world();
        w.insert_resource(DefaultOpaqueRendererMethod{OpaqueRendererMethod::Deferred});
        w.insert_resource(visual::VisualConfig{});
        w.insert_resource(AmbientLight{velor_pbr::Ambient{{1.0f, 1.0f, 1.0f}, 6.0f}});
        auto& meshes = *w.resource_mut<Assets<MeshAsset>>();
        auto& materials = *w.resource_mut<Assets<StandardMaterial>>();
        const auto dark = [&](float grey) {
            StandardMaterial m;
            m.base_color = {grey, grey, grey, 1.0f};
            m.perceptual_roughness = 1.0f;
            m.reflectance = 0.0f;
            return materials.add(m);
        };
        w.spawn_with(Mesh3d{meshes.add(velor_pbr::plane_mesh(4.0f, 4.0f))}, MeshMaterial<StandardMaterial>{dark(0.1f)},
                     Transform{});
        w.spawn_with(Mesh3d{meshes.add(velor_pbr::sphere_mesh(0.5f, 64, 32))},
                     MeshMaterial<StandardMaterial>{dark(0.2f)}, Transform{Vec3{{0.0f, 0.0f, 0.5f}}});
        Transform at{eye};
        at.rotation = look;
        camera = w.spawn_with(Camera{true, RenderTargetInfo{128, 128, 1.0f, std::nullopt}}, at,
                              Projection{PerspectiveProjection{0.785398f, 1.0f, 0.01f, 100.0f}}, ViewSettings{});
    }
    // Another camera at the same place.
    Entity spawn_camera() {
        const auto& first = app.world();
        return app.world().spawn_with(*first.get<Camera>(camera), *first.get<Transform>(camera),
                                      *first.get<Projection>(camera), ViewSettings{});
    }
    velor_pbr::RenderedImage frame(bool occlusion) {
        app.world().resource_mut<visual::VisualConfig>()->ssao_enabled = occlusion;
        app.update();
        return image_of(camera);
    }
    // Of the frame just run.
    velor_pbr::RenderedImage image_of(Entity e) {
        const RenderedViews* views = app.render()->world().resource<RenderedViews>();
        EXPECT_TRUE(views != nullptr && views->images.count(e));
        if (views == nullptr || !views->images.count(e)) return {};
        EXPECT_FALSE(views->error) << *views->error;
        return views->images.at(e);
    }
    std::pair<uint32_t, uint32_t> pixel_of(velor_pbr::Vec3 point) const {
        const velor_pbr::Mat4 view_projection =
            velor_pbr::perspective_infinite_reversed(0.785398f, 1.0f, 0.01f) * velor_pbr::rigid_inverse(eye, look);
        const velor_pbr::Vec3 ndc = velor_pbr::transform_point(view_projection, point);
        return {uint32_t((ndc[0] + 1.0f) * 64.0f), uint32_t((1.0f - ndc[1]) * 64.0f)};
    }
    // The darkest linear-red ratio of `occluded` over `open` in the 5 x 5 pixels about a point.
    float darkest_near(const velor_pbr::RenderedImage& occluded, const velor_pbr::RenderedImage& open,
                       velor_pbr::Vec3 point) const {
        const auto [x, y] = pixel_of(point);
        float darkest = 1.0f;
        if (occluded.rgba.size() != open.rgba.size() || open.width != 128) return 0.0f;
        for (uint32_t py = y - 2; py <= y + 2; ++py)
            for (uint32_t px = x - 2; px <= x + 2; ++px) {
                const float lit = velor_pbr::srgb_to_linear(open.pixel(px, py)[0] / 255.0f);
                darkest = std::min(darkest, velor_pbr::srgb_to_linear(occluded.pixel(px, py)[0] / 255.0f) / lit);
            }
        return darkest;
    }
};

TEST(RenderEffects, OcclusionSwitchedOnInTheSceneDarkensTheContactCreaseOfADeferredView) {
    // One application each: the anti-aliasing history of one image would blend into the other.
    ContactScene scene, occluding;
    const velor_pbr::RenderedImage open = scene.frame(false);
    const velor_pbr::RenderedImage occluded = occluding.frame(true);
    // The denoiser spreads a crease's occlusion over its neighbours: the
    // darkest pixel is less dark than a noisy one.
    for (const velor_pbr::Vec3 crease : {velor_pbr::Vec3{{0.52f, 0.0f, 0.0f}}, velor_pbr::Vec3{{-0.52f, 0.0f, 0.0f}}}) {
        EXPECT_LT(scene.darkest_near(occluded, open, crease), 0.85f) << crease[0];
    }
    // Open floor far from the ball stays lit.
    EXPECT_GT(scene.darkest_near(occluded, open, velor_pbr::Vec3{{1.3f, 0.8f, 0.0f}}), 0.85f);
}

// Occlusion is a camera's own: beside a camera without settings, one with
// them darkens the crease, and one with a larger radius darkens the floor
// further out; the scene's switch is off.
TEST(RenderEffects, EachCameraDrawsItsOwnOcclusionSettings) {
    ContactScene scene;
    const Entity plain = scene.camera;
    const Entity occluded = scene.spawn_camera();
    const Entity small = scene.spawn_camera();
    const Entity large = scene.spawn_camera();
    scene.app.world().insert(occluded, ssao::ScreenSpaceAmbientOcclusion{});
    scene.app.world().insert(small, ssao::ScreenSpaceAmbientOcclusion{.radius = 0.1f});
    scene.app.world().insert(large, ssao::ScreenSpaceAmbientOcclusion{.radius = 1.5f});
    scene.frame(false);
    const velor_pbr::RenderedImage open = scene.image_of(plain);
    for (const velor_pbr::Vec3 crease : {velor_pbr::Vec3{{0.52f, 0.0f, 0.0f}}, velor_pbr::Vec3{{-0.52f, 0.0f, 0.0f}}}) {
        EXPECT_LT(scene.darkest_near(scene.image_of(occluded), open, crease), 0.85f) << crease[0];
    }
    const velor_pbr::Vec3 out{{0.0f, -0.9f, 0.0f}};
    const float small_ratio = scene.darkest_near(scene.image_of(small), open, out);
    const float large_ratio = scene.darkest_near(scene.image_of(large), open, out);
    EXPECT_GT(small_ratio, 0.9f);
    EXPECT_LT(large_ratio, small_ratio - 0.05f);
    // Taken off, the camera's crease opens again (its anti-aliasing history fading out).
    scene.app.world().remove<ssao::ScreenSpaceAmbientOcclusion>(occluded);
    for (int i = 0; i < 8; ++i) scene.frame(false);
    EXPECT_GT(scene.darkest_near(scene.image_of(occluded), scene.image_of(plain), velor_pbr::Vec3{{0.52f, 0.0f, 0.0f}}),
              0.95f);
}

// A camera carrying the SSGI settings component: the chain's own occlusion,
// from its diffuse tracer, darkens the crease, with the scene's switches off.
TEST(RenderEffects, ACameraCarryingSsgiSettingsTakesTheChainsOcclusion) {
    ContactScene scene, gathering;
    gathering.app.world().insert(gathering.camera, ssgi::ScreenSpaceGlobalIllumination{});
    const velor_pbr::RenderedImage open = scene.frame(false);
    velor_pbr::RenderedImage gathered;
    for (int i = 0; i < 3; ++i) gathered = gathering.frame(false);
    for (const velor_pbr::Vec3 crease : {velor_pbr::Vec3{{0.52f, 0.0f, 0.0f}}, velor_pbr::Vec3{{-0.52f, 0.0f, 0.0f}}}) {
        EXPECT_LT(scene.darkest_near(gathered, open, crease), 0.9f) << crease[0];
    }
    EXPECT_GT(scene.darkest_near(gathered, open, velor_pbr::Vec3{{1.3f, 0.8f, 0.0f}}), 0.85f) << "open floor";
}

}  // namespace
}  // namespace render_toolkit::app
