/*
 * Loads a scene's textures through a short-lived app, uploads them to the renderer and returns a
 * table from texture name to renderer id. Environment and skybox images sit under fixed keys,
 * which the two lookup functions read to build the light and the skybox. If the caller asks for
 * the decoded images, they come back keyed by renderer id, and the packing step uses such a map to
 * fill textures made from separate roughness and metallic images. A texture that fails is left out
 * of the table and the rest carry on.
 */
#include "render_toolkit/io/scene_texture_table.hpp"

#include "render_toolkit/app/image_textures.hpp"
#include "render_toolkit/io/texture_loading.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/image/image_loaders.hpp"
#include "velor_image/orm.hpp"
#include "velor_log/log.hpp"
#include "korvane_scene_descriptor/visuals/visual.hpp"
#include "velorin/compile/components.hpp"
#include "velorin_render/texture_plan.hpp"

namespace render_toolkit::io {

namespace {
constexpr std::string_view kOrmNotSynthesised = "a packed roughness and metallic texture is not drawn: {}";
constexpr std::string_view kPanoramaNotDrawn = "environment panorama is not drawn: {}";

// The panorama's two cubes from the device's prefilter passes, under the keys
// the environment light is found by; a panorama that failed to load was logged by the server.
void prefilter_panorama_into(const velor_app::render::PendingEnvEntry& job,
                             const velor_app::asset::Assets<velor_image::ImageAsset>& images,
                             velor_pbr::Renderer& renderer, velorin_render::TextureTable& table) {
    const velor_image::ImageAsset* source = images.get(job.source.id());
    if (source == nullptr || !source->data_present) return;
    auto converted = app::renderer_texture(*source);
    const auto* flat = converted ? std::get_if<velor_pbr::TextureData>(&*converted) : nullptr;
    // The error handed on tells two failures apart: an image that converts but is a cube gets its
    // own text, while a failed conversion keeps its message.
    auto cubes = flat != nullptr ? renderer.prefilter_environment(*flat)
                                 : velor_utils::Result<velor_pbr::PrefilteredEnvironment>(velor_utils::error(
                                       converted ? std::string("a cube, not a panorama") : converted.error()));
    if (!cubes) {
        velor_log::warn(velorin_render::kTextureTarget, fmt::runtime(kPanoramaNotDrawn), cubes.error());
        return;
    }
    // Both keys are written together or not at all, as scene_environment needs the pair.
    table[kDiffuseEnvKey] = {cubes->diffuse, kvr::TextureType::EnvHDR};
    table[kSpecularEnvKey] = {cubes->specular, kvr::TextureType::EnvHDR};
}

}  // namespace

velorin_render::TextureTable decode_scene_textures(const std::map<std::string, kvr::Texture>& textures,
                                                   const std::filesystem::path& scene_directory,
                                                   uint32_t instance_count, velor_pbr::Renderer& renderer,
                                                   std::map<velor_pbr::TextureId, velor_image::ImageAsset>* decoded) {
    // This app exists only to run the asset server; it goes away when the function returns, so
    // whatever must last is uploaded to the renderer or copied into decoded.
    velor_app::App app(false);
    app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(
        std::make_shared<velor_app::asset::DirectoryReader>(scene_directory.string())));
    velor_app::asset::init_asset<velor_image::ImageAsset>(app);
    auto& server = *app.world().resource_mut<velor_app::asset::AssetServer>();
    server.register_loader(std::make_shared<velor_app::image::ImageLoader>());
    server.register_loader(std::make_shared<velor_app::image::TextureLoader>());
    // The directory is empty because the reader is already rooted at the scene directory; passing
    // it again would apply it twice.
    const TextureLoadResult loaded = load_textures(textures, app.world(), server, "", instance_count);
    // The images are looked up only after the loads have finished and one update has run, since
    // load_textures returns handles, not finished images.
    server.wait_for_loads();
    app.update();

    velorin_render::TextureTable table;
    const auto& images = *app.world().resource<velor_app::asset::Assets<velor_image::ImageAsset>>();
    for (const auto& [name, texture] : loaded.handles) {
        const velor_image::ImageAsset* image = images.get(texture.handle.id());
        if (image == nullptr || !image->data_present) continue;  // failed (the server logged it) or GPU-filled
        auto converted = app::renderer_texture(*image);
        // Starts as an error and is replaced once an upload runs, so a failed conversion and a
        // failed upload share the warning below.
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
        // Only flat images are copied, so a cube's id is not found in this map.
        if (decoded != nullptr && std::holds_alternative<velor_pbr::TextureData>(*converted)) {
            decoded->emplace(*id, *image);
        }
    }
    if (loaded.pending_env) prefilter_panorama_into(*loaded.pending_env, images, renderer, table);
    return table;
}

