#include "render_toolkit/io/scene_texture_table.hpp"

#include "render_toolkit/app/image_textures.hpp"
#include "render_toolkit/io/texture_loading.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/image/image_loaders.hpp"
#include "velor_log/log.hpp"
#include "velorin_render/texture_plan.hpp"

namespace render_toolkit::io {

velorin_render::TextureTable decode_scene_textures(const std::map<std::string, kvr::Texture>& textures,
                                                   const std::filesystem::path& scene_directory,
                                                   uint32_t instance_count, velor_pbr::Renderer& renderer) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(
        std::make_shared<velor_app::asset::DirectoryReader>(scene_directory.string())));
    velor_app::asset::init_asset<velor_image::ImageAsset>(app);
    auto& server = *app.world().resource_mut<velor_app::asset::AssetServer>();
    server.register_loader(std::make_shared<velor_app::image::ImageLoader>());
    server.register_loader(std::make_shared<velor_app::image::TextureLoader>());
    const TextureLoadResult loaded = load_textures(textures, app.world(), server, "", instance_count);
    server.wait_for_loads();
    app.update();

    velorin_render::TextureTable table;
    const auto& images = *app.world().resource<velor_app::asset::Assets<velor_image::ImageAsset>>();
    for (const auto& [name, texture] : loaded.handles) {
        const velor_image::ImageAsset* image = images.get(texture.handle.id());
        if (image == nullptr || !image->data_present) continue;  // failed (the server logged it) or GPU-filled
        auto converted = app::renderer_texture(*image);
        velor_utils::Result<velor_pbr::TextureId> id = velor_utils::error(converted ? "" : converted.error());
        if (converted) {
            if (const auto* flat = std::get_if<velor_pbr::TextureData>(&*converted)) {
                id = renderer.add_texture(*flat);
            } else {
                id = renderer.add_cube_texture(std::get<velor_pbr::CubeTextureData>(*converted));
            }
        }
        if (!id) {
            velor_log::warn(velorin_render::kTextureTarget, "texture {} is not drawn: {}", name, id.error());
            continue;
        }
        table[name] = {*id, texture.type};
    }
    return table;
}

}  // namespace render_toolkit::io
