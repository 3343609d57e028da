/*
 * Registers named scene materials with the renderer. create_materials passes each one to
 * create_material, which starts from the values of convert_material, binds textures by layer role
 * and, for separate roughness or metallic textures, puts in a placeholder and queues its
 * synthesis. The placeholder cache lives for one create_materials call, so materials naming the
 * same pair share one texture and one queue entry. The first refusal by the renderer ends the call
 * with its error.
 */
#include "velorin_render/material_creation.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velorin_render/scene_lights.hpp"

namespace velorin_render {
namespace {

namespace kvr = korvane_scene_descriptor::visuals;
using velor_pbr::TextureId;

constexpr std::string_view kTarget = "velorin_render::material_creation";

std::optional<TextureId> lookup(const TextureTable& textures, const std::string& name) {
    const auto it = textures.find(name);
    if (!standard_material_texture(kTarget, name, it == textures.end() ? nullptr : &it->second.type)) {
        return std::nullopt;
    }
    // Reached only for a name that was found, since a null type has been refused above.
    return it->second.image;
}

using PlaceholderCache = std::map<std::pair<std::string, std::string>, TextureId>;

velor_utils::Result<velor_pbr::Material> create_material(const kvr::Material& material, const TextureTable& textures,
                                                         velor_pbr::Renderer& renderer, PlaceholderCache& cache,
                                                         std::vector<PendingOrmSynthesis>& pending) {
    velor_pbr::Material out = convert_material(material);
    std::vector<kvr::Layer> layers;
    // The material's own texture goes in front of the layers, because the first colour texture
    // that is found is the one kept.
    if (material.texture_name) layers.push_back({material.texture_name, kvr::MaterialRole::Rgb});
    layers.insert(layers.end(), material.layers.begin(), material.layers.end());
    bool packed = false;
    std::optional<std::string> roughness_name;
    std::optional<std::string> metallic_name;
    std::optional<TextureId> roughness;
    std::optional<TextureId> metallic;
    for (const kvr::Layer& layer : layers) {
        if (!layer.texture_name) continue;
        // Looked up before the role is known, so that a missing texture is logged for every role.
        const auto found = lookup(textures, *layer.texture_name);
        switch (layer.role) {
            case kvr::MaterialRole::Rgb:
            case kvr::MaterialRole::Rgba:
                if (!out.base_color_texture) out.base_color_texture = found;
                break;
            case kvr::MaterialRole::Orm:
                // Unlike base colour, the last texture found wins here, as it does for the
                // emissive and normal roles.
                if (found) out.metallic_roughness_texture = found;
                // Set even when the texture was not found: naming a packed layer is enough to
                // switch the separate roughness and metallic textures off.
                packed = true;
                break;
            case kvr::MaterialRole::Emissive:
                if (found) out.emissive_texture = found;
                break;
            case kvr::MaterialRole::Roughness:
                // The name is kept even if the lookup failed; the placeholder is then still made,
                // and its queue entry has no roughness texture.
                roughness_name = layer.texture_name;
                roughness = found;
                break;
            case kvr::MaterialRole::Metallic:
                metallic_name = layer.texture_name;
                metallic = found;
                break;
            case kvr::MaterialRole::Normal:
                if (found) out.normal_texture = found;
                break;
            // Looked up for its warnings; the standard material has no detail normal map.
            case kvr::MaterialRole::DetailNormal:
                break;
        }
    }
    if ((roughness_name || metallic_name) && !packed) {
        // Both names form the key, so two materials sharing only their roughness texture get
        // separate placeholders.
        const auto key = std::make_pair(roughness_name.value_or(""), metallic_name.value_or(""));
        auto it = cache.find(key);
        if (it == cache.end()) {
            auto placeholder = renderer.add_texture(
                {1, 1, velor_pbr::TextureFormat::Rgba8Linear, {255, 255, 255, 255}});
            if (!placeholder) return velor_utils::error(placeholder.error());
            // Queued only when the placeholder is new, so each one is synthesised for a single
            // entry.
            pending.push_back({*placeholder, roughness, metallic});
            it = cache.emplace(key, *placeholder).first;
        }
        out.metallic_roughness_texture = it->second;
    }
    return out;
}

}  // namespace

bool standard_material_texture(std::string_view target, const std::string& name, const kvr::TextureType* type) {
    if (type == nullptr) {
        velor_log::warn(target, fmt::runtime(kTextureNotFound), velor_utils::format::quoted(name));
        return false;
    }
    if (*type != kvr::TextureType::D2) {
        velor_log::warn(target, fmt::runtime(kCubeTextureRefused), velor_utils::format::quoted(name));
        return false;
    }
    return true;
}

velor_utils::Result<CreatedMaterials> create_materials(const std::unordered_map<std::string, kvr::Material>& materials,
                                                       const TextureTable& textures, velor_pbr::Renderer& renderer) {
    CreatedMaterials out;
    PlaceholderCache cache;
    // The map has no fixed order, so ids may differ between runs and must be found through their
    // names.
    for (const auto& [name, material] : materials) {
        auto created = create_material(material, textures, renderer, cache, out.pending);
        if (!created) return velor_utils::error(created.error());
        auto id = renderer.add_material(*created);
        if (!id) return velor_utils::error(fmt::format("material {}: {}", name, id.error()));
        out.materials.emplace(name, *id);
    }
    return out;
}

}  // namespace velorin_render
