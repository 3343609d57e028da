#pragma once
// Mesh variant sets: named lists of alternative meshes a geometry may collide
// as, each with the cooked hulls of its mesh, in the order the scene lists
// them.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_hl/model/shape_selection.hpp"

namespace velorin_hl::model::mesh_variant_sets {

inline constexpr std::string_view kEmptySet = "mesh variant set must not be empty";

struct MeshVariant {
    std::string source;  // mesh asset name
    std::vector<size_t> hull_indices;
};

class MeshVariantSets final : public velorin_core::plugin::ModuleImpl<MeshVariantSets> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::model::mesh_variant_sets::MeshVariantSets";
    std::map<std::string, std::vector<MeshVariant>> sets;  // never an empty list

    // The set a geometry names, if the model holds it.
    const std::vector<MeshVariant>* set_of(const korvane_scene_descriptor::multibody::geom::Geometry& geometry) const;
    // Primitives keep their primitive; a mesh naming a held set takes its
    // first mesh; anything else keeps its compiled colliders.
    geometry::ShapeSelection default_selection(
        const korvane_scene_descriptor::multibody::geom::Geometry& geometry) const;
    // (set name, mesh asset names) by ascending set name.
    std::vector<std::pair<std::string, std::vector<std::string>>> named_sources() const;
};

}  // namespace velorin_hl::model::mesh_variant_sets
