#pragma once
// Colliders: the collision geometries of a scene, each attached to a link or a
// mocap frame, and the contact materials they share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/model/overridable.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::model::collider {

using korvane_math::Quat;
using korvane_math::Vec3;

// Shape variants; the variant index is the shape tag (0 … 8).
namespace shape {
struct Sphere {
    float radius;
};
struct Cylinder {
    float half_height;
    float radius;
};
// half_height: half the distance between the two sphere centres.
struct Capsule {
    float half_height;
    float radius;
};
struct Cuboid {
    Vec3 half_extents;
};
struct Ellipsoid {
    Vec3 half_extents;  // the semi-axes
};
struct InfinitePlane {};
struct HField {
    uint64_t index;  // into the model's height-field assets
};
struct ConvexHull {
    uint64_t index;  // into RuntimeConvexHullIndex
};
struct Sdf {
    uint64_t index;  // into RuntimeSdfOctreeBounds
};
}  // namespace shape

using Shape = std::variant<shape::Sphere, shape::Cylinder, shape::Capsule, shape::Cuboid, shape::Ellipsoid,
                           shape::InfinitePlane, shape::HField, shape::ConvexHull, shape::Sdf>;

enum class ShapeTag : uint32_t {
    Sphere = 0,
    Cylinder = 1,
    Capsule = 2,
    Cuboid = 3,
    Ellipsoid = 4,
    InfinitePlane = 5,
    HField = 6,
    ConvexHull = 7,
    Sdf = 8,
};

inline ShapeTag shape_tag(const Shape& shape) { return static_cast<ShapeTag>(shape.index()); }

// Diagnostic form: "Sphere { radius: 0.5 }", "ConvexHull(3)".
std::string describe(const Shape& shape);

// An axis-aligned box: minimum x, y, z then maximum x, y, z.
struct Aabb {
    Vec3 min;
    Vec3 max;
};

struct ColliderOwner {
    uint64_t kind = 0;  // 0: a link; anything else: a mocap frame
    uint64_t index = 0;

    bool is_link() const { return kind == 0; }
    static ColliderOwner link(uint64_t index) { return {0, index}; }
    static ColliderOwner mocap(uint64_t index) { return {1, index}; }
};

struct Collider {
    ColliderOwner owner;
    Shape shape = shape::Sphere{1.0f};
    uint64_t material = 0;
    uint32_t collision_group = 1;
    uint32_t collision_affinity = 1;
    Quat rotation = Quat::identity();  // collider frame in the owner's frame
    Vec3 translation = Vec3::zero();
    // Contact parameters handed through to the collision subsystems.
    float contact_scalar = 0.0f;
    uint64_t contact_word = 0;
    uint8_t contact_flag = 0;
    // Disabled colliders hold a slot (a larger mesh variant may switch in) and never touch.
    bool enabled = true;
    uint32_t priority = 0;
    float margin = 0.0f;
    float gap = 0.0f;

    // The box, in the owner's frame, that contains the shape; none for an infinite plane.
    std::optional<Aabb> compute_local_bound(const Model& model) const;
};

struct PhysMaterial {
    ForceDesc force;                              // the contact force model
    float friction[3] = {1.0f, 0.005f, 0.0001f};  // sliding, torsional, rolling
    float force_mix = 1.0f;                       // weight of this force model when two mix
    uint8_t condim = 3;                           // 1 normal only, 3 sliding, 4 torsional, 6 rolling
};

class PhysMaterials final : public OverridableImpl<PhysMaterials> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::collider::PhysMaterials";
    PhysMaterials() = default;
    explicit PhysMaterials(std::vector<PhysMaterial> values) : values(std::move(values)) {}
    std::vector<PhysMaterial> values;
};

}  // namespace velorin_core::model::collider

namespace velorin_core::model {
using collider::Collider;
using collider::PhysMaterial;
using collider::PhysMaterials;
using collider::Shape;
}  // namespace velorin_core::model
