/*
 * Turns loaded mesh files into canonical meshes, imported materials and collision artifacts.
 * cook_mesh_assets registers each asset's usable in-file meshes with a cooking builder, importing
 * a material the first time its mesh is accepted, then runs the builder on a reduced view of the
 * world made by cooking_scene and cooking_options. The canonical id returned by the builder ties
 * the parts together: it indexes the final mesh list and the material list beside it. Any returned
 * error drops the partly filled output.
 */
#include "velorin_hl/kvr2model/cook_mesh_assets.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"

namespace velorin_hl::kvr2model {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace cooking = velorin_mesh_cooking::pipeline;
using compile::CompileError;
using compile::CompileErrorKind;
using kvr::multibody::geom::Geometry;
using kvr::multibody::geom::ShapeType;
using kvr::visuals::Material;
using kvr::visuals::Texture;

// Copies just what cooking needs. Primitives are kept as Other, with their mesh reference if they
// have one, instead of being left out.
cooking::CollisionGeometry collision_geometry(const Geometry& g, const kvr::World& world) {
    cooking::CollisionGeometry out;
    out.name = g.name;
    out.shape = g.shape == ShapeType::Mesh  ? cooking::CollisionGeometry::Shape::Mesh
                : g.shape == ShapeType::Sdf ? cooking::CollisionGeometry::Shape::Sdf
                                            : cooking::CollisionGeometry::Shape::Other;
    out.mesh = g.mesh;
    // An unknown set cooks nothing; the link tree names the geometry that refers to it.
    if (g.mesh_variant_set && world.mesh_variant_sets.contains(*g.mesh_variant_set)) {
        out.mesh_variant_set = g.mesh_variant_set;
    }
    out.mesh_transform = g.mesh_transform;
    out.collide_group = g.collision_mask.collide_group;
    out.collide_with = g.collision_mask.collide_with;
    return out;
}

// The set is ordered, so the message lists the names the same way on each run. Text longer than
// the opening brace means a name was already written, hence the comma.
std::string missing_names(const std::set<std::string>& names) {
    std::string text = "{";
    for (const std::string& name : names) {
        if (text.size() > 1) text += ", ";
        text += velor_utils::format::quoted(name);
    }
    return text + "}";
}

// Imports one mesh's material and its textures under "source#name"; the
// material's own texture references follow the new names.
velor_utils::Result<std::optional<std::string>, CompileError> import_material(const std::string& source,
                                                                              const InFileMeshMaterial& mesh,
                                                                              CookedMeshAssets& out) {
    if (!mesh.material) {
        // Textures that come without a material are logged and dropped; the mesh is still
        // imported, with no material.
        if (!mesh.textures.empty()) {
            velor_log::error(kLogTarget, kTexturesWithoutMaterial, velor_utils::format::quoted(mesh.mesh.name));
        }
        return std::optional<std::string>{};
    }
    // The source prefix keeps equal names from different files apart: "steel" in "arm.obj" becomes
    // "arm.obj#steel". The textures, the base reference and the layer references must all go
    // through this function, or the material would point at names that do not exist.
    auto imported_name = [&](const std::string& name) { return source + "#" + name; };
    for (const Texture& texture : mesh.textures) {
        if (!texture.name) {
            return velor_utils::error(
                CompileError::with_text(CompileErrorKind::AssetLoading, std::string(kMissingTextureName)));
        }
        Texture renamed = texture;
        renamed.name = imported_name(*texture.name);
        // Meshes of one file may carry the same texture; the later copy replaces the earlier one
        // under the shared name.
        out.textures.insert_or_assign(*renamed.name, std::move(renamed));
    }
    Material material = *mesh.material;
    if (material.texture_name) material.texture_name = imported_name(*material.texture_name);
    for (auto& layer : material.layers) {
        if (layer.texture_name) layer.texture_name = imported_name(*layer.texture_name);
    }
    std::string name = imported_name(material.name);
    material.name = name;
    out.materials.insert_or_assign(name, std::move(material));
    return std::optional<std::string>{std::move(name)};
}

}  // namespace

