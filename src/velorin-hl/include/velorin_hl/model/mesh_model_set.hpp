#pragma once
// MeshModelSet: every mesh asset of a model as cooked sub-meshes with the
// asset's placement (p' = linear·p + translation), the materials the
// mesh files brought and the textures of the World and the mesh files.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane_math/vec.hpp"
#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "korvane_scene_descriptor/visuals/material.hpp"
#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"

namespace velorin_hl::model::mesh {

using korvane_scene_descriptor::tools::affine_trans::AffineTransform;
using korvane_scene_descriptor::tools::affine_trans::LinearTransform;
using velorin_mesh_cooking::toolkit::canonical_mesh::CanonicalMesh;

inline constexpr std::string_view kMeshAssetNotLoaded = "mesh asset {} not loaded";
inline constexpr std::string_view kMeshNotFoundInAssets = "mesh not found in kvr assets: {}: {}";
inline constexpr std::string_view kMaterialNotDefined = "material {} is referenced but not defined";
inline constexpr std::string_view kMaterialBindingMissing = "material binding missing for mesh {}";

struct MeshSource {
    std::vector<size_t> mesh_ids;  // into MeshModelSet::meshes, file order
    std::optional<korvane_math::Vec3> translation;
    std::optional<LinearTransform> linear;
};

struct Pose {
    korvane_math::Quat rotation = korvane_math::Quat::identity();
    korvane_math::Vec3 translation = korvane_math::Vec3::zero();
};

class MeshModelSet;

// One sub-mesh of a source with the material it is drawn in.
struct MaterialMesh {
    size_t index = 0;  // into MeshModelSet::meshes
    const CanonicalMesh* mesh = nullptr;
    std::optional<std::string> material_name;
    const korvane_scene_descriptor::visuals::Material* material = nullptr;
};

// A resolved source with the set it lives in.
struct MeshSourceRef {
    const MeshSource* source = nullptr;
    const MeshModelSet* set = nullptr;

    // The source's placement followed by a geometry's mesh transform G:
    // linear G·A, translation G·t; identity and zero parts are absent.
    AffineTransform compose_transform(const std::optional<LinearTransform>& mesh_transform) const;
    const CanonicalMesh& sub_mesh(size_t i) const;
    size_t sub_mesh_count() const { return source->mesh_ids.size(); }
    // Every sub-mesh in order, each with the named material, or without a
    // name with the material its file binds to it (none when it binds none).
    velor_utils::Result<std::vector<MaterialMesh>> iter_material_meshes(const std::optional<std::string>& material) const;
};

class MeshModelSet final : public velorin_core::plugin::ModuleImpl<MeshModelSet> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::model::mesh::MeshModelSet";

    std::vector<CanonicalMesh> meshes;
    std::vector<std::optional<std::string>> mesh_materials;  // index-aligned with meshes: imported from its file
    std::unordered_map<std::string, MeshSource> sources;     // by mesh asset name
    std::unordered_map<std::string, korvane_scene_descriptor::visuals::Material> materials;
    std::map<std::string, korvane_scene_descriptor::visuals::Texture> textures;  // by name

    velor_utils::Result<MeshSourceRef> mesh_source(std::string_view name) const;
    // Identity rotation and the source's translation (zero when none).
    velor_utils::Result<Pose> mesh_source_pose(std::string_view name) const;
};

}  // namespace velorin_hl::model::mesh
