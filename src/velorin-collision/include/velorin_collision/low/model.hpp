#pragma once
// The contact components of a compiled model: the friction construction and
// report switches, and the scene's explicit contact pairs resolved to
// collider pairs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "phys_collision/shapes/container/shape_container.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_mesh_cooking/convex.hpp"
#include "velorin_sdf_cooking/builder.hpp"

namespace velorin_collision::low::model {

enum class FrictionKind : uint64_t { None = 0, Pyramid = 1, Cone = 2 };

// Three or more directions over half a turn are more rows than the plane has axes: each
// bounded by mu on its own, they would together hold up to 2.4 mu (four directions). Such
// a pyramid's contacts take its edges instead, which keep the friction within mu.
inline bool pyramid_edges(FrictionKind kind, uint64_t directions) {
    return kind == FrictionKind::Pyramid && directions >= 3;
}

class ContactModel final : public velorin_core::plugin::ModuleImpl<ContactModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::low::model::ContactModel";

    // Sliding and rolling friction along `friction_directions` directions
    // (Pyramid) or two orthogonal ones (Cone); none at all with None.
    FrictionKind friction_kind = FrictionKind::Pyramid;
    uint64_t friction_directions = 2;
    bool pyramid_edges() const { return model::pyramid_edges(friction_kind, friction_directions); }
    bool compute_forces = true;
    bool contact_forces = false;  // report switch
    bool collider_map = true;
    bool contacting_geoms = false;  // report switch; turning it on needs collider_map

    void set_contacting_geoms(bool on) {
        contacting_geoms = on;
        if (on) collider_map = true;
    }

    // Every new world gets an empty contact set and contact report.
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override;
};

struct ResolvedContactPair {
    std::optional<std::string> name;
    std::array<std::string, 2> geoms;
    velorin_core::model::ForceDesc force;
    std::array<float, 5> friction{};  // sliding (twice), torsional, rolling (twice)
    float margin = 0.0f;
    float gap = 0.0f;
    uint8_t condim = 3;
    std::vector<std::pair<uint64_t, uint64_t>> collider_pairs;  // (smaller, larger), in generated order
};

class ExplicitContactPairModel final : public velorin_core::plugin::ModuleImpl<ExplicitContactPairModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::low::model::ExplicitContactPairModel";
    std::vector<ResolvedContactPair> pairs;
    // (collider pair, index into pairs), sorted by collider pair.
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, uint64_t>> pair_index;

    std::optional<uint64_t> find(uint64_t a, uint64_t b) const;
};

inline constexpr std::string_view kLogTarget = "velorin_collision::low::model";
inline constexpr std::string_view kHeightFieldFailed = "Failed to create height field for Hfield {}, error = {}";
inline constexpr std::string_view kHullFailed = "failed to create backend convex hull: {}";
inline constexpr std::string_view kSdfFailed = "failed to create backend SDF octree field: {}";
inline constexpr std::string_view kInvalidHullId = "invalid runtime convex hull id: {}";
inline constexpr std::string_view kNoCollisionMesh = "failed to get collision mesh";
inline constexpr std::string_view kTooManyFaceIndices = "runtime convex hull has too many face vertex indices";
inline constexpr std::string_view kHullNotSuccess = "backend convex hull construction returned non-success state: {}";

// A built hull in plain arrays: its vertices 0 … the largest any face uses,
// the faces' vertex indices face after face (each face's winding), where
// each face starts, each face's plane (unit normal, offset: n · x + offset = 0),
// its centre and volume.
struct RuntimeConvexHullGeometry {
    std::vector<korvane_math::Vec3> points;
    std::vector<uint32_t> face_vertex_indices;
    std::vector<uint32_t> face_indices_start;
    std::vector<std::pair<korvane_math::Vec3, float>> bounding_planes;
    korvane_math::Vec3 center = korvane_math::Vec3::zero();
    float volume = 0.0f;
};

// The runtime shapes built from the model's assets: one height field per
// height-field asset that a collider uses (none for an asset that failed),
// and one convex hull per prepared hull, in the order of the hull index.
class ComplexLowCollisionShapes final : public velorin_core::plugin::ModuleImpl<ComplexLowCollisionShapes> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::low::model::ComplexLowCollisionShapes";
    phys_collision::ShapeContainer shapes;
    std::vector<std::optional<uint64_t>> hfields;  // per height-field asset: its shape id
    std::vector<uint64_t> convex_hulls;            // per runtime hull index: its shape id
    std::vector<uint64_t> sdfs;                    // per runtime distance-field index: its shape id

    // Builds every height field the colliders use, once per asset. The grid
    // spans the asset's box in x and y, rows in reverse (the runtime field
    // runs its rows along -y); each failure's text goes to `failures`.
    static ComplexLowCollisionShapes build(const velorin_core::model::Model& model, std::vector<std::string>& failures);

    // Builds the hulls from their triangles, in order; the first that yields
    // no hull is the error. A hull built in a lesser way is kept with a warning.
    velor_utils::Result<void, std::string> add_hulls(
        const std::vector<velorin_mesh_cooking::convex::ConvexHullData>& hulls);
    // Builds the distance fields from their cooked octrees, in order; the
    // first that the octree refuses (or with a non-finite corner) is the error.
    velor_utils::Result<void, std::string> add_sdfs(
        const std::vector<velorin_sdf_cooking::builder::SdfOctreeData>& fields);

    // Runtime hull k in plain arrays.
    velor_utils::Result<RuntimeConvexHullGeometry, std::string> export_hull(uint64_t k) const;
};

}  // namespace velorin_collision::low::model
