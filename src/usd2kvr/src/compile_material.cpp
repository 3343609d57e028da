// The material phase: surface shaders into descriptor materials (stored
// under the shader's path) and their texture files into textures; remote
// files are fetched all together before the first material is built.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <system_error>

#include "usd2kvr/compile_context.hpp"
#include "usd2kvr/mdl.hpp"
#include "usd2kvr/remote.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"

namespace usd2kvr::compile {

inline constexpr std::string_view kMaterialLogTarget = "usd2kvr_rs::graph::compile::material";
inline constexpr const char kMissingTexture[] = "Missing local USD texture asset {}";
inline constexpr const char kColorRange[] = "Color must be in the range 0.0..=1.0:{}";

namespace {

namespace fs = std::filesystem;
using korvane_usd_scene::fail;
using korvane_usd_scene::Result;
using korvane_usd_scene::stage::UsdAssetPath;
using Prefetched = std::map<std::string, std::optional<fs::path>>;

// The match is case-sensitive and looks only at the start of the text; everything else is handled
// as a local file.
bool is_remote(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

// Separates three outcomes: a path, an empty optional for a texture the material can do without,
// and an error that ends the phase. A prefetched entry is returned even when it is empty, so a
// download that gave nothing is not tried again here.
Result<std::optional<fs::path>> texture_file_for_asset(const UsdAssetPath& asset, const Prefetched& prefetched) {
    if (is_remote(asset.authored)) {
        if (const auto it = prefetched.find(asset.authored); it != prefetched.end()) return it->second;
        return remote::resolve_asset_path(asset.authored);
    }
    const fs::path candidate = asset.resolved ? fs::path(*asset.resolved) : fs::path(asset.identifier);
    // The error_code overloads report a failure instead of throwing. A path that cannot be
    // examined is treated like one that does not exist: a warning, and the material goes on
    // without the texture.
    std::error_code failure;
    (void)fs::status(candidate, failure);
    if (failure || !fs::exists(candidate, failure)) {
        velor_log::warn(kMaterialLogTarget, kMissingTexture, asset.authored);
        return std::optional<fs::path>();
    }
    // The file was found just above, so a failure here is an error and not a missing texture.
    fs::path resolved = fs::canonical(candidate, failure);
    if (failure) return fail(fmt::format("cannot resolve {}: {}", candidate.string(), failure.message()));
    return std::optional<fs::path>(std::move(resolved));
}

kvr::visuals::Texture build_file_texture(const std::string& name, const fs::path& path, kvr::visuals::ColorSpace space) {
    kvr::visuals::Texture t;
    t.name = name;
    t.source = kvr::visuals::texture_source::File{path.string()};
    t.type_ = kvr::visuals::TextureType::D2;
    t.color_space = space;
    t.gen_mipmaps = false;
    t.compress = false;
    return t;
}

// Returns true only when a layer was really added; build_material picks its default factors from
// that. The texture is marked Linear because its values are measurements and not colours.
Result<bool> grayscale_layer(const std::optional<UsdAssetPath>& asset, kvr::visuals::MaterialRole role,
                             const Prefetched& prefetched, CompileContext& context, kvr::visuals::Material& material) {
    if (!asset) return false;
    KORVANE_USD_TRY(path, texture_file_for_asset(*asset, prefetched));
    if (!path) return false;
    context.assets.textures.insert_or_assign(asset->authored,
                                             build_file_texture(asset->authored, *path, kvr::visuals::ColorSpace::Linear));
    material.layers.push_back(kvr::visuals::Layer{asset->authored, role});
    return true;
}

// NaN fails both comparisons and so counts as out of range.
bool in_unit_range(float v) { return v >= 0.0f && v <= 1.0f; }

std::string color_range_text(const std::array<float, 3>& rgb) {
    const std::array<float, 4> rgba{rgb[0], rgb[1], rgb[2], 1.0f};
    return fmt::format(kColorRange, velor_utils::format::debug(std::span<const float>(rgba)));
}

// Values authored on the shader take precedence over those from MDL. The material is stored as the
// last step, so a failure part way leaves no half-built material under the key, though textures
// added before it stay in the context.
Result<void> build_material(const std::string& key, const graph::schema::shade::UsdShader& shader,
                            const Prefetched& prefetched, CompileContext& context) {
    KORVANE_USD_TRY(mdl, mdl::material_for_shader(shader));
    kvr::visuals::Material material;
    material.name = key;
    // The branch depends on the texture being authored, not on its being found: when its file is
    // missing the material stays untextured and the MDL texture is not tried.
    if (shader.diffuse_texture) {
        KORVANE_USD_TRY(path, texture_file_for_asset(*shader.diffuse_texture, prefetched));
        if (path) {
            const std::string& name = shader.diffuse_texture->authored;
            context.assets.textures.insert_or_assign(name, build_file_texture(name, *path, kvr::visuals::ColorSpace::Srgb));
            material.texture_name = name;
        }
    } else if (mdl && mdl->texture) {
        const std::string name = velor_utils::utf8::to_lossy(mdl->texture->string());
        context.assets.textures.insert_or_assign(name, build_file_texture(name, *mdl->texture, kvr::visuals::ColorSpace::Srgb));
        material.texture_name = name;
    }
    std::array<float, 3> rgb{0.5f, 0.5f, 0.5f};
    if (shader.diffuse_color) {
        for (std::size_t i = 0; i < 3; ++i) {
            // NaN has to be caught first, because std::clamp would pass it through. Other values
            // are pulled into range: 1.4 becomes 1.0 and -0.2 becomes 0.0.
            const float c = (*shader.diffuse_color)[i];
            if (std::isnan(c)) return fail(color_range_text(*shader.diffuse_color));
            rgb[i] = std::clamp(c, 0.0f, 1.0f);
        }
    } else if (mdl && mdl->color) {
        rgb = *mdl->color;
        // An MDL colour is checked and not clamped, so a component of 1.4 ends the phase with an
        // error here.
        if (!std::all_of(rgb.begin(), rgb.end(), in_unit_range))
            return fail(color_range_text(rgb));
    }
    material.color = kvr::visuals::Color{{rgb[0], rgb[1], rgb[2], 1.0f}};
    KORVANE_USD_TRY(roughness_layer, grayscale_layer(shader.roughness_texture, kvr::visuals::MaterialRole::Roughness,
                                                     prefetched, context, material));
    KORVANE_USD_TRY(metallic_layer, grayscale_layer(shader.metallic_texture, kvr::visuals::MaterialRole::Metallic,
                                                    prefetched, context, material));
    // An authored factor wins. Otherwise the default depends on whether the layer was added: a
    // roughness texture that was found gives 1.0, while one whose file is missing gives 0.5, as if
    // none had been authored.
    material.roughness = shader.roughness.value_or(roughness_layer ? 1.0f : 0.5f);
    material.metallic = shader.metallic.value_or(metallic_layer ? 1.0f : 0.0f);
    context.assets.materials.insert_or_assign(key, std::move(material));
    return {};
}

}  // namespace

Result<void> compile_materials(std::vector<graph::schema::shade::UsdMaterial> materials, const graph::SceneGraph&,
                               CompileContext& context) {
    // Sorting by path makes the build order, and with it the first error reported, independent of
    // the order in which the materials arrive.
    std::sort(materials.begin(), materials.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    std::vector<std::pair<std::string, const graph::schema::shade::UsdShader*>> entries;
    std::set<std::string> keys;
    std::set<std::string> urls;
    for (const auto& m : materials) {
        if (!m.shader || (!m.shader->id && !m.shader->mdl_sub_identifier)) continue;
        const std::string& key = m.shader->path;
        // Materials that share a shader give one entry, and a shader already compiled into the
        // context is left as it is.
        if (context.assets.materials.contains(key) || !keys.insert(key).second) continue;
        for (const auto* t : {&m.shader->diffuse_texture, &m.shader->roughness_texture, &m.shader->metallic_texture}) {
            if (*t && is_remote((*t)->authored)) urls.insert((*t)->authored);
        }
        // The entry points into the materials vector, which must not be reordered or resized from
        // here on.
        entries.emplace_back(key, &*m.shader);
    }
    const Prefetched prefetched = remote::prefetch_assets(urls);
    for (const auto& [key, shader] : entries) {
        if (auto ok = build_material(key, *shader, prefetched, context); !ok) return ok;
    }
    return {};
}

}  // namespace usd2kvr::compile
