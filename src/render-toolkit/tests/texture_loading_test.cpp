// Scene textures through the asset server into the renderer: a PNG file
// texture on a plane (needs a Vulkan device; lavapipe on CI), and the keys,
// cubes and atlases the load makes.

#include "render_toolkit/io/texture_loading.hpp"

#include <gtest/gtest.h>

#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/io/scene_texture_table.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/image/image_loaders.hpp"
#include "velor_gpu/device.hpp"
#include "velor_image/write.hpp"
#include "velor_pbr/primitives.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_render/material_creation.hpp"

namespace render_toolkit::io {
namespace {

using velor_app::asset::Assets;
using velor_image::ImageAsset;

// RGBA bytes, laid out like the pixels read back, so they serve both as the texture's input and as
// the expected output.
constexpr std::array<uint8_t, 4> kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

// 32x32: red, green across the top half; blue, white across the bottom.
std::vector<uint8_t> quadrant_png() {
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // Row 0 is the top of the picture, so y < 16 selects red and green.
            const auto& c = y < 16 ? (x < 16 ? kRed : kGreen) : (x < 16 ? kBlue : kWhite);
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    }
    return velor_image::encode_png(pixels, 32, 32).value();
}

// The path is kept as given; load_textures resolves it against the scene's directory.
kvr::Texture file_texture(std::string path, kvr::TextureType type = kvr::TextureType::D2) {
    kvr::Texture t;
    t.source = kvr::texture_source::File{std::move(path)};
    t.type_ = type;
    t.gen_mipmaps = false;
    return t;
}

kvr::Texture dynamic_texture(uint32_t w, uint32_t h) {
    kvr::Texture t;
    t.source = kvr::DynamicTextureDesc{w, h, 4, true};
    return t;
}

// An app with an asset server that reads from memory. The reader is shared with the plugin, so a
// test can still add files after construction. The renderer is not part of it: a test that draws
// adds the RenderPlugin itself.
struct TextureApp {
    std::shared_ptr<velor_app::asset::MemoryReader> files = std::make_shared<velor_app::asset::MemoryReader>();
    velor_app::App app;

    explicit TextureApp(bool rendering) : app(rendering) {
        // The plugin has to come first, since server() dereferences the AssetServer resource and
        // the loaders are registered through it.
        app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(files));
        velor_app::asset::init_asset<ImageAsset>(app);
        server().register_loader(std::make_shared<velor_app::image::ImageLoader>());
        server().register_loader(std::make_shared<velor_app::image::TextureLoader>());
    }
    velor_app::asset::AssetServer& server() { return *app.world().resource_mut<velor_app::asset::AssetServer>(); }
    // Every load runs as if the scene lay in scenes/room, which is the base for relative paths.
    TextureLoadResult load(const std::map<std::string, kvr::Texture>& textures, uint32_t instances = 1) {
        return load_textures(textures, app.world(), server(), "scenes/room", instances);
    }
};

