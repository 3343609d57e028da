#pragma once
// Geometries: collision and visual shapes on links or on the world.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/force.hpp"
#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/physics.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::multibody::geom {

inline constexpr std::string_view kMeshTransformInvalid = "mesh transform is invalid: ";
inline constexpr std::string_view kZeroMassWithInertia =
    "zero mass cannot be combined with authored inertial component(s): ";

// What size means: Plane half extents x, y; Sphere radius; Capsule and
// Cylinder radius, half height; Box and Ellipsoid half axes; the others take
// their shape from an asset (Mesh, HField, Sdf) or have none (InfinitePlane).
enum class ShapeType : std::uint8_t {
    Plane,
    Sphere,
    Capsule,
    Cylinder,
    Box,
    Ellipsoid,
    Mesh,
    HField,
    InfinitePlane,
    Sdf
};

constexpr auto describe(std::type_identity<ShapeType>) {
    return schema::unit_enum("ShapeType", "Plane", "Sphere", "Capsule", "Cylinder", "Box", "Ellipsoid", "Mesh",
                             "HField", "InfinitePlane", "Sdf");
}

// The shapes a mesh variant set may stand in for: the primitives fitted to
// its meshes, and meshes.
constexpr bool takes_mesh_variants(ShapeType shape) {
    switch (shape) {
        case ShapeType::Sphere:
        case ShapeType::Capsule:
        case ShapeType::Cylinder:
        case ShapeType::Box:
        case ShapeType::Ellipsoid:
        case ShapeType::Mesh:
            return true;
        default:
            return false;
    }
}

// a and b may touch when (a.group & b.with) | (a.with & b.group) is non-zero.
struct CollisionMask {
    std::uint32_t collide_group = 1;
    std::uint32_t collide_with = 1;
    bool operator==(const CollisionMask&) const = default;
};

struct GeomVisualAttrs {
    std::optional<std::string> material;
    std::optional<std::array<float, 4>> color;
    std::uint8_t group = 0;
    bool operator==(const GeomVisualAttrs&) const = default;
};

struct PhysicsMaterial {
    force::ConstraintForceModel contact_model = force::default_impedance_model();
    float force_mix = 1.0f;
    float density = 1000.0f;
    std::array<float, 3> friction{1.0f, 0.005f, 0.0001f};  // sliding, spinning, rolling
    std::uint8_t condim = 3;
    bool operator==(const PhysicsMaterial&) const = default;
};

struct Geometry {
    std::optional<std::string> name;
    std::uint32_t priority = 0;
    ShapeType shape = ShapeType::Sphere;
    Vec3 position{};
    Quat orientation = Quat::identity();
    std::optional<std::string> mesh;
    std::optional<std::string> mesh_variant_set;
    std::optional<tools::affine_trans::LinearTransform> mesh_transform;
    std::optional<std::string> hfield;
    std::array<float, 3> size{};
    CollisionMask collision_mask;
    GeomVisualAttrs visual;
    physics::Inertia inertial;
    PhysicsMaterial physics_material;
    float margin = 0.0f;
    float gap = 0.0f;
    bool operator==(const Geometry&) const = default;

    // The mesh transform, then the inertial overrides.
    velor_utils::Result<void> validate() const;
    // A zero mass (−0 included) cannot come with authored pos, orientation or inertia.
    velor_utils::Result<void> validate_inertial() const;
};

constexpr auto describe(std::type_identity<CollisionMask>) {
    using namespace schema;
    return record("CollisionMask", required("collide_group", &CollisionMask::collide_group),
                  required("collide_with", &CollisionMask::collide_with));
}
constexpr auto describe(std::type_identity<GeomVisualAttrs>) {
    using namespace schema;
    return record("GeomVisualAttrs", optional("material", &GeomVisualAttrs::material),
                  optional("color", &GeomVisualAttrs::color), required("group", &GeomVisualAttrs::group));
}
constexpr auto describe(std::type_identity<PhysicsMaterial>) {
    using namespace schema;
    return record("PhysicsMaterial", required("contact_model", &PhysicsMaterial::contact_model),
                  required("force_mix", &PhysicsMaterial::force_mix), required("density", &PhysicsMaterial::density),
                  required("friction", &PhysicsMaterial::friction), required("condim", &PhysicsMaterial::condim));
}
constexpr auto describe(std::type_identity<Geometry>) {
    using namespace schema;
    using G = Geometry;
    return record("Geometry", defaulted("name", &G::name), defaulted("priority", &G::priority),
                  defaulted("shape", &G::shape), defaulted("position", &G::position),
                  defaulted("orientation", &G::orientation), defaulted("mesh", &G::mesh),
                  defaulted("mesh_variant_set", &G::mesh_variant_set), defaulted("mesh_transform", &G::mesh_transform),
                  defaulted("hfield", &G::hfield), defaulted("size", &G::size),
                  defaulted("collision_mask", &G::collision_mask), defaulted("visual", &G::visual),
                  defaulted("inertial", &G::inertial), defaulted("physics_material", &G::physics_material),
                  defaulted("margin", &G::margin), defaulted("gap", &G::gap));
}

// "group: " and 32 binary digits, ",\n collide_with: " and 32 binary digits.
std::string display(const CollisionMask& mask);

// The name and, unless skip_assets, the mesh, variant set, height field and
// material references.
void modify_name_with_kind(Geometry& geometry, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::multibody::geom
