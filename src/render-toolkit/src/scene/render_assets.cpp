#include "render_toolkit/scene/render_assets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "korvane_scene_descriptor/schema/debug.hpp"
#include "render_toolkit/shader/boxed_material.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/render/orm_synthesis.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velor_pbr/primitives.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_hl/model/mesh_variant_sets.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_render/geometry_mesh.hpp"
#include "velorin_render/material_creation.hpp"
#include "velorin_render/scene_lights.hpp"
#include "velorin_render/texture_plan.hpp"

namespace render_toolkit::scene {
namespace {

namespace geom = korvane_scene_descriptor::multibody::geom;
namespace kvr = korvane_scene_descriptor::visuals;
using app::TexturedMaterial;
using korvane_math::Quat;
using korvane_math::Vec3;
using velor_app::asset::Assets;

constexpr std::array<float, 4> kDefaultColor{0.5f, 0.5f, 0.5f, 1.0f};  // sRGB
constexpr std::string_view kSourceNotLoaded = "render mesh source {} is not loaded; preserving an empty geom slot";
// Columns this far from orthogonal (relative to their lengths) make a placement that no part transform holds.
constexpr float kOrthogonalTolerance = 1e-5f;

using Color8 = std::array<uint8_t, 4>;

Color8 color8(const std::array<float, 4>& c) {
    Color8 out{};
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
    return out;
}

// Separate roughness and metallic maps share one white placeholder per pair
// of names, packed into it once both have loaded (velor_app's ORM synthesis).
struct OrmPlaceholders {
    Assets<velor_image::ImageAsset>& images;
    std::map<std::pair<std::string, std::string>, velor_app::render::ImageHandle> by_names;
    std::vector<velor_app::render::PendingOrmEntry> pending;

