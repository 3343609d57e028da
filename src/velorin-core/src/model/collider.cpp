/*
 * Prints collider shapes as text and computes the axis-aligned box of a collider from its shape
 * and pose. The box is found in two stages: a local box per shape, then the bound of that box
 * after rotation and translation. Primitive shapes derive the local box from their dimensions,
 * while height fields, convex hulls and SDFs look it up by index in tables held by the model. A
 * bad index or a needed hull or SDF table that is absent is fatal; an infinite plane simply has no
 * box.
 */
#include "velorin_core/model/collider.hpp"

#include <cmath>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velorin_core/model/asset/convex.hpp"
#include "velorin_core/model/asset/sdf.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::model::collider {

namespace {

inline constexpr std::string_view kInvalidHField = "invalid hfield id";
inline constexpr std::string_view kMissingConvexIndex = "missing runtime convex hull index for convex hull shape {}";
inline constexpr std::string_view kInvalidConvexId = "invalid convex hull id {} in runtime convex hull index";
inline constexpr std::string_view kMissingSdfIndex = "missing runtime SDF octree index for SDF shape {}";
inline constexpr std::string_view kInvalidSdfId = "invalid SDF octree id {} in runtime SDF octree index";

// Merges several lambdas into one visitor, so std::visit picks the branch by the shape's type and
// a shape without a matching branch fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the lambda types from the braces, which cannot be named by hand.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

Aabb symmetric(const Vec3& half) { return Aabb{-half, half}; }

// Half extents along the scene's long axis and the other two.
Vec3 along_axis(uint64_t axis, float along, float across) {
    Vec3 half{{across, across, across}};
    // An axis value above 2 falls back to z. Axis 2 with along 0.7 and across 0.2 gives (0.2, 0.2,
    // 0.7).
    half[axis < 3 ? axis : 2] = along;
    return half;
}

// Entry `index` of a runtime bounds table; fatal when the table is absent or shorter.
template <class Table>
Aabb asset_bound(const Table* table, uint64_t index, std::string_view missing, std::string_view invalid) {
    // The message is chosen at run time, so fmt::runtime is needed in place of a compile-time
    // checked format string. Both messages take the asset index as their one argument.
    if (table == nullptr) velor_utils::fatal(fmt::format(fmt::runtime(missing), index));
    if (index >= table->bounds.size()) velor_utils::fatal(fmt::format(fmt::runtime(invalid), index));
    return table->bounds[index];
}

std::string text(const Vec3& v) { return velor_utils::format::debug(std::span<const float>(v.data)); }

}  // namespace

// Asset shapes print their index and not their geometry, so no model is needed here. Doubled
// braces in the formats come out as single ones.
std::string describe(const Shape& shape) {
    using velor_utils::format::debug;
    return std::visit(
        Overloaded{
            [](const shape::Sphere& s) { return fmt::format("Sphere {{ radius: {} }}", debug(s.radius)); },
            [](const shape::Cylinder& s) {
                return fmt::format("Cylinder {{ half_height: {}, radius: {} }}", debug(s.half_height), debug(s.radius));
            },
            [](const shape::Capsule& s) {
                return fmt::format("Capsule {{ half_height: {}, radius: {} }}", debug(s.half_height), debug(s.radius));
            },
            [](const shape::Cuboid& s) { return fmt::format("Cuboid {{ half_extents: {} }}", text(s.half_extents)); },
            [](const shape::Ellipsoid& s) {
                return fmt::format("Ellipsoid {{ half_extents: {} }}", text(s.half_extents));
            },
            [](const shape::InfinitePlane&) { return std::string("InfinitePlane"); },
            [](const shape::HField& s) { return fmt::format("HField({})", s.index); },
            [](const shape::ConvexHull& s) { return fmt::format("ConvexHull({})", s.index); },
            [](const shape::Sdf& s) { return fmt::format("Sdf({})", s.index); },
        },
        shape);
}

// Returns the box in the frame in which the collider's translation and rotation are expressed, or
// nullopt for an unbounded shape.
std::optional<Aabb> Collider::compute_local_bound(const Model& model) const {
    const hfield::HFieldAssets& hfields = model.modules().query_ref<hfield::HFieldAssets>();
    // Either pointer may be null in a model without such assets; that matters just when the shape
    // is a hull or an SDF, and asset_bound tests it then.
    const auto* hulls = model.try_get<asset::convex::RuntimeConvexHullIndex>();
    const auto* octrees = model.try_get<asset::sdf::RuntimeSdfOctreeBounds>();
    const scene::LowPhyScene& scene = model.get<scene::LowPhyScene>();
    // Cylinders and capsules carry no axis of their own: the scene option sets the long axis for
    // them all.
    const uint64_t axis = scene.options_head;

    const std::optional<Aabb> local =
        std::visit(Overloaded{
                       [](const shape::Sphere& s) -> std::optional<Aabb> {
                           return symmetric(Vec3{{s.radius, s.radius, s.radius}});
                       },
                       [axis](const shape::Cylinder& s) -> std::optional<Aabb> {
                           return symmetric(along_axis(axis, s.half_height, s.radius));
                       },
                       [axis](const shape::Capsule& s) -> std::optional<Aabb> {
                           // The caps add a radius at each end, unlike the cylinder: half height
                           // 0.5 and radius 0.2 reach 0.7 along the axis.
                           return symmetric(along_axis(axis, s.half_height + s.radius, s.radius));
                       },
                       [](const shape::Cuboid& s) -> std::optional<Aabb> { return symmetric(s.half_extents); },
                       [](const shape::Ellipsoid& s) -> std::optional<Aabb> { return symmetric(s.half_extents); },
                       [](const shape::InfinitePlane&) -> std::optional<Aabb> { return std::nullopt; },
                       [&hfields](const shape::HField& s) -> std::optional<Aabb> {
                           if (s.index >= hfields.assets.size()) velor_utils::fatal(kInvalidHField);
                           return hfields.assets[s.index].local_box;
                       },
                       [hulls](const shape::ConvexHull& s) -> std::optional<Aabb> {
                           return asset_bound(hulls, s.index, kMissingConvexIndex, kInvalidConvexId);
                       },
                       [octrees](const shape::Sdf& s) -> std::optional<Aabb> {
                           return asset_bound(octrees, s.index, kMissingSdfIndex, kInvalidSdfId);
                       },
                   },
                   shape);
    if (!local) return std::nullopt;

    // The oriented box (rotation, centre, half extents) and its axis-aligned
    // bound: centre ± |R|·half per axis.
    const korvane_math::Mat3 r = rotation.rotation_matrix();
    // Asset boxes need not be centred on the collider's origin, so the box centre is rotated too.
    // For symmetric shapes it is zero and the result is the translation.
    const Vec3 centre = translation + r * (0.5f * (local->min + local->max));
    const Vec3 half = 0.5f * (local->max - local->min);
    Vec3 extent = Vec3::zero();
    for (size_t i = 0; i < 3; ++i) {
        // Absolute values pick the corner that reaches furthest on each axis. A unit half-extent
        // cube turned 45 degrees about z gets 0.707 + 0.707 = 1.414 in x and y, and 1 in z.
        extent[i] = std::fabs(r(i, 0)) * half[0] + std::fabs(r(i, 1)) * half[1] + std::fabs(r(i, 2)) * half[2];
    }
    return Aabb{centre - extent, centre + extent};
}

}  // namespace velorin_core::model::collider
