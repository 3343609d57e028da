/*
 * Checks the sizes of the enabled colliders and computes one axis-aligned box around the scene in
 * its initial pose. Collider boxes are joined per geometry in the owner's frame, placed with the
 * owner link's world pose and merged, and link origins are added. Two small plugins first publish
 * the convex hull and octree boxes; CompileWorldBound depends on both, then checks sizes before it
 * adds the bound to the model.
 */
#include "velorin_hl/compile/worldbound.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velorin_core/model/scene.hpp"
#include "velorin_hl/compile/linktree.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/collider_bounds.hpp"

namespace velorin_hl::compile::worldbound {

using korvane_math::Quat;
using korvane_math::Vec3;
using model::apparent::Pose;

namespace {

// The default is the single point at the origin, not an empty box, so anything widened from it
// also contains the origin.
struct Box {
    Vec3 min = Vec3::zero();
    Vec3 max = Vec3::zero();

    void widen(const Vec3& p) {
        for (size_t i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
    }
    void widen(const Box& b) {
        widen(b.min);
        widen(b.max);
    }
};

// The axis-aligned box of a local box placed with a pose.
Box placed(const Box& local, const Pose& pose) {
    const korvane_math::Mat3 r = pose.rotation.rotation_matrix();
    // The centre is turned as a point, while each half extent adds its absolute share to every
    // world axis. A box from (0,0,0) to (2,0,0) turned 90 degrees about z has centre (0,1,0) and
    // reach (0,1,0), up to rounding, so it spans (0,0,0) to (0,2,0).
    const Vec3 center = r * (0.5f * (local.min + local.max)) + pose.translation;
    const Vec3 half = 0.5f * (local.max - local.min);
    Vec3 reach = Vec3::zero();
    for (size_t i = 0; i < 3; ++i) {
        for (size_t k = 0; k < 3; ++k) reach[i] += std::fabs(r(i, k)) * half[k];
    }
    return {center - reach, center + reach};
}

Vec3 from_array(const std::array<float, 3>& a) { return Vec3{{a[0], a[1], a[2]}}; }

}  // namespace

// Every enabled collider's primitive obeys its constructor's size rule: a scene
// document can carry a cylinder of half height 0 or a flat box, which no
// contact and no bound can use.
velor_utils::Result<void, CompileError> check_collider_sizes(const velorin_core::model::Model& model) {
    const auto& apparent = model.get<model::apparent::ApparentModel>();
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    for (size_t g = 0; g < apparent.geometries.size(); ++g) {
        // geometry_low_maps runs parallel to geometries, and each entry names a half-open span of
        // scene colliders; a count of 0 checks nothing.
        const auto& map = apparent.geometry_low_maps[g];
        for (uint64_t c = map.first_collider; c < map.first_collider + map.collider_count; ++c) {
            // Disabled slots padding a mesh-variant span hold an unused sphere of radius 0.
            if (!scene.colliders[c].enabled) continue;
            const auto& shape = scene.colliders[c].shape;
            if (auto sized = model::collider_bounds::check_size(shape); !sized) {
                return scene_error(fmt::format(kInvalidColliderSize, quoted_name(apparent.geometries[g].geometry.name),
                                               velorin_core::model::collider::describe(shape), sized.error()));
            }
        }
    }
    return {};
}

// The link tree is built first, and the prepared artifacts must still be held when the sync reads
// them.
std::vector<PluginDep> CompileRuntimeConvexHullIndex::deps() const { return {dependency<linktree::CompileLinkTree>()}; }
velor_utils::Result<void, CompileError> CompileRuntimeConvexHullIndex::build(BuildContext& context) const {
    context.sync_runtime_convex_hull_index();
    return {};
}

std::vector<PluginDep> CompileRuntimeSdfOctreeBounds::deps() const { return {dependency<linktree::CompileLinkTree>()}; }
velor_utils::Result<void, CompileError> CompileRuntimeSdfOctreeBounds::build(BuildContext& context) const {
    context.sync_runtime_sdf_octree_index();
    return {};
}

WorldBound compute_world_bound(const velorin_core::model::Model& model,
                               const korvane_scene_descriptor::others::SceneStatistic& statistic) {
    const auto& apparent = model.get<model::apparent::ApparentModel>();
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const auto& poses = model.get<model::apparent::InitialLinkWorldPoses>().poses;
    Box scene_box;
    for (size_t g = 0; g < apparent.geometries.size(); ++g) {
        const auto& geometry = apparent.geometries[g];
        const auto& map = apparent.geometry_low_maps[g];
        // Stays empty until a collider yields a bound, so a geometry with only disabled, height
        // field or unbounded colliders adds nothing.
        std::optional<Box> local;
        for (uint64_t c = map.first_collider; c < map.first_collider + map.collider_count; ++c) {
            const auto& collider = scene.colliders[c];
            if (!collider.enabled ||
                std::holds_alternative<velorin_core::model::collider::shape::HField>(collider.shape)) {
                continue;
            }
            const auto bound = collider.compute_local_bound(model);
            if (!bound) continue;
            // Starting from the zero box keeps the origin of the collider frame inside the local
            // box.
            if (!local) local = Box{};
            local->widen(Box{bound->min, bound->max});
        }
        if (!local) continue;
        // The collider boxes already carry the geometry's pose within its
        // owner, so only the owner's pose places them (applying the geometry
        // pose again would move an offset geometry's box twice).
        Pose owner;
        // A geometry without a link keeps the default pose.
        if (geometry.link) {
            const auto& low = apparent.link_low_maps[*geometry.link];
            owner = poses[*geometry.link];
            if (const auto* span = std::get_if<model::apparent::LowLinkMap::Link>(&low.target); span && span->offset) {
                // Collider poses are in the low link's frame: step back to the apparent frame.
                const auto& o = *span->offset;
                // The offset maps apparent to low coordinates as R·x + t, so the way back is Rᵀ·(p
                // − t); the transpose serves as inverse because R is a rotation.
                const korvane_math::Mat3 back = korvane_math::transpose(o.rotation);
                Box in_link;
                const Box b = *local;
                // The three bits of corner choose max or min for x, y and z: corner 5 (binary 101)
                // takes max x, min y, max z. All eight are needed because a turned box can have
                // any of them as its extreme.
                for (int corner = 0; corner < 8; ++corner) {
                    const Vec3 p{{(corner & 1) ? b.max[0] : b.min[0], (corner & 2) ? b.max[1] : b.min[1],
                                  (corner & 4) ? b.max[2] : b.min[2]}};
                    const Vec3 q = back * (p - o.translation);
                    if (corner == 0) in_link = Box{q, q};
                    in_link.widen(q);
                }
                local = in_link;
                // Does for the apparent frame what the zero start did for the low one: its origin
                // is inside the box.
                local->widen(Vec3::zero());
            }
        }
        scene_box.widen(placed(*local, owner));
    }
    // Link origins count even for links without a usable geometry; the pose at index 0 is left
    // out.
    for (size_t i = 1; i < poses.size(); ++i) scene_box.widen(poses[i].translation);
    Vec3 center = 0.5f * (scene_box.min + scene_box.max);
    Vec3 half = 0.5f * (scene_box.max - scene_box.min);
    // A flat or empty scene would otherwise give a box without thickness on some axis.
    for (float& h : half.data) h = std::max(h, kMinimumHalfSize);
    // Authored values replace the computed ones independently, and an extent is a half size that
    // is not raised to the minimum. Centre (1,0,0) with extent (2,2,2) gives (-1,-2,-2) to
    // (3,2,2).
    if (statistic.center) center = from_array(*statistic.center);
    if (statistic.extent) half = from_array(*statistic.extent);
    WorldBound bound;
    bound.min = center - half;
    bound.max = center + half;
    return bound;
}

// Both indexes are in the model before compute_world_bound hands it to the colliders for their
// local bounds.
std::vector<PluginDep> CompileWorldBound::deps() const {
    return {dependency<CompileRuntimeConvexHullIndex>(), dependency<CompileRuntimeSdfOctreeBounds>()};
}

velor_utils::Result<void, CompileError> CompileWorldBound::build(BuildContext& context) const {
    if (auto sized = check_collider_sizes(context.model); !sized) return sized;
    context.model.add_module(compute_world_bound(context.model, context.world.statistic));
    return {};
}

}  // namespace velorin_hl::compile::worldbound