    velor_app::render::ImageHandle get(const std::optional<std::string>& roughness_name,
                                       const std::optional<std::string>& metallic_name,
                                       std::optional<velor_app::render::ImageHandle> roughness,
                                       std::optional<velor_app::render::ImageHandle> metallic) {
        const auto key = std::make_pair(roughness_name.value_or(""), metallic_name.value_or(""));
        if (const auto it = by_names.find(key); it != by_names.end()) return it->second;
        velor_image::ImageAsset white;
        white.width = white.height = 1;
        white.format = velor_image::TextureFormat::Rgba8Unorm;
        white.bytes = {255, 255, 255, 255};
        const velor_app::render::ImageHandle placeholder = images.add(std::move(white));
        pending.push_back({placeholder, std::move(roughness), std::move(metallic)});
        return by_names.emplace(key, placeholder).first->second;
    }
};

// The kind of a material layer's texture: the loaded one's, else the scene's
// for a cube or skybox (loaded under the skybox key, not its name); null
// when the texture is missing.
const kvr::TextureType* layer_texture_type(const std::string& name, const io::TextureLoadResult& textures,
                                           const std::map<std::string, kvr::Texture>& scene_textures) {
    if (const auto found = textures.handles.find(name); found != textures.handles.end()) return &found->second.type;
    const auto scene = scene_textures.find(name);
    return scene != scene_textures.end() && scene->second.type_ != kvr::TextureType::D2 ? &scene->second.type_
                                                                                         : nullptr;
}

// The material's texture layers as the loaded images; missing and cube images are left out.
TexturedMaterial textured(const kvr::Material& material, const io::TextureLoadResult& textures,
                          const std::map<std::string, kvr::Texture>& scene_textures, OrmPlaceholders& orm) {
    TexturedMaterial out{velorin_render::convert_material(material)};
    bool packed = false;
    std::optional<std::string> roughness_name, metallic_name;
    std::optional<velor_app::render::ImageHandle> roughness, metallic;
    std::vector<kvr::Layer> layers;
    if (material.texture_name) layers.push_back({material.texture_name, kvr::MaterialRole::Rgb});
    layers.insert(layers.end(), material.layers.begin(), material.layers.end());
    for (const kvr::Layer& layer : layers) {
        if (!layer.texture_name) continue;
        if (!velorin_render::standard_material_texture(
                velorin_render::kTextureTarget, *layer.texture_name,
                layer_texture_type(*layer.texture_name, textures, scene_textures))) {
            continue;
        }
        const auto& image = textures.handles.at(*layer.texture_name).handle;
        switch (layer.role) {
            case kvr::MaterialRole::Rgb:
            case kvr::MaterialRole::Rgba:
                if (!out.base_color_texture) out.base_color_texture = image;
                break;
            case kvr::MaterialRole::Orm:
                out.metallic_roughness_texture = image;
                packed = true;
                break;
            case kvr::MaterialRole::Roughness:
                roughness_name = layer.texture_name;
                roughness = image;
                break;
            case kvr::MaterialRole::Metallic:
                metallic_name = layer.texture_name;
                metallic = image;
                break;
            case kvr::MaterialRole::Emissive:
                out.emissive_texture = image;
                break;
            case kvr::MaterialRole::Normal:
                out.normal_texture = image;
                break;
            // No detail normal map.
            default:
                break;
        }
    }
    // A packed map wins over separate ones; a pair whose maps are both missing keeps the scalars.
    if (!packed && (roughness || metallic)) {
        out.metallic_roughness_texture = orm.get(roughness_name, metallic_name, roughness, metallic);
    }
    return out;
}

void override_color(TexturedMaterial& material, const std::array<float, 4>& srgb) {
    material.material.base_color = velorin_render::linear_color(srgb);
    // A multiplying material keeps multiplying in the geometry's colour; others blend when it is see-through.
    if (material.material.alpha_mode == velor_pbr::AlphaMode::Multiply) return;
    material.material.alpha_mode = srgb[3] < 1.0f ? velor_pbr::AlphaMode::Blend : velor_pbr::AlphaMode::Opaque;
}

// uv' = S uv + t after the material's own map: world w's tile of the atlas.
TexturedMaterial narrowed_to_tile(TexturedMaterial material, const io::DynamicTextureEntry& atlas, uint32_t world) {
    const float sx = 1.0f / static_cast<float>(atlas.cols), sy = 1.0f / static_cast<float>(atlas.rows);
    const float tx = static_cast<float>(world % atlas.cols) * sx, ty = static_cast<float>(world / atlas.cols) * sy;
    auto& l = material.material.uv_linear;
    auto& o = material.material.uv_offset;
    l = {sx * l[0], sy * l[1], sx * l[2], sy * l[3]};
    o = {sx * o[0] + tx, sy * o[1] + ty};
    return material;
}

// A geometry's mesh and the scale that sizes it; for a plane, its half extents.
struct Shaped {
    MeshHandle mesh;
    Vec3 scale{{1.0f, 1.0f, 1.0f}};
    bool plane = false;
    float plane_half_x = 0.0f;
    float plane_half_y = 0.0f;
};

// A placement p' = L p + t as a part transform (translation, rotation,
// scale), when L is a rotation times a per-axis scale; a mirroring L takes
// a negative x scale. None for a shearing or singular L.
std::optional<Transform> part_transform(const velor_pbr::Mat4& placement) {
    std::array<Vec3, 3> columns;
    for (int c = 0; c < 3; ++c) columns[c] = Vec3{{placement(0, c), placement(1, c), placement(2, c)}};
    std::array<float, 3> lengths{};
    for (int c = 0; c < 3; ++c) {
        lengths[c] = korvane_math::norm(columns[c]);
        if (!(lengths[c] > 0.0f)) return std::nullopt;
    }
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            if (std::fabs(korvane_math::dot(columns[a], columns[b])) > kOrthogonalTolerance * lengths[a] * lengths[b])
                return std::nullopt;
        }
    }
    const bool mirrored = korvane_math::dot(korvane_math::cross(columns[0], columns[1]), columns[2]) < 0.0f;
    if (mirrored) lengths[0] = -lengths[0];
    korvane_math::Mat3 rotation = korvane_math::Mat3::zero();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rotation(r, c) = columns[c][r] / lengths[c];
    }
    return Transform{Vec3{{placement(0, 3), placement(1, 3), placement(2, 3)}},
                     korvane_math::quat_from_rotation(rotation), Vec3{{lengths[0], lengths[1], lengths[2]}}};
}

class Builder {
public:
    Builder(velor_app::World& world, const velorin_hl::model::mesh::MeshModelSet* meshes,
            const velorin_core::model::hfield::HFieldAssets* hfields, uint32_t world_count)
        : world_(world),
          meshes_(world.init_resource<Assets<app::MeshAsset>>()),
          mesh_set_(meshes),
          hfields_(hfields),
          world_count_(world_count),
          orm_{world.init_resource<Assets<velor_image::ImageAsset>>(), {}, {}} {}