// Collects the geometries attached directly to the hierarchy and then those of every link of every
// body, as collisions can involve either kind.
cooking::CookingScene cooking_scene(const kvr::World& world,
                                    const std::unordered_set<std::string>& contact_pair_geometry_names) {
    cooking::CookingScene scene;
    scene.contact_pair_geometry_names = contact_pair_geometry_names;
    for (const auto& [name, set] : world.mesh_variant_sets) scene.mesh_variant_sets.emplace(name, set.meshes);
    for (const Geometry& g : world.hierarchy.geoms) scene.geometries.push_back(collision_geometry(g, world));
    for (const auto& body : world.hierarchy.bodies) {
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            for (const Geometry& g : link.geoms) scene.geometries.push_back(collision_geometry(g, world));
            // Returning true keeps the walk going to the remaining links.
            return true;
        });
    }
    return scene;
}

cooking::CookingOptions cooking_options(const kvr::World& world,
                                        const velorin_mesh_cooking::toolkit::coacd::ConvexDecomposer* decomposer) {
    const auto& option = world.simulate_option;
    cooking::CookingOptions out;
    out.coacd_strategy = option.coacd_strategy;
    // The limit is 64 bits wide in the scene and 32 in the cooker. Clamping before the cast turns
    // 5000000000 into 4294967295, where the cast alone would wrap to 705032704.
    out.runtime_max_convex_hulls_per_mesh = static_cast<uint32_t>(
        std::min<uint64_t>(option.runtime_max_convex_hulls_per_mesh, std::numeric_limits<uint32_t>::max()));
    out.decomposer = decomposer;
    return out;
}