std::optional<velor_pbr::EnvironmentLight> scene_environment(const velorin_core::model::Model& model,
                                                             const velorin_render::TextureTable& textures) {
    const auto diffuse = textures.find(kDiffuseEnvKey), specular = textures.find(kSpecularEnvKey);
    // The light needs both cubes, so a scene with only one of them gets none.
    if (diffuse == textures.end() || specular == textures.end()) return std::nullopt;
    const auto* visuals = model.try_get<velorin::compile::Visuals>();
    return velor_pbr::EnvironmentLight{diffuse->second.image, specular->second.image,
                                       visuals ? visuals->visual.env_map_intensity : kvr::Visual{}.env_map_intensity};
}

std::optional<velor_pbr::Skybox> scene_skybox(const velorin_core::model::Model& model,
                                              const velorin_render::TextureTable& textures) {
    const auto found = textures.find(kSkyboxKey);
    // The type is checked because load_textures files a procedural cube under this key with
    // whatever type it was declared with.
    if (found == textures.end() || found->second.type != kvr::TextureType::Skybox) return std::nullopt;
    const auto* visuals = model.try_get<velorin::compile::Visuals>();
    return velor_pbr::Skybox{found->second.image,
                             visuals ? visuals->visual.env_map_intensity : kvr::Visual{}.env_map_intensity};
}

RootedTextures rooted_textures(const std::map<std::string, kvr::Texture>& textures) {
    std::optional<std::filesystem::path> common;
    for (const auto& [name, texture] : textures) {
        const auto* file = std::get_if<kvr::texture_source::File>(&texture.source);
        if (file == nullptr) continue;
        // Purely textual: nothing is read from disk, and normalising first lets a/../b and b
        // compare equal.
        const std::filesystem::path directory = std::filesystem::path(file->value).lexically_normal().parent_path();
        if (!common) {
            common = directory;
            continue;
        }
        std::filesystem::path shared;
        // Compares whole path components, so /s/wood and /s/wool share /s, not /s/woo.
        for (auto a = common->begin(), b = directory.begin(); a != common->end() && b != directory.end() && *a == *b;
             ++a, ++b) {
            shared /= *a;
        }
        common = shared;
    }
    RootedTextures rooted{common.value_or(std::filesystem::path{}), {}};
    for (const auto& [name, texture] : textures) {
        const auto* file = std::get_if<kvr::texture_source::File>(&texture.source);
        if (file == nullptr) {
            // Procedural images are made, not read: no path to move. Dynamic ones are the caller's own.
            if (!std::holds_alternative<kvr::DynamicTextureDesc>(texture.source))
                rooted.textures.emplace(name, texture);
            continue;
        }
        // A copy, so the caller's map keeps its paths. With files /s/a/x.png and /s/b/y.png the
        // directory is /s and the new paths are a/x.png and b/y.png.
        kvr::Texture relative = texture;
        relative.source = kvr::texture_source::File{
            std::filesystem::path(file->value).lexically_normal().lexically_relative(rooted.directory).generic_string()};
        rooted.textures.emplace(name, std::move(relative));
    }
    return rooted;
}

void synthesize_pending_orm(std::span<const velorin_render::PendingOrmSynthesis> pending,
                            const std::map<velor_pbr::TextureId, velor_image::ImageAsset>& decoded,
                            velor_pbr::Renderer& renderer) {
    // Null covers both an input that was not given and one that was not decoded, so one available
    // image is enough to go on.
    const auto source = [&](const std::optional<velor_pbr::TextureId>& id) -> const velor_image::ImageAsset* {
        if (!id) return nullptr;
        const auto found = decoded.find(*id);
        return found != decoded.end() ? &found->second : nullptr;
    };
    for (const velorin_render::PendingOrmSynthesis& entry : pending) {
        const velor_image::ImageAsset* roughness = source(entry.roughness);
        const velor_image::ImageAsset* metallic = source(entry.metallic);
        if (roughness == nullptr && metallic == nullptr) continue;  // neither drawn: already warned of
        auto packed = velor_image::synthesize_orm(roughness, metallic);
        // Carries a failure of packing, conversion or upload to the single warning at the end; one
        // failed entry does not stop the others.
        velor_utils::Result<void> written = velor_utils::error(packed ? "" : packed.error());
        if (packed) {
            auto converted = app::renderer_texture(*packed);
            if (!converted) {
                written = velor_utils::error(converted.error());
            } else if (const auto* flat = std::get_if<velor_pbr::TextureData>(&*converted)) {
                // The target id already exists, so the packed image is written to it instead of
                // being added under a new one.
                written = renderer.replace_texture(entry.target, *flat);
            }
        }
        if (!written) velor_log::warn(velorin_render::kTextureTarget, fmt::runtime(kOrmNotSynthesised), written.error());
    }
}

}  // namespace render_toolkit::io