    void prepare(io::TextureLoadResult textures) {
        textures_ = std::move(textures);
        if (mesh_set_ == nullptr) return;
        for (const auto& [name, material] : mesh_set_->materials)
            raw_.emplace(name, textured(material, textures_, mesh_set_->textures, orm_));
        velor_log::info(kSceneTarget, "total {} materials loaded.", raw_.size());
    }

    MaterialBinding binding(const std::optional<std::string>& name, const std::optional<std::array<float, 4>>& color) {
        const auto key = std::make_pair(name, color ? std::optional<Color8>(color8(*color)) : std::nullopt);
        if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
        const auto raw = find(name);
        const auto make = [&] {
            if (raw == raw_.end()) {
                TexturedMaterial fallback;
                override_color(fallback, color.value_or(kDefaultColor));
                return MaterialBinding::shared(add_material(std::move(fallback)));
            }
            TexturedMaterial material = raw->second;
            if (color) override_color(material, *color);
            return bind(*name, color, std::move(material));
        };
        MaterialBinding made = make();
        cache_.emplace(key, made);
        return made;
    }

    // A new material for every plane: rough, its texture repeating per unit length when asked.
    MaterialBinding plane_binding(const std::optional<std::string>& name,
                                  const std::optional<std::array<float, 4>>& color, float half_x, float half_y) {
        const auto raw = find(name);
        TexturedMaterial material;
        material.material.base_color = {1.0f, 1.0f, 1.0f, 1.0f};
        if (raw != raw_.end()) {
            material = raw->second;
            material.material.perceptual_roughness = 1.0f;
            if (mesh_set_->materials.at(*name).tex_uniform) {
                auto& l = material.material.uv_linear;
                l = {half_x * l[0], half_x * l[1], half_y * l[2], half_y * l[3]};
            }
        }
        if (color) override_color(material, *color);
        return raw != raw_.end() ? bind(*name, color, std::move(material))
                                 : MaterialBinding::shared(add_material(std::move(material)));
    }

    // The primitives' shared meshes, made once per build.
    void add_unit_meshes() {
        unit_.cube = meshes_.add(velor_pbr::box_mesh(1.0f, 1.0f, 1.0f));
        unit_.sphere = meshes_.add(velor_pbr::sphere_mesh(1.0f));
        unit_.cylinder = meshes_.add(velor_pbr::cylinder_mesh(1.0f, 1.0f));
    }
    const UnitMeshes& unit_meshes() const { return unit_; }

    // A primitive's, plane's or height field's shape as a mesh asset:
    // primitives from the unit meshes, sized by their part's scale; capsules
    // once per size. Planes and height fields get their own. None for a
    // shape that is not drawn.
    std::optional<Shaped> shape(const geom::Geometry& g, bool simplify) {
        const auto& s = g.size;
        switch (g.shape) {
            case geom::ShapeType::Sphere:
                return Shaped{unit_.sphere, Vec3{{s[0], s[0], s[0]}}};
            case geom::ShapeType::Ellipsoid:
                return Shaped{unit_.sphere, Vec3{{s[0], s[1], s[2]}}};
            case geom::ShapeType::Box:
                return Shaped{unit_.cube, Vec3{{s[0], s[1], s[2]}}};
            case geom::ShapeType::Cylinder:
                return Shaped{unit_.cylinder, Vec3{{s[0], s[0], s[1]}}};
            case geom::ShapeType::Capsule: {
                const auto key = std::make_pair(s[0], s[1]);
                auto found = capsules_.find(key);
                if (found == capsules_.end()) {
                    found = capsules_.emplace(key, meshes_.add(velor_pbr::capsule_mesh(s[0], s[1]))).first;
                }
                return Shaped{found->second};
            }
            default: {
                auto shaped =
                    velorin_render::geometry_mesh(g, mesh_set_, hfields_, kSpawnedInfinitePlaneHalf, simplify);
                if (!shaped) return std::nullopt;
                return Shaped{meshes_.add(velorin_render::baked(std::move(shaped->mesh), shaped->local)),
                              Vec3{{1.0f, 1.0f, 1.0f}}, shaped->plane, shaped->plane_half_x, shaped->plane_half_y};
            }
        }
    }

