#pragma once
// Mesh-asset cooking before the compile plug-ins run: every mesh asset is
// matched with the meshes of its loaded source, each selected in-file mesh is
// canonicalised and registered with the cooking pipeline, the materials and
// textures the files carry are imported under "source#name", and the
// collision data of every mesh a collider uses is cooked.

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "korvane_scene_descriptor/world.hpp"
#include "velor_utils/result.hpp"
#include "velorin_hl/compile/error.hpp"
#include "velorin_hl/compile/plugin.hpp"
#include "velorin_hl/compile/progress.hpp"
#include "velorin_hl/kvr2model/asset_load.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_mesh_cooking/pipeline/pipeline.hpp"

namespace velorin_hl::kvr2model {

inline constexpr std::string_view kLogTarget = "velorin_hl::kvr2model";
inline constexpr std::string_view kSkippingInvalidMesh = "skipping invalid mesh asset {} in {}#{}: {}";
inline constexpr std::string_view kTexturesWithoutMaterial =
    "Textures are provided but no material is set in {}, will not apply texture.";
// Every mesh of the asset was skipped: the first one's cause is the error.
inline constexpr std::string_view kNoUsableMesh = "mesh asset {} in {}: no usable mesh; {}#{}: {}";
// A collider uses an asset whose file yields no mesh (a glTF of lines only).
inline constexpr std::string_view kNoTriangles = "mesh asset {} in {}: the file holds no triangles";
inline constexpr std::string_view kMissingInFileMeshes = "mesh source {} references missing in-file meshes: {}";
inline constexpr std::string_view kMissingTextureName = "missing texture name";
inline constexpr std::string_view kDecompositionStage = "coacd";

struct CookedMeshAssets {
    model::mesh::MeshModelSet meshes;  // with every material: the World's and the imported ones
    std::map<std::string, korvane_scene_descriptor::visuals::Material> materials;
    std::map<std::string, korvane_scene_descriptor::visuals::Texture> textures;
    compile::PreparedCollisionArtifacts artifacts;
    velorin_core::model::hfield::HFieldAssets hfields;
};

// The geometries of a World as the cooking pipeline sees them: the world's
// own first, then every body's links depth-first, each link's in order.
velorin_mesh_cooking::pipeline::CookingScene cooking_scene(
    const korvane_scene_descriptor::World& world, const std::unordered_set<std::string>& contact_pair_geometry_names);

// The World's decomposition settings and hull budget; decomposer absent:
// decomposition requests fall back to one hull.
velorin_mesh_cooking::pipeline::CookingOptions cooking_options(
    const korvane_scene_descriptor::World& world,
    const velorin_mesh_cooking::toolkit::coacd::ConvexDecomposer* decomposer = nullptr);

velor_utils::Result<CookedMeshAssets, compile::CompileError> cook_mesh_assets(
    AssetLoadOutput loaded, const korvane_scene_descriptor::World& world,
    const std::unordered_set<std::string>& contact_pair_geometry_names, compile::progress::ProgressReporter& progress,
    const velorin_mesh_cooking::toolkit::coacd::ConvexDecomposer* decomposer = nullptr);

}  // namespace velorin_hl::kvr2model
