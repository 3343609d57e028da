#pragma once
// Which runtime shape a geometry uses in one world: one of the five
// primitives (numbered as the core's collider shapes), one mesh of its
// variant set by position, or its compiled colliders unchanged.

#include <cstddef>
#include <cstdint>
#include <variant>

namespace velorin_hl::model::geometry {

enum class PrimitiveKind : uint8_t { Sphere = 0, Cylinder = 1, Capsule = 2, Cuboid = 3, Ellipsoid = 4 };

namespace selection {
struct Primitive {
    PrimitiveKind kind = PrimitiveKind::Sphere;
    bool operator==(const Primitive&) const = default;
};
struct Mesh {
    size_t ordinal = 0;  // position in the geometry's variant set
    bool operator==(const Mesh&) const = default;
};
struct Fixed {
    bool operator==(const Fixed&) const = default;
};
}  // namespace selection

using ShapeSelection = std::variant<selection::Primitive, selection::Mesh, selection::Fixed>;

}  // namespace velorin_hl::model::geometry
