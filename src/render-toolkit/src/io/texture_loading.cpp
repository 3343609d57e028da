/*
 * Starts the loads for a scene's textures and returns the handles under which their images will
 * arrive. Each texture is handled by its source: files go to the asset server with settings that
 * suit their type, dynamic textures get a blank atlas, and procedural ones are generated on the
 * spot. Ordinary textures keep their own name as key, while skybox and environment images go under
 * fixed keys that hold one image each. A handle from the server may still be loading on return, so
 * the caller has to wait before reading pixels.
 */
#include "render_toolkit/io/texture_loading.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "velor_app/asset/assets.hpp"
#include "velor_app/image/image_loaders.hpp"
#include "velor_app/image/image_settings.hpp"
#include "velor_image/procedural.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/file_read.hpp"
#include "velor_utils/path.hpp"
#include "velorin_render/texture_plan.hpp"

namespace render_toolkit::io {
namespace {

using velor_app::asset::Assets;
using velor_app::image::WrappedImageLoaderSettings;
using velor_image::ImageAsset;
namespace source = kvr::texture_source;

constexpr std::string_view kTextureNotAFile = "texture {} is drawn without its image: {}: {}";

// A file texture whose path names something else than a regular file (a
// FIFO, a device, a folder) is refused here, by name, and drawn without its
// image as a missing one is; the asset reader refuses it too, where a path
// is only resolved there (one relative to the reader's root).
bool refused_file(const std::string& name, const std::string& path) {
    // A relative path cannot be judged here, as it would be tested against the working directory
    // and not the reader's root.
    if (!std::filesystem::path(path).is_absolute()) return false;
    const auto refusal = velor_utils::file::not_a_regular_file(path);
    if (!refusal) return false;
    velor_log::error(velorin_render::kTextureTarget, fmt::runtime(kTextureNotAFile), name, path, *refusal);
    return true;
}

// KTX2 and Radiance HDR files go to the framework's own image loader, whose
// settings are only the image's (colour space, sampler): a transform of the
// texture loader's wider settings must not reach it.
bool framework_image(const std::string& path) {
    // Only the last extension counts, and case matters: sky.tar.hdr matches, sky.HDR does not.
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension == ".ktx2" || extension == ".hdr";
}

velor_app::render::ImageHandle load_framework_image(velor_app::asset::AssetServer& server, velor_app::World& world,
                                                    const std::string& path, const kvr::Texture& texture) {
    // The closure owns a copy of the texture, so it does not rely on the caller's map entry
    // staying alive.
    return server.load<ImageAsset, velor_app::image::ImageLoaderSettings>(
        world, path, [texture](velor_app::image::ImageLoaderSettings& s) {
            s.is_srgb = texture.color_space == kvr::ColorSpace::Srgb;
            s.sampler = velor_image::file_sampler();
        });
}

std::string scene_path(const std::string& directory, const std::string& path) {
    // An empty directory leaves a relative path relative, and an absolute path replaces the
    // directory, as the / operator does.
    return velor_utils::path::normalize_path(std::filesystem::path(directory) / path).generic_string();
}

velor_app::render::ImageHandle load_d2(velor_app::asset::AssetServer& server, velor_app::World& world,
                                       const std::string& path, const kvr::Texture& texture) {
    if (framework_image(path)) return load_framework_image(server, world, path, texture);
    return server.load<ImageAsset, WrappedImageLoaderSettings>(world, path, [texture](WrappedImageLoaderSettings& s) {
        s.gen_mipmaps = texture.gen_mipmaps;
        s.enable_compression = texture.compress;
        s.image_settings.is_srgb = texture.color_space == kvr::ColorSpace::Srgb;
        s.image_settings.sampler = velor_image::file_sampler();
    });
}

velor_app::render::ImageHandle load_skybox(velor_app::asset::AssetServer& server, velor_app::World& world,
                                           const std::string& path, const kvr::Texture& texture) {
    // A KTX2 file is loaded without any settings, so the texture's colour space and grid are not
    // passed on.
    if (std::filesystem::path(path).extension() == ".ktx2") return server.load<ImageAsset>(world, path);
    // Every other skybox, a Radiance HDR sheet too, is cut into its cube by the texture loader.
    return server.load_with<ImageAsset, WrappedImageLoaderSettings>(world, path, std::string(velor_app::image::TextureLoader::kTypePath),
                                                                    [texture](WrappedImageLoaderSettings& s) {
        s.gen_mipmaps = false;
        s.image_settings.is_srgb = texture.color_space == kvr::ColorSpace::Srgb;
        s.image_settings.sampler = velor_image::file_sampler();
        // Cleared first, so that a grid is set only when the texture gives both its size and its
        // layout.
        s.extract_skybox.reset();
        if (texture.grid_size && texture.grid_layout) {
            s.extract_skybox =
                velor_image::SkyboxGrid{(*texture.grid_size)[0], (*texture.grid_size)[1], *texture.grid_layout};
        }
    });
}

ImageAsset blank_tiles(const velorin_render::DynamicTexturePlan& plan, bool srgb) {
    ImageAsset image;
    image.width = plan.atlas_width();
    image.height = plan.atlas_height();
    image.format = srgb ? velor_image::TextureFormat::Rgba8UnormSrgb : velor_image::TextureFormat::Rgba8Unorm;
    image.asset_usage = velor_image::AssetUsage::MainAndRender;
    image.sampler = velor_image::procedural_sampler();
    // The size_t factor comes first so that the whole product is computed in size_t. Zero bytes
    // make every pixel transparent black; a 256 by 128 atlas takes 131072 bytes.
    image.bytes.assign(size_t{image.width} * image.height * 4, 0);
    return image;
}

}  // namespace

TextureLoadResult load_textures(const std::map<std::string, kvr::Texture>& textures, velor_app::World& world,
                                velor_app::asset::AssetServer& server, const std::string& scene_directory,
                                uint32_t instance_count) {
    TextureLoadResult out;
    // Decided over the whole map up front, so each environment texture below only has to compare
    // its name with the chosen one.
    const velorin_render::EnvironmentChoice environment = velorin_render::choose_environment(textures);
    auto& images = world.init_resource<Assets<ImageAsset>>();
    for (const auto& [name, texture] : textures) {
        // Map names are unique, so this hits only when a name equals a fixed key that an earlier
        // texture has filled.
        if (out.handles.count(name)) continue;
        if (const auto* file = std::get_if<source::File>(&texture.source)) {
            const std::string path = scene_path(scene_directory, file->value);
            if (refused_file(name, path)) continue;
            switch (texture.type_) {
                case kvr::TextureType::D2:
                    out.handles[name] = {load_d2(server, world, path, texture), texture.type_};
                    break;
                case kvr::TextureType::Skybox:
                    // Plain assignment, so with several skyboxes the last by name wins; a
                    // procedural cube uses the same key.
                    out.handles[kSkyboxKey] = {load_skybox(server, world, path, texture), texture.type_};
                    break;
                case kvr::TextureType::EnvHDR: {
                    // A panorama that was not chosen is skipped before any load is requested.
                    if (environment.panorama != name) break;
                    // The source is loaded from its file, but the two targets hold no result yet:
                    // the panorama must still be prefiltered into them, which is what pending_env
                    // hands to the caller.
                    velor_app::render::PendingEnvEntry entry{
                        server.load<ImageAsset>(world, path), images.add(velor_app::render::prefilter_diffuse_target()),
                        images.add(velor_app::render::prefilter_specular_target())};
                    out.handles[kDiffuseEnvKey] = {entry.diffuse, texture.type_};
                    out.handles[kSpecularEnvKey] = {entry.specular, texture.type_};
                    // Moved last, because the two handles above are copied from entry.
                    out.pending_env = std::move(entry);
                    break;
                }
                case kvr::TextureType::EnvDiff:
                    if (environment.diffuse == name) {
                        out.handles[kDiffuseEnvKey] = {server.load<ImageAsset>(world, path), texture.type_};
                    }
                    break;
                case kvr::TextureType::EnvSpec:
                    if (environment.specular == name) {
                        out.handles[kSpecularEnvKey] = {server.load<ImageAsset>(world, path), texture.type_};
                    }
                    break;
                case kvr::TextureType::Probe:
                    out.handles[name] = {server.load<ImageAsset>(world, path), texture.type_};
                    break;
            }
            continue;
        }
        if (const auto* desc = std::get_if<kvr::DynamicTextureDesc>(&texture.source)) {
            const auto plan = velorin_render::plan_dynamic_texture(name, *desc, instance_count);
            // No plan means no handle and no dynamic entry for this name.
            if (!plan) continue;
            const bool srgb = texture.color_space == kvr::ColorSpace::Srgb;
            DynamicTextureEntry entry{images.add(blank_tiles(*plan, srgb)),
                                      plan->width,
                                      plan->height,
                                      plan->cols,
                                      plan->rows,
                                      plan->count,
                                      srgb,
                                      plan->per_instance,
                                      desc->channels};
            // The handle is copied before entry is moved away.
            out.handles[name] = {entry.handle, texture.type_};
            out.dynamic_textures[name] = std::move(entry);
            continue;
        }
        velor_image::ProceduralRequest request;
        if (const auto* g = std::get_if<source::Gradient>(&texture.source)) {
            request.pattern = velor_image::ProceduralPattern::Gradient;
            request.attr = g->value;
        } else if (const auto* c = std::get_if<source::Checker>(&texture.source)) {
            request.pattern = velor_image::ProceduralPattern::Checker;
            request.attr = c->value;
        } else {
            request.pattern = velor_image::ProceduralPattern::Flat;
            // File, dynamic, gradient and checker are ruled out by now, leaving flat; std::get
            // throws on any other kind, so a new one needs its own branch above.
            request.attr = std::get<source::Flat>(texture.source).value;
        }
        request.type = texture.type_;
        request.gen_mipmaps = texture.gen_mipmaps;
        request.compress = texture.compress;
        auto image = velor_image::procedural_texture(request);
        // A pattern that cannot be made leaves its name without a handle, as a refused file does.
        if (!image) {
            velor_log::warn(velorin_render::kTextureTarget, "texture {}: {}", name, image.error());
            continue;
        }
        // Saved first because the right side of an assignment is evaluated before the left, and by
        // then the image has been moved from.
        const bool cube = image->cube_view;
        out.handles[cube ? std::string(kSkyboxKey) : name] = {images.add(std::move(*image)), texture.type_};
    }
    return out;
}

}  // namespace render_toolkit::io