TEST(SceneTextures, APngTextureOnAPlaneShowsItsQuadrantsThroughTheRenderer) {
    TextureApp textures(true);
    textures.files->insert("scenes/textures/quadrants.png", quadrant_png());
    auto plugin = app::RenderPlugin::create();
    ASSERT_TRUE(plugin) << plugin.error();
    textures.app.add_plugin(std::move(*plugin));
    // The path climbs out of the scene's directory: scenes/room with ../textures/quadrants.png
    // becomes scenes/textures/quadrants.png, the key under which the file was inserted.
    const TextureLoadResult loaded = textures.load({{"quadrants", file_texture("../textures/quadrants.png")}});
    ASSERT_TRUE(loaded.handles.count("quadrants"));

    velor_app::World& world = textures.app.world();
    app::TexturedMaterial material;
    // Unlit keeps light and shading out of the result, so the texture's colours can be compared
    // exactly below.
    material.material.unlit = true;
    material.base_color_texture = loaded.handles.at("quadrants").handle;
    world.spawn_with(app::Mesh3d{world.resource_mut<Assets<app::MeshAsset>>()->add(velor_pbr::plane_mesh(1.0f, 1.0f))},
                     velor_app::material::MeshMaterial<app::TexturedMaterial>{
                         world.resource_mut<Assets<app::TexturedMaterial>>()->add(material)},
                     Transform{});
    // 64x64 at (0, 0, 4), 45° field of view: the plane spans x, y in [13, 51].
    const auto camera = world.spawn_with(Camera{true, RenderTargetInfo{64, 64, 1.0f, std::nullopt}},
                                         Transform{Vec3{{0.0f, 0.0f, 4.0f}}},
                                         Projection{PerspectiveProjection{0.785398f, 1.0f, 0.1f, 100.0f}});
    // Waiting here keeps the image from depending on how quickly the PNG is decoded.
    textures.server().wait_for_loads();
    textures.app.update();
    textures.app.update();
    const auto* views = textures.app.render()->world().resource<app::RenderedViews>();
    // Both the resource and this camera's image have to exist before at() is called.
    ASSERT_TRUE(views && views->images.count(camera));
    const velor_pbr::RenderedImage& image = views->images.at(camera);
    // Half the view's height at distance 4 is 4 x tan(22.5°), about 1.66, so the plane's edge at 1
    // lies some 19 pixels from the centre at 32. The quadrant centres are then near 22 and 42,
    // well away from the filtered borders between colours.
    EXPECT_EQ(image.pixel(22, 22), kRed);
    EXPECT_EQ(image.pixel(42, 22), kGreen);
    EXPECT_EQ(image.pixel(22, 42), kBlue);
    EXPECT_EQ(image.pixel(42, 42), kWhite);
    // This pixel lies outside the plane and shows the opaque black background.
    EXPECT_EQ(image.pixel(2, 2), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

TEST(SceneTextures, EnvironmentKeysSkyboxAndDynamicAtlases) {
    // No renderer is started and no file is put into the reader, so the checks below concern what
    // the load call sets up at once, before any picture arrives.
    TextureApp textures(false);
    kvr::Texture hdr = file_texture("sky.hdr", kvr::TextureType::EnvHDR);
    kvr::Texture sky = file_texture("sky.png", kvr::TextureType::Skybox);
    const TextureLoadResult loaded = textures.load({{"env", hdr},
                                                    {"sky", sky},
                                                    {"skybox", file_texture("plain.png")},
                                                    {"screen", dynamic_texture(256, 256)},
                                                    {"huge", dynamic_texture(8192, 8192)},
                                                    {"empty", dynamic_texture(0, 16)}},
                                                   5);
    ASSERT_TRUE(loaded.pending_env);
    const auto& images = *textures.app.world().resource<Assets<ImageAsset>>();
    const ImageAsset* diffuse = images.get(loaded.handles.at(kDiffuseEnvKey).handle.id());
    const ImageAsset* specular = images.get(loaded.handles.at(kSpecularEnvKey).handle.id());
    ASSERT_TRUE(diffuse && specular);
    // Six layers are the faces of a cube. The specular cube's five levels are 256, 128, 64, 32 and
    // 16 pixels wide.
    EXPECT_EQ(std::tuple(diffuse->width, diffuse->mip_levels, diffuse->layers), std::tuple(16u, 1u, 6u));
    EXPECT_EQ(std::tuple(specular->width, specular->mip_levels, specular->layers), std::tuple(256u, 5u, 6u));
    EXPECT_EQ(loaded.handles.at(kSkyboxKey).type, kvr::TextureType::Skybox);  // the D2 "skybox" gave way
    // Two entries compete for the skybox key. The path shows that the handle belongs to sky.png
    // and not to plain.png, which the type alone would not prove.
    EXPECT_EQ(textures.server().path_of(loaded.handles.at(kSkyboxKey).handle.untyped_id()), "scenes/room/sky.png");

    const DynamicTextureEntry& screen = loaded.dynamic_textures.at("screen");
    // Five instances are laid out in a nearly square grid: 3 columns, then 2 rows to hold them,
    // with one of the six cells left over. At 256 pixels a cell the atlas is 768 x 512.
    EXPECT_EQ(std::tuple(screen.cols, screen.rows, screen.count, screen.per_instance), std::tuple(3u, 2u, 5u, true));
    const ImageAsset* atlas = images.get(screen.handle.id());
    ASSERT_TRUE(atlas);
    EXPECT_EQ(std::pair(atlas->width, atlas->height), std::pair(768u, 512u));
    const DynamicTextureEntry& huge = loaded.dynamic_textures.at("huge");
    // The same 3 x 2 grid would need 24576 x 16384 pixels here. The atlas falls back to a single
    // cell with a count of 1, keeping the requested 8192 width instead of shrinking it.
    EXPECT_EQ(std::tuple(huge.cols, huge.rows, huge.count), std::tuple(1u, 1u, 1u));
    EXPECT_EQ(images.get(huge.handle.id())->width, 8192u);
    // A texture with a zero side is left out of both maps, so a lookup by its name must allow for
    // a missing entry.
    EXPECT_FALSE(loaded.dynamic_textures.count("empty"));
    EXPECT_FALSE(loaded.handles.count("empty"));
}

// A scene file's PNG decoded from beside it into a table of renderer
// textures, and the scene's material made from the table drawing it on a
// plane seen from above.
TEST(SceneTextures, ASceneFilesTexturesAreDecodedForItsMaterials) {
    const std::filesystem::path scene = std::filesystem::path(VELORIN_RENDER_SCENES_DIR) / "textured_plane.xml";
    auto model = velorin::loader::load_model(scene.string());
    ASSERT_TRUE(model);
    // The renderer is built on a reference to this device, so the device has to outlive it.
    auto device = velor_gpu::Device::create();
    ASSERT_TRUE(device) << device.error();
    auto renderer = velor_pbr::Renderer::create(**device);
    ASSERT_TRUE(renderer) << renderer.error();
    const auto& meshes = model->get<velorin_hl::model::mesh::MeshModelSet>();
    // Texture files are looked up relative to the scene file's own directory, hence parent_path.
    const velorin_render::TextureTable table = decode_scene_textures(meshes.textures, scene.parent_path(), 1, **renderer);
    ASSERT_EQ(table.count("quadrants"), 1u);
    // Materials are created from the finished table, so the textures have to be decoded first.
    auto created = velorin_render::create_materials(meshes.materials, table, **renderer);
    ASSERT_TRUE(created) << created.error();
    ASSERT_EQ(created->materials.count("quadrants"), 1u);
    auto plane = (*renderer)->add_mesh(velor_pbr::plane_mesh(1.0f, 1.0f));
    ASSERT_TRUE(plane) << plane.error();
    velor_pbr::Frame frame;
    frame.instances.push_back({*plane, created->materials.at("quadrants")});
    velor_pbr::Light sun;
    sun.intensity = 10000.0f;  // lux
    // The light shines along -z, straight onto the front of the plane.
    sun.direction = velor_pbr::Vec3{{0.0f, 0.0f, -1.0f}};
    frame.lights.push_back(sun);
    velor_pbr::View view;
    view.width = view.height = 64;
    view.camera.position = velor_pbr::Vec3{{0.0f, 0.0f, 3.0f}};
    view.camera.fovy = 0.785398f;
    // EV100 12 stands for 2^12 = 4096. A fully white diffuse surface under 10000 lux reflects
    // about 10000 / π = 3183, which this exposure scales to about 0.65, so white turns out bright
    // without clipping.
    view.camera.exposure = 1.0f / (1.2f * 4096.0f);  // EV100 12
    auto images = (*renderer)->render(frame, std::span(&view, 1));
    ASSERT_TRUE(images) << images.error();
    // Each quadrant's colour dominates at its centre: red, green on top; blue, white below.
    const velor_pbr::RenderedImage& image = images->front();
    // From distance 3 the plane's edges lie about 26 pixels from the centre, which puts the
    // quadrant centres near 19 and 45.
    const auto red = image.pixel(20, 20), green = image.pixel(44, 20), blue = image.pixel(20, 44),
               white = image.pixel(44, 44);
    // The plane is lit, so exact colours are not expected and the channels are compared by ratio:
    // a red of 200 needs green and blue below 50. The multiplication is done in int, so four times
    // a byte does not wrap.
    EXPECT_GT(red[0], 4 * std::max(red[1], red[2]));
    EXPECT_GT(green[1], 4 * std::max(green[0], green[2]));
    EXPECT_GT(blue[2], 4 * std::max(blue[0], blue[1]));
    // White has no dominant channel, so its weakest one has to be bright instead.
    EXPECT_GT(std::min({white[0], white[1], white[2]}), 150);
    (*renderer).reset();
}

}  // namespace
}  // namespace render_toolkit::io