    // A mesh geometry's parts: one per sub-mesh of its source, each in the
    // geometry's material or, without one, the material its file binds to
    // it. A sub-mesh's asset is shared by every geometry and variant that
    // draws it, the placement going to the part's transform; only a
    // mirroring placement makes a second, turned-over asset, and a shearing
    // one (which no part transform holds) an asset baked in place.
    std::vector<GeomMeshBundle> mesh_parts(const geom::Geometry& g, bool simplify) {
        if (mesh_set_ == nullptr || !g.mesh) return {};
        const auto source = mesh_set_->mesh_source(*g.mesh);
        if (!source) {
            velor_log::warn(kSceneTarget, fmt::runtime(kSourceNotLoaded), velor_utils::format::quoted(*g.mesh));
            return {};
        }
        const velor_pbr::Mat4 placement = *velorin_render::mesh_placement(g, mesh_set_);
        const std::optional<Transform> local = part_transform(placement);
        const bool mirrored = local && local->scale[0] < 0.0f;
        auto items = source->iter_material_meshes(g.visual.material);
        if (!items) {
            // Every sub-mesh in the geometry's material; an undefined one draws in its colour (binding says so).
            velor_log::warn(kSceneTarget, "{}", items.error());
            items = std::vector<velorin_hl::model::mesh::MaterialMesh>{};
            for (size_t i = 0; i < source->sub_mesh_count(); ++i) {
                items->push_back({source->source->mesh_ids[i], &source->sub_mesh(i), g.visual.material, nullptr});
            }
        }
        std::vector<GeomMeshBundle> parts;
        for (const auto& item : *items) {
            std::optional<std::array<float, 16>> baked_at;
            if (!local) baked_at = placement.m;
            const auto key = std::make_tuple(item.index, mirrored, baked_at);
            auto found = canonical_.find(key);
            if (found == canonical_.end()) {
                velor_pbr::MeshData mesh = velorin_render::canonical_mesh_data(*item.mesh, simplify);
                if (mesh.indices.empty()) continue;
                if (!local) mesh = velorin_render::baked(std::move(mesh), placement);
                if (mirrored) mesh = velor_pbr::turned_over(std::move(mesh));
                found = canonical_.emplace(key, meshes_.add(std::move(mesh))).first;
                labels_.meshes.emplace(found->second.id().key, fmt::format("{}", item.index));
            }
            parts.push_back({found->second, binding(item.material_name, g.visual.color), local.value_or(Transform{})});
        }
        return parts;
    }

    const velorin_hl::model::mesh::MeshModelSet* mesh_set() const { return mesh_set_; }
    io::TextureLoadResult take_textures() { return std::move(textures_); }
    std::vector<velor_app::render::PendingOrmEntry> take_pending_orm() { return std::move(orm_.pending); }
    RenderAssetLabels take_labels() { return std::move(labels_); }

private:
    // A name the scene does not define falls back to the geometry's colour.
    std::map<std::string, TexturedMaterial>::const_iterator find(const std::optional<std::string>& name) const {
        if (!name) return raw_.end();
        const auto it = raw_.find(*name);
        if (it == raw_.end()) velor_log::warn(kSceneTarget, fmt::runtime(kMaterialNotFound), *name);
        return it;
    }

    // Per world when the material shows a per-world tile of a dynamic texture.
    MaterialBinding bind(const std::string& name, const std::optional<std::array<float, 4>>& color,
                         TexturedMaterial material) {
        const auto labelled = [&](BoxedHandle handle) {
            labels_.materials.try_emplace(handle->id().key, RenderAssetLabels::Material{color, name});
            return handle;
        };
        const auto& texture_name = mesh_set_->materials.at(name).texture_name;
        const auto atlas =
            texture_name ? textures_.dynamic_textures.find(*texture_name) : textures_.dynamic_textures.end();
        if (atlas == textures_.dynamic_textures.end() || !atlas->second.per_instance || atlas->second.count < 2) {
            return MaterialBinding::shared(labelled(add_material(std::move(material))));
        }
        std::vector<BoxedHandle> copies;
        for (uint32_t w = 0; w < world_count_; ++w) {
            copies.push_back(labelled(add_material(narrowed_to_tile(material, atlas->second, w))));
        }
        return MaterialBinding::per_world(std::move(copies));
    }

    // Stored through the type-erased material interface, the way scene code makes every material.
    BoxedHandle add_material(TexturedMaterial material) {
        std::unique_ptr<shader::CommonMaterial> box =
            std::make_unique<shader::BoxedMaterialOf<TexturedMaterial>>(std::move(material));
        return shader::add_boxed_material(world_, std::move(box));
    }