// Takes the loaded assets by value: materials, textures and height fields move straight to the
// output, and the mesh sources are read in the loop below. One bad mesh is only a warning as long
// as its asset has another usable one.
velor_utils::Result<CookedMeshAssets, CompileError> cook_mesh_assets(
    AssetLoadOutput loaded, const kvr::World& world, const std::unordered_set<std::string>& contact_pair_geometry_names,
    compile::progress::ProgressReporter& progress,
    const velorin_mesh_cooking::toolkit::coacd::ConvexDecomposer* decomposer) {
    CookedMeshAssets out;
    out.materials = std::move(loaded.materials);
    out.textures = std::move(loaded.textures);
    out.hfields = std::move(loaded.hfields);

    cooking::MeshCookingBuilder builder;
    // In-file meshes already imported, keyed by their canonical path, and the
    // material imported for each canonical mesh.
    std::unordered_set<AssetPath, SourceKeyHash, SourceKeyEqual> accepted;
    std::unordered_map<size_t, std::optional<std::string>> material_of;
    // Assets whose source yields no mesh at all, by name, with the source's display form.
    std::unordered_map<std::string, std::string> without_triangles;

    for (const LoadedMeshSource& asset : loaded.mesh_sources) {
        const auto found = loaded.meshes_by_source.find(asset.source);
        if (found == loaded.meshes_by_source.end()) {
            return velor_utils::error(CompileError::with_text(CompileErrorKind::MeshNotFound, display(asset.source)));
        }
        // The map's own key, so that equal keys written apart share canonical meshes.
        const AssetPath& source = found->first;
        const std::string source_text = display(source);
        // Starts as all requested names and loses each one found in the file; what remains is
        // reported after the loop. Requesting {"a", "b"} from a file with only "a" leaves {"b"}.
        std::set<std::string> missing = asset.using_meshes;
        const cooking::CookingConfig config{asset.transform, asset.collision_cooking};
        bool registered_any = false;
        std::optional<std::string> first_skipped;
        // A file without meshes is no error yet. It becomes one if names were requested from it,
        // or if the cooking step later asks for the asset.
        if (found->second.empty()) without_triangles.emplace(asset.name, source_text);

        for (const InFileMeshMaterial& mesh : found->second) {
            // An empty request list means every mesh of the file.
            if (!asset.using_meshes.empty() && !asset.using_meshes.contains(mesh.mesh.name)) continue;
            // Erased before the mesh is validated, so a mesh that exists but cannot be cooked is
            // reported as skipped, not as missing.
            missing.erase(mesh.mesh.name);
            AssetPath path = cooking::canonical_path(source, mesh.mesh.name);
            auto id = builder.canonicalize(path, asset.name, mesh.mesh.name, mesh.mesh);
            velor_utils::Result<void, cooking::error::MeshCookingError> registered;
            // Registration needs the canonical id, so it runs only if canonicalize succeeded; the
            // cause below comes from whichever step failed.
            if (id) registered = builder.register_source_mesh(asset.name, *id, config);
            if (!id || !registered) {
                const std::string cause = (id ? registered.error() : id.error()).display();
                velor_log::warn(kLogTarget, kSkippingInvalidMesh, velor_utils::format::quoted(asset.name), source_text,
                                mesh.mesh.name, cause);
                // Only the first cause is kept, for the case that no mesh of the asset can be
                // used.
                if (!first_skipped) {
                    first_skipped = fmt::format(kNoUsableMesh, velor_utils::format::quoted(asset.name), source_text,
                                                source_text, mesh.mesh.name, cause);
                }
                continue;
            }
            registered_any = true;
            // A second asset that uses the same in-file mesh is registered above with its own
            // config, but the material is imported once. The path is moved here because this is
            // its last use.
            if (!accepted.insert(std::move(path)).second) continue;
            auto material = import_material(source_text, mesh, out);
            if (!material) return velor_utils::error(material.error());
            material_of[*id] = std::move(*material);
        }
        // Nothing of the file is usable: its own cause, not a later unregistered source.
        if (!registered_any && first_skipped) {
            return velor_utils::error(CompileError::with_text(CompileErrorKind::MeshCooking, std::move(*first_skipped)));
        }
        if (!missing.empty()) {
            return velor_utils::error(
                CompileError::with_text(CompileErrorKind::AssetLoading,
                                        fmt::format(kMissingInFileMeshes, source_text, missing_names(missing))));
        }
    }

    auto report = [&progress](float value) {
        compile::progress::send_progress(progress, {kDecompositionStage, value});
    };
    // The builder is consumed by build, so all meshes must be registered before this point.
    auto cooked = std::move(builder).build(cooking_scene(world, contact_pair_geometry_names),
                                           cooking_options(world, decomposer), report);
    if (!cooked) {
        const cooking::error::MeshCookingError& failure = cooked.error();
        const auto empty = without_triangles.find(failure.source);
        // Such an asset was never registered: the file is the cause.
        if (failure.kind == cooking::error::MeshCookingError::Kind::UnregisteredSource &&
            empty != without_triangles.end()) {
            return velor_utils::error(CompileError::with_text(
                CompileErrorKind::MeshCooking,
                fmt::format(kNoTriangles, velor_utils::format::quoted(empty->first), empty->second)));
        }
        return velor_utils::error(CompileError::with_text(CompileErrorKind::MeshCooking, failure.display()));
    }

    model::mesh::MeshModelSet& set = out.meshes;
    set.meshes = std::move(cooked->canonical_meshes.meshes);
    // Sized to match the meshes so that a canonical id indexes both lists; meshes without a
    // material keep an empty entry.
    set.mesh_materials.resize(set.meshes.size());
    for (auto& [id, material] : material_of) set.mesh_materials[id] = std::move(material);
    // Each asset name maps to its canonical mesh ids plus its own translation and linear part, so
    // assets can share vertices and still be placed differently.
    for (auto& [asset, info] : cooked->canonical_meshes.sources) {
        set.sources.emplace(asset, model::mesh::MeshSource{std::move(info.mesh_ids), info.transform.translation,
                                                           info.transform.linear});
    }
    // Copied, not moved: the mesh set gets its own materials and the output keeps the full map.
    set.materials.insert(out.materials.begin(), out.materials.end());
    out.artifacts = std::move(cooked->artifacts);
    return out;
}

}  // namespace velorin_hl::kvr2model
