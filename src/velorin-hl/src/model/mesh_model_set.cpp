/*
 * Resolves a named mesh asset to its stored source and lists the sub meshes with their materials.
 * mesh_source looks the name up and hands out a MeshSourceRef, two borrowed pointers into the set,
 * through which its methods read meshes, materials and the source's own transform. The references
 * hold only while the set lives and its containers stay unchanged.
 */
#include "velorin_hl/model/mesh_model_set.hpp"

#include <fmt/format.h>

#include "velor_utils/format.hpp"

namespace velorin_hl::model::mesh {

// The caller's transform multiplies from the left, so it acts on points already moved by the
// source's own linear part and offset.
AffineTransform MeshSourceRef::compose_transform(const std::optional<LinearTransform>& mesh_transform) const {
    if (!mesh_transform) return AffineTransform{source->linear, source->translation};
    return *mesh_transform * AffineTransform{source->linear, source->translation};
}

const CanonicalMesh& MeshSourceRef::sub_mesh(size_t i) const { return set->meshes[source->mesh_ids[i]]; }

velor_utils::Result<std::vector<MaterialMesh>> MeshSourceRef::iter_material_meshes(
    const std::optional<std::string>& material) const {
    const auto defined = [&](const std::string& name) -> velor_utils::Result<const korvane_scene_descriptor::visuals::Material*> {
        const auto it = set->materials.find(name);
        if (it == set->materials.end()) {
            return velor_utils::error(fmt::format(kMaterialNotDefined, velor_utils::format::quoted(name)));
        }
        return &it->second;
    };
    std::vector<MaterialMesh> out;
    for (size_t i = 0; i < sub_mesh_count(); ++i) {
        const size_t index = source->mesh_ids[i];
        // The bindings are consulted only without an overriding material, so their range is
        // checked only then: id 7 fails against 6 bindings, yet passes when a material is given.
        if (!material && index >= set->mesh_materials.size()) {
            return velor_utils::error(fmt::format(kMaterialBindingMissing, index));
        }
        const std::optional<std::string>& name = material ? material : set->mesh_materials[index];
        // Stays null for a sub mesh bound to no material; a name that is set but undefined fails
        // the whole call.
        const korvane_scene_descriptor::visuals::Material* record = nullptr;
        if (name) {
            auto found = defined(*name);
            if (!found) return velor_utils::error(found.error());
            record = *found;
        }
        out.push_back({index, &set->meshes[index], name, record});
    }
    return out;
}

velor_utils::Result<MeshSourceRef> MeshModelSet::mesh_source(std::string_view name) const {
    const auto found = sources.find(std::string(name));
    if (found == sources.end()) {
        return velor_utils::error(fmt::format(kMeshAssetNotLoaded, velor_utils::format::quoted(name)));
    }
    return MeshSourceRef{&found->second, this};
}

velor_utils::Result<Pose> MeshModelSet::mesh_source_pose(std::string_view name) const {
    auto source = mesh_source(name);
    if (!source) return velor_utils::error(fmt::format(kMeshNotFoundInAssets, name, source.error()));
    // Drops the source's linear part; a source with no offset sits at zero.
    return Pose{korvane_math::Quat::identity(), source->source->translation.value_or(korvane_math::Vec3::zero())};
}

}  // namespace velorin_hl::model::mesh
