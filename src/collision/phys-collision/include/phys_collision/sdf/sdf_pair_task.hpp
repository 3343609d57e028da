#pragma once
// Contacts of pairs with a signed-distance-field shape: both shapes sampled
// as distance fields (the cooked octree, or a closed-form field for a
// primitive partner), query points seeded where the shapes can touch, put on
// the smaller shape's surface and walked along it downhill in the larger
// shape's field; each point becomes a contact as deep as it lies inside,
// along that field's gradient. Duplicates are merged and at most four
// well-spread contacts reported per pair.

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane_math/vec.hpp"
#include "phys_collision/dispatch/concave_reduction.hpp"
#include "phys_collision/sdf/analytic_fields.hpp"
#include "phys_collision/sdf/sdf_shape.hpp"
#include "phys_collision/shapes/container/shape_container.hpp"

namespace phys_collision {

inline constexpr std::string_view kSdfContainerRequired = "ShapeContainer is required for SDF pair collision";

namespace sdf_pair_shape {
struct Sdf {
    ShapeId id;
};
struct Sphere {
    float radius;
};
struct Cuboid {
    Vec3 half_extents;
};
struct Capsule {
    float half_height;
    float radius;
};
struct Cylinder {
    float half_height;
    float radius;
};
}  // namespace sdf_pair_shape
using SdfPairShape = std::variant<sdf_pair_shape::Sdf, sdf_pair_shape::Sphere, sdf_pair_shape::Cuboid,
                                  sdf_pair_shape::Capsule, sdf_pair_shape::Cylinder>;

struct SdfPairTask {
    SdfPairShape shape_a;
    SdfPairShape shape_b;
    korvane_math::Quat orientation_a;
    korvane_math::Quat orientation_b;
    uint64_t pair_key;
    Vec3 offset_b;  // B's position minus A's, world axes
    float margin;
    bool flipped;
};

struct SdfPairSettings {
    uint64_t init_points = 40;     // seeds per pair
    uint64_t max_iterations = 10;  // walk steps per seed
    uint64_t max_contacts = 4;
    // A point within this of a surface is on it; a walk ends when a step
    // moves it or deepens it by no more.
    float value_tolerance = 0.00001f;
    float gradient_tolerance = 0.00001f;  // shortest usable gradient, and tangent that ends a walk
    float initial_step = 1.0f;
    float step_shrink = 0.5f;
    float armijo = 0.1f;
    float min_step = 0.00001f;
    float duplicate_distance = 0.001f;
    float plane_tolerance = 0.005f;
    float duplicate_normal_cos = 0.995f;
};

// In A's frame: the points on A's and on B's surface, the unit normal from A
// toward B; separation (the sort key, deepest first) is the depth.
struct SdfContact {
    Vec3 point_a;
    Vec3 point_b;
    Vec3 normal;
    float separation;
    float depth;
};

class SdfContactSetBuilder {
public:
    void push(const SdfContact& contact, const SdfPairSettings& settings);
    // The kept contacts, converted for the pair (flipped tasks turned around).
    ConcaveManifold into_manifold(const SdfPairTask& task, const SdfPairSettings& settings);
    std::span<const SdfContact> contacts() const { return contacts_; }

private:
    std::vector<SdfContact> contacts_;
};

// Builds a pair manifold from the first four contacts (rotated into world
// axes, normals from B toward A); flipped tasks are turned around.
ConcaveManifold concave_manifold_from_contacts(std::span<const SdfContact> contacts, const SdfPairTask& task);
void flip_sdf_contact(ConcaveContact& contact);

// Runs every task and reports each pair with contacts through the callback.
void execute_sdf_pair_batch(std::span<const SdfPairTask> tasks, const BatchesReductionContext& pairs,
                            CollisionCallBack& callback, const ShapeContainer* container,
                            const SdfPairSettings& settings);

}  // namespace phys_collision
