/*
 * Turns compiled colliders, their local boxes and their convex hulls into read-only Python
 * records. register_collider_record binds one record class per call, chosen by name, while
 * add_collider_tables adds the three attributes of LowSceneModel that produce lists of those
 * records. Each table walks the model and fills a new vector of values, so a record does not
 * follow later changes of the model. The classes refer to each other and to Entity and ForceDesc,
 * and pybind11 can only convert a value whose class is registered by the time the attribute is
 * read.
 */
#include "velorin_py/low/collider_records.hpp"

#include <pybind11/stl.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "velor_utils/fatal.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/model/asset/convex.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_equality/model.hpp"
#include "velorin_hl/model/collider_bounds.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/low/record_tables.hpp"
#include "velorin_py/low/records.hpp"

namespace py = pybind11;

namespace velorin_py::low {

namespace {

namespace shape = velorin_core::model::collider::shape;
using korvane_math::Vec3;
using velorin_collision::low::model::RuntimeConvexHullGeometry;

// Filled by position from collision_group and then collision_affinity, so the order of the two
// fields must stay as it is.
struct CollisionMask {
    uint32_t group = 0;
    uint32_t collide_with = 0;
};

// Joins two sources in one flat record: contact_force, friction, condim and force_mix come from
// the material, the other fields from the collider itself. Colliders that share a material each
// carry their own copy of its values.
struct Collider {
    velorin_equality::EntityRef parent;
    uint8_t shape = 0;
    std::array<float, 3> size{};
    std::array<float, 3> translation{};
    std::array<float, 4> rotation{};
    uint32_t priority = 0;
    ForceDescRecord contact_force;
    std::array<float, 3> friction{};
    CollisionMask mask;
    // Has a meaning only together with shape: 0 stands for no asset on a primitive, but for the
    // first asset on a height field, hull or distance field.
    uint64_t asset_index = 0;
    float margin = 0;
    float gap = 0;
    uint8_t condim = 0;
    float force_mix = 0;
};

// The table fills this record by position, so a reordered field would silently receive another
// value of the same type.
struct ColliderBound {
    std::array<float, 3> min{};
    std::array<float, 3> max{};
    uint64_t collider_index = 0;
    bool is_plane = false;
};

struct HullPlane {
    std::array<float, 3> normal{};
    float offset = 0;
};

std::array<float, 3> three(const Vec3& v) { return {v[0], v[1], v[2]}; }

// The vector becomes a new Python list through pybind11/stl.h, so editing that list in Python
// leaves the record unchanged.
template <size_t N>
std::vector<float> floats(const std::array<float, N>& values) {
    return {values.begin(), values.end()};
}

// Size and asset index of a compiled shape.
std::pair<std::array<float, 3>, uint64_t> size_of(const velorin_core::model::collider::Shape& s) {
    // Each alternative of the shape variant needs a branch below, because no fallback return
    // follows the last one. The branches are chosen at compile time, so each may use fields that
    // only its own shapes have.
    return std::visit(
        [](const auto& v) -> std::pair<std::array<float, 3>, uint64_t> {
            using T = std::decay_t<decltype(v)>;
            // Unused size slots are zero: a sphere of radius 0.5 gives {0.5, 0, 0} and asset index
            // 0.
            if constexpr (std::is_same_v<T, shape::Sphere>) return {{v.radius, 0, 0}, 0};
            // The half height comes before the radius: half_height 0.3 with radius 0.1 gives {0.3,
            // 0.1, 0}. A reader of size has to know the shape to tell the slots apart.
            if constexpr (std::is_same_v<T, shape::Cylinder> || std::is_same_v<T, shape::Capsule>)
                return {{v.half_height, v.radius, 0}, 0};
            // Half extents are passed on as stored, so a box 2 units wide along x has 1 in the
            // first slot.
            if constexpr (std::is_same_v<T, shape::Cuboid> || std::is_same_v<T, shape::Ellipsoid>)
                return {three(v.half_extents), 0};
            if constexpr (std::is_same_v<T, shape::InfinitePlane>) return {{0, 0, 0}, 0};
            // These shapes take their dimensions from an asset, so size stays zero and only the
            // index says which asset it is.
            if constexpr (std::is_same_v<T, shape::HField> || std::is_same_v<T, shape::ConvexHull> ||
                          std::is_same_v<T, shape::Sdf>)
                return {{0, 0, 0}, v.index};
        },
        s);
}

// Expects m to be the material that c.material refers to. The function does not check this; the
// colliders table makes the match.
Collider from_collider_and_material(const velorin_core::model::Collider& c,
                                    const velorin_core::model::collider::PhysMaterial& m) {
    Collider out;
    // An owner that is not a link is recorded as a mocap body. The index counts within that kind,
    // so link 2 and mocap body 2 are different parents.
    out.parent = {
        c.owner.is_link() ? velorin_equality::EntityRef::Kind::Link : velorin_equality::EntityRef::Kind::Mocap,
        c.owner.index};
    // The number is the position of the alternative in the Shape variant. Reordering the variant
    // would change the values Python sees without any compile error here.
    out.shape = static_cast<uint8_t>(c.shape.index());
    // One visit yields both values, and std::tie spreads the pair over the two fields, so size and
    // asset index come from the same branch.
    std::tie(out.size, out.asset_index) = size_of(c.shape);
    out.translation = three(c.translation);
    // The scalar part w goes last, which is the order the rotation property promises to Python.
    out.rotation = {c.rotation.x, c.rotation.y, c.rotation.z, c.rotation.w};
    out.priority = c.priority;
    out.contact_force = ForceDescRecord::of(m.force);
    out.friction = {m.friction[0], m.friction[1], m.friction[2]};
    out.mask = {c.collision_group, c.collision_affinity};
    out.margin = c.margin;
    out.gap = c.gap;
    out.condim = m.condim;
    out.force_mix = m.force_mix;
    return out;
}

}  // namespace

// Registers at most one class per call. The result tells the caller whether the name belongs to
// this group: true after the class was added, false with the module untouched, so that another
// registrar can be tried.
bool register_collider_record(py::module_& low, std::string_view name) {
    if (name == "CollisionMask") {
        auto cls = record_class<CollisionMask>(low, "CollisionMask", "The collision filter of a collider.");
        cls.def_property_readonly(
            "group", [](const CollisionMask& r) { return r.group; }, "int: The groups the collider belongs to.");
        cls.def_property_readonly(
            "collide_with", [](const CollisionMask& r) { return r.collide_with; }, "int: The groups it collides with.");
    } else if (name == "Collider") {
        auto cls = record_class<Collider>(low, "Collider", "A compiled collider with its material.");
        cls.def_property_readonly(
            "parent", [](const Collider& r) { return r.parent; }, "Entity: The low link or mocap body carrying it.");
        cls.def_property_readonly(
            "shape", [](const Collider& r) { return r.shape; }, "int: Its ColliderShape value.");
        cls.def_property_readonly(
            "size", [](const Collider& r) { return floats(r.size); }, "list[float]: The shape's three size numbers.");
        cls.def_property_readonly(
            "translation", [](const Collider& r) { return floats(r.translation); },
            "list[float]: Position relative to the parent.");
        cls.def_property_readonly(
            "rotation", [](const Collider& r) { return floats(r.rotation); },
            "list[float]: Rotation relative to the parent, [qx, qy, qz, qw].");
        cls.def_property_readonly(
            "priority", [](const Collider& r) { return r.priority; }, "int: Collision priority.");
        cls.def_property_readonly(
            "contact_force", [](const Collider& r) { return r.contact_force; },
            "ForceDesc: The material's contact force model.");
        cls.def_property_readonly(
            "friction", [](const Collider& r) { return floats(r.friction); },
            "list[float]: The material's friction [slide, spin, roll].");
        // Returned by value, so Python gets a separate CollisionMask object that stays valid after
        // the collider record is gone.
        cls.def_property_readonly(
            "mask", [](const Collider& r) { return r.mask; }, "CollisionMask: The collision filter.");
        cls.def_property_readonly(
            "asset_index", [](const Collider& r) { return r.asset_index; },
            "int: The height field, convex hull or distance field of the shape; 0 for primitives.");
        cls.def_property_readonly(
            "mesh_scale",
            [](const Collider&) {
                return std::vector<float>{1.0f, 1.0f, 1.0f};
            },
            "list[float]: Always [1.0, 1.0, 1.0].");
        cls.def_property_readonly(
            "margin", [](const Collider& r) { return r.margin; }, "float: Distance at which contacts are detected.");
        cls.def_property_readonly(
            "gap", [](const Collider& r) { return r.gap; },
            "float: Distance band within which contacts become constraints.");
        cls.def_property_readonly(
            "condim", [](const Collider& r) { return r.condim; }, "int: Contact dimensionality of the material.");
        cls.def_property_readonly(
            "force_mix", [](const Collider& r) { return r.force_mix; },
            "float: Mixing factor of the material's contact force.");
    } else if (name == "ColliderBound") {
        auto cls = record_class<ColliderBound>(low, "ColliderBound", "The local box of a collider.");
        cls.def_property_readonly(
            "min", [](const ColliderBound& r) { return floats(r.min); }, "list[float]: The lower corner.");
        cls.def_property_readonly(
            "max", [](const ColliderBound& r) { return floats(r.max); }, "list[float]: The upper corner.");
        cls.def_property_readonly(
            "collider_index", [](const ColliderBound& r) { return r.collider_index; }, "int: The collider.");
        cls.def_property_readonly(
            "is_plane", [](const ColliderBound& r) { return r.is_plane; },
            "bool: Whether the collider is an infinite plane (its box unbounded).");
    } else if (name == "ConvexHull") {
        using H = RuntimeConvexHullGeometry;
        // Binds the collision library's own hull type, without a record struct in between. The
        // accessors below do the conversion to lists.
        auto cls = record_class<H>(low, "ConvexHull", "A compiled convex hull.");
        cls.def_property_readonly(
            "points",
            [](const H& r) {
                // The list is built anew on each read of the attribute, so Python code that loops
                // over the points should read it once and keep it.
                std::vector<std::array<float, 3>> points;
                for (const Vec3& p : r.points) points.push_back(three(p));
                return points;
            },
            "list[list[float]]: The vertices.");
        cls.def_property_readonly(
            "bounding_planes",
            [](const H& r) {
                std::vector<HullPlane> planes;
                // The elements are HullPlane records, so reading this attribute depends on the
                // HullPlane class having been registered as well.
                for (const auto& [normal, offset] : r.bounding_planes) planes.push_back({three(normal), offset});
                return planes;
            },
            "list[HullPlane]: One per face.");
        cls.def_property_readonly(
            "face_vertex_indices", [](const H& r) { return r.face_vertex_indices; },
            "list[int]: The vertex indices of all faces, face after face.");
        // A face runs from its own start up to the next one: with starts beginning 0, 3, 7, face 1
        // owns entries 3 to 6 of face_vertex_indices, which makes it a quadrilateral.
        cls.def_property_readonly(
            "face_indices_start", [](const H& r) { return r.face_indices_start; },
            "list[int]: Where each face starts in face_vertex_indices.");
        cls.def_property_readonly(
            "center", [](const H& r) { return floats(three(r.center)); }, "list[float]: The centroid.");
        cls.def_property_readonly(
            "volume", [](const H& r) { return r.volume; }, "float: The volume.");
    } else if (name == "HullPlane") {
        auto cls = record_class<HullPlane>(low, "HullPlane", "A face plane of a convex hull: normal · x + offset = 0.");
        cls.def_property_readonly(
            "normal", [](const HullPlane& r) { return floats(r.normal); }, "list[float]: The outward unit normal.");
        cls.def_property_readonly(
            "offset", [](const HullPlane& r) { return r.offset; }, "float: The plane's offset.");
    } else {
        // Reached only when no branch matched, before anything was added to the module.
        return false;
    }
    return true;
}

// Each table gets a function from the model to a vector of records. The vector is returned by
// value, so no record points into the model.
void add_collider_tables(py::class_<LowSceneModel, std::shared_ptr<LowSceneModel>>& cls) {
    table(
        cls, "colliders",
        [](const velorin_core::model::Model& model) {
            const auto& materials = model.get<velorin_core::model::PhysMaterials>().values;
            std::vector<Collider> colliders;
            // Colliders are visited in stored order and none is skipped, so the position in the
            // list is the collider's index.
            for (const auto& collider : model.get<velorin_core::model::LowPhyScene>().colliders)
                colliders.push_back(from_collider_and_material(collider, materials.at(collider.material)));
            return colliders;
        },
        "list[Collider]: One per collider, in collider order, each with its material.");
    table(
        cls, "collider_local_aabbs",
        [](const velorin_core::model::Model& model) {
            auto listed = velorin_hl::model::collider_bounds::collider_local_bounds(model);
            // A failure to compute the bounds surfaces in Python as a ValueError with the reported
            // message, not as a partly filled list.
            if (!listed) throw py::value_error(listed.error());
            std::vector<ColliderBound> bounds;
            bounds.reserve(listed->size());
            // The collider's number is taken from the bound itself, not from the loop position, so
            // the record names its collider even if it is moved out of the list.
            for (const auto& b : *listed) bounds.push_back({three(b.min), three(b.max), b.index, b.unbounded});
            return bounds;
        },
        "list[ColliderBound]: One per collider: the box of its shape in the collider's own frame (its pose in the "
        "link not applied); zero corners and is_plane for an infinite plane.");
    table(
        cls, "convex_hulls",
        [](const velorin_core::model::Model& model) {
            std::vector<RuntimeConvexHullGeometry> hulls;
            const auto* index = model.try_get<velorin_core::model::asset::convex::RuntimeConvexHullIndex>();
            // A model without a hull index has no convex hulls, which is a normal case and gives
            // an empty list.
            if (index == nullptr) return hulls;
            const auto* shapes = model.try_get<velorin_collision::low::model::ComplexLowCollisionShapes>();
            // Once the index exists the shapes must exist too. Their absence means an inconsistent
            // model, so it is treated as fatal and not as an error for Python to handle.
            if (shapes == nullptr) velor_utils::fatal(kHullsWithoutShapes);
            // The index decides how many hulls there are, and k is both the number asked from the
            // shapes and the position in the list. Skipping a hull would shift the numbers of
            // those after it.
            for (uint64_t k = 0; k < index->bounds.size(); ++k) {
                auto hull = shapes->export_hull(k);
                if (!hull) velor_utils::fatal(hull.error());
                hulls.push_back(std::move(*hull));
            }
            return hulls;
        },
        "list[ConvexHull]: One per runtime convex hull, in hull order.");
}

}  // namespace velorin_py::low
