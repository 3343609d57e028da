#pragma once
// The render plug-in's test app: one 64x48 camera at (0, 0, 3) looking down -Z
// at the origin, cleared to kClear, and the scenes its tests spawn.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "render_toolkit/app/render_plugin.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/render/components.hpp"
#include "velor_image/image.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"

namespace render_toolkit::app {

inline constexpr std::array<uint8_t, 4> kClear{20, 30, 40, 255};
inline constexpr std::array<uint8_t, 4> kRed{255, 0, 0, 255};

// A 1x1 cube image of one float colour on every face.
inline velor_image::ImageAsset uniform_cube(std::array<float, 3> c) {
    velor_image::ImageAsset image;
    image.width = image.height = 1;
    image.layers = 6;
    image.cube_view = true;
    image.format = velor_image::TextureFormat::Rgba32Float;
    for (int face = 0; face < 6; ++face) {
        for (float v : {c[0], c[1], c[2], 1.0f}) {
            const auto* b = reinterpret_cast<const uint8_t*>(&v);
            image.bytes.insert(image.bytes.end(), b, b + sizeof(float));
        }
    }
    return image;
}

// A 64x48 camera at (0, 0, 3) looking down -Z at the origin.
struct RenderedApp {
    velor_app::App app{true};
    velor_app::Entity camera;

    RenderedApp() {
        auto plugin = RenderPlugin::create();
        EXPECT_TRUE(plugin) << plugin.error();
        if (plugin) app.add_plugin(std::move(*plugin));
        ViewSettings settings;
        settings.clear_color = {kClear[0], kClear[1], kClear[2]};
        camera = app.world().spawn_with(
            Camera{true, RenderTargetInfo{64, 48, 1.0f, std::nullopt}}, Transform{Vec3{{0.0f, 0.0f, 3.0f}}},
            Projection{PerspectiveProjection{0.785398f, 64.0f / 48.0f, 0.1f, 100.0f}}, settings);
    }
    velor_app::World& world() { return app.world(); }
    velor_app::Entity spawn_red_box(Vec3 at) {
        auto& meshes = *world().resource_mut<velor_app::asset::Assets<MeshAsset>>();
        auto& materials = *world().resource_mut<velor_app::asset::Assets<StandardMaterial>>();
        StandardMaterial red;
        red.base_color = {1.0f, 0.0f, 0.0f, 1.0f};
        red.unlit = true;
        return world().spawn_with(Mesh3d{meshes.add(velor_pbr::box_mesh(0.5f, 0.5f, 0.5f))},
                                  velor_app::material::MeshMaterial<StandardMaterial>{materials.add(red)}, Transform{at});
    }
    // A rough ball at the origin that only its diffuse light shows.
    velor_app::Entity spawn_rough_ball(std::array<float, 4> base_color = StandardMaterial{}.base_color) {
        auto& meshes = *world().resource_mut<velor_app::asset::Assets<MeshAsset>>();
        auto& materials = *world().resource_mut<velor_app::asset::Assets<StandardMaterial>>();
        StandardMaterial rough;
        rough.base_color = base_color;
        rough.perceptual_roughness = 1.0f;
        rough.reflectance = 0.0f;
        return world().spawn_with(Mesh3d{meshes.add(velor_pbr::sphere_mesh(0.5f))},
                                  velor_app::material::MeshMaterial<StandardMaterial>{materials.add(rough)}, Transform{});
    }
    // The frame just run as drawn for `of`.
    velor_pbr::RenderedImage drawn(velor_app::Entity of) {
        app.update();
        const RenderedViews* views = app.render()->world().resource<RenderedViews>();
        EXPECT_NE(views, nullptr);
        if (views == nullptr || !views->images.count(of)) return {};
        EXPECT_FALSE(views->error) << *views->error;
        return views->images.at(of);
    }
    // The camera's image of the frame just run, through a PNG file.
    velor_pbr::RenderedImage frame(const std::string& name) {
        app.update();
        const RenderedViews* views = app.render()->world().resource<RenderedViews>();
        EXPECT_NE(views, nullptr);
        if (views == nullptr || !views->images.count(camera)) return {};
        EXPECT_FALSE(views->error) << *views->error;
        const std::string path = (std::filesystem::temp_directory_path() / ("render_plugin_" + name + ".png")).string();
        EXPECT_TRUE(velor_pbr::write_png(path, views->images.at(camera)));
        auto read = velor_pbr::read_png(path);
        EXPECT_TRUE(read) << read.error();
        std::filesystem::remove(path);
        return read ? std::move(*read) : velor_pbr::RenderedImage{};
    }
};

}  // namespace render_toolkit::app
