/*
 * Reads a geometry's pose and box in a world and switches its size, shape or friction there
 * without touching the model. The size and shape setters validate their input, record the choice
 * in the world's GeomOverrides table and then rewrite this geometry's collider records from the
 * scene's colliders and that choice. Shape and size reads take the table entry first and fall back
 * to the default selection and scene size. The collider records carry the table's id and version,
 * which tie them to the state they came from. Friction takes a separate path, through the world's
 * own copy of the material table.
 */
#include "velorin_hl/model/view/geometry.hpp"

#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/same_bits.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"

namespace velorin_hl::model::geometry {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace shape = velorin_core::model::collider::shape;
using kvr::multibody::geom::ShapeType;
using velorin_core::data::ColliderAttrOverrides;
using velorin_core::data::collider_overrides::ColliderAttrs;
using velorin_core::model::collider::Collider;
using velorin_core::model::collider::Shape;

inline constexpr std::string_view kValidatedSet = "validated mesh variant set";
inline constexpr std::string_view kValidatedSelection = "validated mesh variant selection";
inline constexpr std::string_view kMeshWithoutAsset = "mesh geom must reference an asset";
inline constexpr std::string_view kNoSourcePose = "mesh selection resolves a source pose";

// Starts at 1, so 0 isn't handed out before the counter wraps; the atomic increment gives tables
// made on different threads distinct ids.
std::atomic<uint64_t> next_geom_override_id{1};

Vec3 to_vec(const kvr::Vec3& v) { return Vec3{{v[0], v[1], v[2]}}; }
korvane_math::Quat to_quat(const kvr::Quat& q) { return {q.x, q.y, q.z, q.w}; }

using velor_utils::same_bits;

// Sizes keep the radius in s[0] and the half length in s[1], while the cylinder and capsule shapes
// take the length first: size {0.1, 0.5} becomes Capsule{0.5, 0.1}.
Shape primitive_shape(PrimitiveKind kind, const Size& s) {
    switch (kind) {
        case PrimitiveKind::Sphere:
            return shape::Sphere{s[0]};
        case PrimitiveKind::Cylinder:
            return shape::Cylinder{s[1], s[0]};
        case PrimitiveKind::Capsule:
            return shape::Capsule{s[1], s[0]};
        case PrimitiveKind::Cuboid:
            return shape::Cuboid{Vec3{{s[0], s[1], s[2]}}};
        case PrimitiveKind::Ellipsoid:
            return shape::Ellipsoid{Vec3{{s[0], s[1], s[2]}}};
    }
    velor_utils::fatal("unknown primitive kind");
}

korvane_math::Quat conjugate(const korvane_math::Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The box of a collider placed on its owner by (rotation, translation),
// measured in the geometry's frame, which sits at `frame` on that owner.
std::optional<Aabb> box_in_frame(const Shape& shape, const korvane_math::Quat& rotation, const Vec3& translation,
                                 const view::Pose& frame, const velorin_core::model::Model& model) {
    const korvane_math::Quat back = conjugate(frame.rotation);
    Collider c;
    c.shape = shape;
    c.rotation = back * rotation;
    // The offset is taken on the owner first and only then turned into the frame; with a frame at
    // (1, 0, 0) and no rotation, a collider at (1, 0, 2) lands at (0, 0, 2).
    c.translation = back.rotation_matrix() * (translation - frame.translation);
    return c.compute_local_bound(model);
}

// The box of one collider record in the geometry's frame; none when disabled.
std::optional<Aabb> record_box(const ColliderAttrs& record, const view::Pose& frame,
                               const velorin_core::model::Model& model) {
    if (!record.enabled) return std::nullopt;
    return box_in_frame(record.shape, record.rotation, record.translation, frame, model);
}

// A missing box adds nothing, and the first present one is taken whole, so the result stays empty
// until some collider has a bound.
void widen(std::optional<Aabb>& into, const std::optional<Aabb>& box) {
    if (!box) return;
    if (!into) {
        into = box;
        return;
    }
    for (size_t i = 0; i < 3; ++i) {
        into->min[i] = std::min(into->min[i], box->min[i]);
        into->max[i] = std::max(into->max[i], box->max[i]);
    }
}

Aabb symmetric(const Vec3& half) { return {-1.0f * half, half}; }

// Half extents with `along` on the primitive axis and `across` on the others.
Vec3 along_axis(uint64_t axis, float along, float across) {
    Vec3 half{{across, across, across}};
    // Axis values other than 1 and 2 count as 0. With axis 2, along 0.6 and across 0.1 the half
    // extents are {0.1, 0.1, 0.6}.
    half[axis == 1 || axis == 2 ? axis : 0] = along;
    return half;
}

// The pose of a mesh source: identity rotation and its stored offset.
view::Pose source_pose(const velorin_core::model::Model& model, const std::string& mesh) {
    const auto* meshes = model.try_get<mesh::MeshModelSet>();
    if (meshes == nullptr) velor_utils::fatal(kNoSourcePose);
    auto pose = meshes->mesh_source_pose(mesh);
    if (!pose) velor_utils::fatal(pose.error());
    return {pose->rotation, pose->translation};
}

}  // namespace

// Slots map a geometry index to a position in entries, so a geometry takes up an entry only once
// one is made for it; a fresh table marks each slot with kNoEntry.
GeomOverrides GeomOverrides::create(size_t geometry_count) {
    GeomOverrides out;
    out.slots.assign(geometry_count, kNoEntry);
    out.id = next_geom_override_id.fetch_add(1);
    return out;
}

// Checks just the components the kind reads: a sphere of size {0.2, 0, 0} passes, a box of that
// size doesn't. Infinite, NaN, zero and negative values fail.
bool valid_size(PrimitiveKind kind, const Size& size) {
    auto valid = [&](size_t i) { return std::isfinite(size[i]) && size[i] > 0.0f; };
    switch (kind) {
        case PrimitiveKind::Sphere:
            return valid(0);
        case PrimitiveKind::Cylinder:
        case PrimitiveKind::Capsule:
            return valid(0) && valid(1);
        case PrimitiveKind::Cuboid:
        case PrimitiveKind::Ellipsoid:
            return valid(0) && valid(1) && valid(2);
    }
    return false;
}

GeometryView::GeometryView(view::SceneTreeViewer viewer, uint64_t index) : viewer_(viewer), index_(index) {}

// Gives the geometry's pose on the low link that carries its colliders, whereas get_pose gives it
// in the world. The two frames differ for a merged link, whose offset has to be applied after the
// local pose.
view::Pose GeometryView::collider_frame() const {
    const auto& g = geometry();
    const view::Pose local{to_quat(g.geometry.orientation), to_vec(g.geometry.position)};
    if (!g.link) return local;
    const auto* span = std::get_if<apparent::LowLinkMap::Link>(&viewer_.apparent().link_low_maps[*g.link].target);
    if (span == nullptr || !span->offset) return local;
    // A link merged into its parent carries its colliders at its offset there.
    return {korvane_math::quat_from_rotation(span->offset->rotation) * local.rotation,
            span->offset->rotation * local.translation + span->offset->translation};
}

const std::vector<mesh_variant_sets::MeshVariant>* GeometryView::variant_set() const {
    return viewer_.mesh_variant_sets().set_of(geometry().geometry);
}

// The pointer aims into the entries vector, so adding an entry can invalidate it; don't hold it
// across a setter call.
const GeomOverride* GeometryView::entry(const InstanceState& data) const {
    const auto* overrides = data.try_get<GeomOverrides>();
    if (overrides == nullptr || overrides->slots[index_] == kNoEntry) return nullptr;
    return &overrides->entries[overrides->slots[index_]];
}

view::Pose GeometryView::get_pose(const InstanceState& data) const {
    const auto& g = geometry();
    const view::Pose local{to_quat(g.geometry.orientation), to_vec(g.geometry.position)};
    if (!g.link) return local;
    const view::Pose link = viewer_.link(*g.link).get_pose(data);
    return {link.rotation * local.rotation, link.translation + link.rotation.rotation_matrix() * local.translation};
}

// Works from the given size for shapes with an analytic box and from the scene's colliders for
// meshes, height fields and the like, where the size plays no part.
std::optional<Aabb> GeometryView::local_aabb_with_size(const Size& s) const {
    const uint64_t axis = viewer_.low_scene().options_head;
    switch (geometry().geometry.shape) {
        case ShapeType::Plane: {
            Vec3 half = Vec3::zero();
            // The plane is flat along its axis, and its two sizes fill the remaining axes in
            // order: sizes {3, 4} give half extents {3, 4, 0} for axis 2 and {3, 0, 4} for axis 1.
            const size_t along = axis == 1 || axis == 2 ? axis : 0;
            size_t k = 0;
            for (size_t i = 0; i < 3; ++i) {
                if (i != along) half[i] = std::fabs(s[k++]);
            }
            return symmetric(half);
        }
        case ShapeType::Sphere:
            return symmetric(Vec3{{s[0], s[0], s[0]}});
        case ShapeType::Capsule:
            return symmetric(along_axis(axis, s[1] + s[0], s[0]));
        case ShapeType::Cylinder:
            return symmetric(along_axis(axis, s[1], s[0]));
        case ShapeType::Box:
        case ShapeType::Ellipsoid:
            return symmetric(Vec3{{s[0], s[1], s[2]}});
        case ShapeType::InfinitePlane:
            return std::nullopt;
        case ShapeType::Mesh:
        case ShapeType::HField:
        case ShapeType::Sdf:
            break;
    }
    const auto& colliders = viewer_.low_scene().colliders;
    const view::Pose frame = collider_frame();
    std::optional<Aabb> box;
    for (uint64_t c = low_map().first_collider; c < low_map().first_collider + low_map().collider_count; ++c) {
        const Collider& low = colliders[c];
        // Disabled colliders are left out, and a geometry without an enabled, bounded collider
        // ends up with no box.
        if (low.enabled) widen(box, box_in_frame(low.shape, low.rotation, low.translation, frame, viewer_.model()));
    }
    return box;
}

std::optional<Aabb> GeometryView::get_local_aabb(const InstanceState& data) const {
    // A geometry with nothing to choose keeps its compiled colliders, so an
    // override of another geometry of the world leaves its box alone (a
    // plane's colliders are unbounded, its box is its scene size).
    if (data.try_get<GeomOverrides>() == nullptr ||
        std::holds_alternative<selection::Fixed>(get_shape_selection(data))) {
        return local_aabb_with_size(geometry().geometry.size);
    }
    const auto* records = data.try_get<ColliderAttrOverrides>();
    const auto& colliders = viewer_.low_scene().colliders;
    const view::Pose frame = collider_frame();
    std::optional<Aabb> box;
    for (uint64_t c = low_map().first_collider; c < low_map().first_collider + low_map().collider_count; ++c) {
        // The override table can exist without collider records, as materialize_override creates
        // only the former; the scene's colliders then stand in.
        const ColliderAttrs record = records ? records->colliders[c]
                                             : ColliderAttrs{colliders[c].shape, colliders[c].rotation,
                                                             colliders[c].translation, colliders[c].enabled};
        widen(box, record_box(record, frame, viewer_.model()));
    }
    return box;
}

ShapeSelection GeometryView::get_shape_selection(const InstanceState& data) const {
    // An entry counts only once its selection is set; effective_size uses the same test, so shape
    // and size come from the same source.
    if (const GeomOverride* own = entry(data); own && own->selection) return *own->selection;
    return viewer_.mesh_variant_sets().default_selection(geometry().geometry);
}

Size GeometryView::effective_size(const InstanceState& data) const {
    if (const GeomOverride* own = entry(data); own && own->selection) return own->size;
    return geometry().geometry.size;
}

void GeometryView::ensure_geom_overrides(InstanceState& data) const {
    if (data.try_get<GeomOverrides>() == nullptr) {
        data.insert(GeomOverrides::create(viewer_.apparent().geometries.size()));
    }
}

// Applies only while the current selection is a primitive. The checks come before the table is
// made, so a refused size leaves the world untouched.
bool GeometryView::set_size_override(InstanceState& data, const Size& size) const {
    const ShapeSelection current = get_shape_selection(data);
    const auto* kind = std::get_if<selection::Primitive>(&current);
    if (kind == nullptr || !valid_size(kind->kind, size)) return false;
    ensure_geom_overrides(data);
    auto& overrides = data.get_mut<GeomOverrides>();
    uint32_t& slot = overrides.slots[index_];
    // Without an entry the current selection is the default one, so storing the default keeps the
    // shape and changes only the size.
    if (slot == kNoEntry) {
        slot = static_cast<uint32_t>(overrides.entries.size());
        overrides.entries.push_back({viewer_.mesh_variant_sets().default_selection(geometry().geometry), size});
        ++overrides.version;
    } else if (!same_bits(overrides.entries[slot].size, size)) {
        overrides.entries[slot].size = size;
        ++overrides.version;
    }
    update_collider_attr_overrides(data);
    return true;
}

// Switches to a primitive or to a mesh variant; a refused request returns false with nothing
// written. The size matters for primitives only and is ignored for a mesh.
bool GeometryView::set_shape_override(InstanceState& data, const ShapeSelection& wanted,
                                      const std::optional<Size>& size) const {
    const auto& g = geometry().geometry;
    switch (g.shape) {
        case ShapeType::Plane:
        case ShapeType::HField:
        case ShapeType::InfinitePlane:
        case ShapeType::Sdf:
            return false;
        default:
            break;
    }
    const auto* set = variant_set();
    if (g.shape == ShapeType::Mesh && set == nullptr) return false;
    if (std::holds_alternative<selection::Fixed>(wanted)) return false;
    if (const auto* mesh = std::get_if<selection::Mesh>(&wanted); mesh && (!set || mesh->ordinal >= set->size())) {
        return false;
    }
    const auto* primitive = std::get_if<selection::Primitive>(&wanted);
    // Without a size the one in force is checked, since a size fit for the old kind may not fit
    // the new: {0.2, 0, 0} does for a sphere but not for a box.
    if (primitive && !valid_size(primitive->kind, size.value_or(effective_size(data)))) return false;

    ensure_geom_overrides(data);
    auto& overrides = data.get_mut<GeomOverrides>();
    uint32_t& slot = overrides.slots[index_];
    if (slot == kNoEntry) {
        slot = static_cast<uint32_t>(overrides.entries.size());
        // The new entry starts from the scene size; a different primitive size passed in replaces
        // it below and raises the version a second time.
        overrides.entries.push_back({wanted, g.size});
        ++overrides.version;
    } else if (overrides.entries[slot].selection != wanted) {
        overrides.entries[slot].selection = wanted;
        ++overrides.version;
    }
    if (primitive && size && !same_bits(overrides.entries[slot].size, *size)) {
        overrides.entries[slot].size = *size;
        ++overrides.version;
    }
    update_collider_attr_overrides(data);
    return true;
}

void GeometryView::set_friction_override(InstanceState& data, const Size& friction) const {
    // The components are all checked before the write, so one bad value leaves the friction as it
    // was instead of half changed.
    for (float f : friction) {
        if (!std::isfinite(f) || f < 0.0f) return;
    }
    auto* materials = data.try_get_mut<velorin_core::model::PhysMaterials>();
    if (materials == nullptr) {
        materials = &data.insert(velorin_core::model::PhysMaterials(
            viewer_.model().modules().query_ref<velorin_core::model::PhysMaterials>()));
    }
    // The entry is found by material index, so geometries mapped to the same material see the new
    // friction too.
    auto& slot = materials->values[low_map().material];
    for (size_t i = 0; i < 3; ++i) slot.friction[i] = friction[i];
}

// Gives the geometry an entry that equals its defaults. Shape and size read the same as before, so
// neither the version nor the collider records are touched.
void GeometryView::materialize_override(InstanceState& data) const {
    ensure_geom_overrides(data);
    auto& overrides = data.get_mut<GeomOverrides>();
    uint32_t& slot = overrides.slots[index_];
    if (slot != kNoEntry) return;
    slot = static_cast<uint32_t>(overrides.entries.size());
    overrides.entries.push_back(
        {viewer_.mesh_variant_sets().default_selection(geometry().geometry), geometry().geometry.size});
}

// Rebuilds this geometry's records from the scene's colliders rather than from the previous
// records, so repeated overrides don't pile up. Records of other geometries stay as they are. The
// override table must already exist.
void GeometryView::update_collider_attr_overrides(InstanceState& data) const {
    const auto& overrides = data.query<const GeomOverrides&>();
    const auto& scene = viewer_.low_scene();
    auto* records = data.try_get_mut<ColliderAttrOverrides>();
    if (records == nullptr) {
        ColliderAttrOverrides fresh = ColliderAttrOverrides::from_scene(scene);
        fresh.geom_override_id = overrides.id;
        fresh.geom_override_version = overrides.version;
        records = &data.insert(std::move(fresh));
    }
    records->geom_override_id = overrides.id;
    records->geom_override_version = overrides.version;
    if (low_map().collider_count == 0) return;  // nothing of this geometry collides

    const ShapeSelection selection = get_shape_selection(data);
    const Size size = effective_size(data);
    const auto& g = geometry().geometry;
    const auto* set = variant_set();

    // A mesh geometry's colliders sit at its pose composed with its base
    // mesh's source offset; take that offset back out.
    Vec3 base_offset = Vec3::zero();
    if (g.shape == ShapeType::Mesh) {
        if (set == nullptr && !g.mesh) velor_utils::fatal(kMeshWithoutAsset);
        // The first variant of the set counts as the base mesh; without a set it is the mesh the
        // geometry names.
        base_offset = source_pose(viewer_.model(), set ? set->front().source : *g.mesh).translation;
    }
    const mesh_variant_sets::MeshVariant* variant = nullptr;
    view::Pose variant_pose;
    if (const auto* mesh = std::get_if<selection::Mesh>(&selection)) {
        if (set == nullptr) velor_utils::fatal(kValidatedSet);
        if (mesh->ordinal >= set->size()) velor_utils::fatal(kValidatedSelection);
        variant = &(*set)[mesh->ordinal];
        variant_pose = source_pose(viewer_.model(), variant->source);
    }

    const uint64_t first = low_map().first_collider;
    for (uint64_t c = first; c < first + low_map().collider_count; ++c) {
        const Collider& low = scene.colliders[c];
        const uint64_t k = c - first;
        const korvane_math::Mat3 r = low.rotation.rotation_matrix();
        // With no rotation, a collider at (1, 0, 0.5) whose base mesh has offset (0, 0, 0.5) gives
        // (1, 0, 0), the place for a primitive.
        const Vec3 position = low.translation - r * base_offset;
        ColliderAttrs& record = records->colliders[c];
        if (const auto* primitive = std::get_if<selection::Primitive>(&selection)) {
            // One primitive replaces all the colliders: the first carries it and the rest are
            // disabled, as their number is fixed by the scene.
            record = {primitive_shape(primitive->kind, size), low.rotation, position, k == 0};
        } else if (variant != nullptr) {
            // Hulls are dealt out one per collider; with 2 hulls and 3 colliders, the third is
            // disabled and keeps the scene's shape.
            if (k < variant->hull_indices.size()) {
                record = {shape::ConvexHull{variant->hull_indices[k]}, low.rotation * variant_pose.rotation,
                          position + r * variant_pose.translation, true};
            } else {
                record = {low.shape, low.rotation, low.translation, false};
            }
        } else {
            record = {low.shape, low.rotation, low.translation, low.enabled};
        }
    }
}

std::vector<std::string> GeometryView::mesh_variant_sources() const {
    std::vector<std::string> out;
    if (const auto* set = variant_set()) {
        for (const auto& v : *set) out.push_back(v.source);
    }
    return out;
}

}  // namespace velorin_hl::model::geometry
