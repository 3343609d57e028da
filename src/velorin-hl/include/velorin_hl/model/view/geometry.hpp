#pragma once
// The view of one geometry: its world pose and local box in one world, and
// per-world changes of its primitive size, its friction and the runtime shape
// it collides as (another primitive or one mesh of its variant set). Changes
// live in the world's data (GeomOverrides, what was asked; the collider
// records, their effect; a copy of the materials for friction) and never
// touch the model.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_hl/model/shape_selection.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velorin_hl::model::geometry {

using korvane_math::Vec3;
using Size = std::array<float, 3>;
using velorin_core::data::InstanceState;
using velorin_core::model::collider::Aabb;

inline constexpr std::string_view kGeomNotFound = "missing geom :{}";
inline constexpr uint32_t kNoEntry = std::numeric_limits<uint32_t>::max();

struct GeomOverride {
    std::optional<ShapeSelection> selection;  // absent: no override
    Size size{};
};

// What a world asked for, per apparent geometry; entries only grow. id is
// unique per created record, version counts its effective changes.
class GeomOverrides final : public velorin_core::data::DataImpl<GeomOverrides> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::model::geometry::GeomOverrides";
    std::vector<uint32_t> slots;  // kNoEntry, else the entry index
    std::vector<GeomOverride> entries;
    uint64_t id = 0;
    uint64_t version = 0;

    // A fresh record for a model of that many geometries, with the next id.
    static GeomOverrides create(size_t geometry_count);
};

// A size is valid for a primitive when the components it reads are finite and positive.
bool valid_size(PrimitiveKind kind, const Size& size);

class GeometryView {
public:
    GeometryView(view::SceneTreeViewer viewer, uint64_t index);

    uint64_t index() const { return index_; }
    const apparent::ApparentGeometry& geometry() const { return viewer_.apparent().geometries[index_]; }
    const apparent::LowGeometryMap& low_map() const { return viewer_.apparent().geometry_low_maps[index_]; }

    view::Pose get_pose(const InstanceState& data) const;
    // In the geometry's own frame. Without overrides: the scene shape at the
    // geometry's size (its colliders for meshes, height fields and distance
    // fields); with overrides: the union of its enabled collider records.
    std::optional<Aabb> get_local_aabb(const InstanceState& data) const;
    std::optional<Aabb> local_aabb_with_size(const Size& size) const;
    ShapeSelection get_shape_selection(const InstanceState& data) const;
    // The size of the world's record when it holds a selection, else the model's.
    Size effective_size(const InstanceState& data) const;

    // Each returns false and writes nothing when refused.
    bool set_size_override(InstanceState& data, const Size& size) const;
    bool set_shape_override(InstanceState& data, const ShapeSelection& selection,
                            const std::optional<Size>& size = std::nullopt) const;
    // Ignored unless every component is finite and not below zero.
    void set_friction_override(InstanceState& data, const Size& friction) const;
    // An entry holding the current defaults; what the world simulates stays.
    void materialize_override(InstanceState& data) const;
    void ensure_geom_overrides(InstanceState& data) const;
    void update_collider_attr_overrides(InstanceState& data) const;
    // The mesh assets of the geometry's variant set, in set order.
    std::vector<std::string> mesh_variant_sources() const;

private:
    const GeomOverride* entry(const InstanceState& data) const;
    const std::vector<mesh_variant_sets::MeshVariant>* variant_set() const;
    // The geometry's frame where its colliders are placed (on its low link,
    // a mocap frame or the world).
    view::Pose collider_frame() const;

    view::SceneTreeViewer viewer_;
    uint64_t index_;
};

}  // namespace velorin_hl::model::geometry
