/*
 * Picks the shape a geometry starts with and looks up the mesh variants it may switch to. A
 * geometry names its set by key; set_of turns that key into a pointer into the sets map, and
 * default_selection builds on it for mesh shapes. named_sources lists the sets with their
 * variants' source names in stored order.
 */
#include "velorin_hl/model/mesh_variant_sets.hpp"

#include "velor_utils/fatal.hpp"

namespace velorin_hl::model::mesh_variant_sets {

using geometry::PrimitiveKind;
using korvane_scene_descriptor::multibody::geom::Geometry;
using korvane_scene_descriptor::multibody::geom::ShapeType;
namespace selection = geometry::selection;

// Null both for a geometry that names no set and for a name missing from the map, so callers can't
// tell the two apart.
const std::vector<MeshVariant>* MeshVariantSets::set_of(const Geometry& g) const {
    if (!g.mesh_variant_set) return nullptr;
    const auto found = sets.find(*g.mesh_variant_set);
    return found == sets.end() ? nullptr : &found->second;
}

geometry::ShapeSelection MeshVariantSets::default_selection(const Geometry& g) const {
    switch (g.shape) {
        case ShapeType::Sphere:
            return selection::Primitive{PrimitiveKind::Sphere};
        case ShapeType::Capsule:
            return selection::Primitive{PrimitiveKind::Capsule};
        case ShapeType::Cylinder:
            return selection::Primitive{PrimitiveKind::Cylinder};
        case ShapeType::Box:
            return selection::Primitive{PrimitiveKind::Cuboid};
        case ShapeType::Ellipsoid:
            return selection::Primitive{PrimitiveKind::Ellipsoid};
        case ShapeType::Mesh:
            if (const auto* set = set_of(g)) {
                // Ordinal 0 is handed out next, so the set needs at least one variant.
                if (set->empty()) velor_utils::fatal(kEmptySet);
                return selection::Mesh{0};
            }
            // A mesh with no set has nothing to switch to, so it keeps its compiled colliders.
            return selection::Fixed{};
        default:
            return selection::Fixed{};
    }
}

std::vector<std::pair<std::string, std::vector<std::string>>> MeshVariantSets::named_sources() const {
    // std::map orders its keys bytewise already.
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    out.reserve(sets.size());
    for (const auto& [name, variants] : sets) {
        std::vector<std::string> sources;
        for (const MeshVariant& v : variants) sources.push_back(v.source);
        out.emplace_back(name, std::move(sources));
    }
    return out;
}

}  // namespace velorin_hl::model::mesh_variant_sets