    velor_app::World& world_;
    Assets<app::MeshAsset>& meshes_;
    const velorin_hl::model::mesh::MeshModelSet* mesh_set_;
    const velorin_core::model::hfield::HFieldAssets* hfields_;
    UnitMeshes unit_;
    // By (canonical mesh, mirrored, the placement baked into it when no part transform holds it).
    std::map<std::tuple<size_t, bool, std::optional<std::array<float, 16>>>, MeshHandle> canonical_;
    RenderAssetLabels labels_;
    std::map<std::pair<float, float>, MeshHandle> capsules_;
    uint32_t world_count_;
    io::TextureLoadResult textures_;
    OrmPlaceholders orm_;
    std::map<std::string, TexturedMaterial> raw_;
    std::map<std::pair<std::optional<std::string>, std::optional<Color8>>, MaterialBinding> cache_;
};

}  // namespace

velor_utils::Result<SceneRenderAssets> create_render_assets(const velorin_core::model::Model& model,
                                                            velor_app::World& world,
                                                            velor_app::asset::AssetServer& server,
                                                            const std::string& asset_root, uint32_t world_count,
                                                            bool simplify) {
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) return velor_utils::error(viewer.error());
    const auto* mesh_set = model.try_get<velorin_hl::model::mesh::MeshModelSet>();
    const auto* hfields = model.try_get<velorin_core::model::hfield::HFieldAssets>();
    const auto* sets = model.try_get<velorin_hl::model::mesh_variant_sets::MeshVariantSets>();
    Builder builder(world, mesh_set, hfields, std::max(world_count, 1u));
    builder.prepare(mesh_set ? io::load_textures(mesh_set->textures, world, server, asset_root, world_count)
                             : io::TextureLoadResult{});
    builder.add_unit_meshes();
    SceneRenderAssets out;
    out.unit_meshes = builder.unit_meshes();
    const auto& geometries = viewer->apparent().geometries;
    for (uint64_t index = 0; index < geometries.size(); ++index) {
        const geom::Geometry& g = geometries[index].geometry;
        GeomRenderAsset asset;
        asset.group = std::min<uint32_t>(g.visual.group, velor_pbr::kLayersPerWorld - 1);
        asset.infinite_plane = g.shape == geom::ShapeType::InfinitePlane;
        asset.ground = asset.infinite_plane || g.shape == geom::ShapeType::HField;
        // Each variant of the geometry's set, placed by its own mesh asset only.
        const auto* variants = sets != nullptr ? sets->set_of(g) : nullptr;
        if (variants != nullptr && variants->empty()) variants = nullptr;
        for (size_t v = 0; variants != nullptr && v < variants->size(); ++v) {
            geom::Geometry variant = g;
            variant.shape = geom::ShapeType::Mesh;
            variant.mesh = (*variants)[v].source;
            variant.mesh_transform.reset();
            asset.variants.push_back(builder.mesh_parts(variant, simplify));
        }
        // A mesh of a variant set starts as the set's first mesh, as it collides.
        const bool switched_mesh = variants != nullptr && g.shape == geom::ShapeType::Mesh;
        if (switched_mesh) asset.bundles = asset.variants.front();
        // Its own mesh when the set's first is not loaded.
        if (g.shape == geom::ShapeType::Mesh && asset.bundles.empty()) {
            asset.bundles = builder.mesh_parts(g, simplify);
        } else if (g.shape != geom::ShapeType::Mesh) {
            if (const auto shaped = builder.shape(g, simplify)) {
                MaterialBinding material =
                    shaped->plane ? builder.plane_binding(g.visual.material, g.visual.color, shaped->plane_half_x,
                                                          shaped->plane_half_y)
                                  : builder.binding(g.visual.material, g.visual.color);
                asset.bundles.push_back(
                    {shaped->mesh, std::move(material), Transform{Vec3::zero(), Quat::identity(), shaped->scale}});
            }
        }
        if (asset.bundles.empty()) {
            velor_log::warn(kSceneTarget, fmt::runtime(velorin_render::kGeometrySkipped),
                            g.name.value_or(fmt::format("#{}", index)),
                            korvane_scene_descriptor::schema::debug(g.shape));
        }
        out.geoms.push_back(std::move(asset));
    }
    out.textures = builder.take_textures();
    out.pending_orm = builder.take_pending_orm();
    out.labels = builder.take_labels();
    return out;
}

}  // namespace render_toolkit::scene
