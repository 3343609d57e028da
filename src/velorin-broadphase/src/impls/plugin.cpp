#include "velorin_broadphase/impls/plugin.hpp"

#include <algorithm>
#include <cmath>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velorin_broadphase/bvh_broad_phase.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_broadphase::impls::plugin {

namespace {

using korvane_math::Vec3;
using model::BroadPhaseModel;
using model::LocalBoundKind;

GridScratch& grid_scratch() {
    thread_local GridScratch instance;
    return instance;
}

BvhScratch& bvh_scratch() {
    thread_local BvhScratch instance;
    return instance;
}

// Whether a brute-force pair can touch: overlapping boxes, or a box within a plane's margin.
bool near(const BroadPhaseWorkspace& w, const std::vector<PlaneBound>& planes, uint32_t a, uint32_t b) {
    const auto& ba = w.world_boxes[a];
    const auto& bb = w.world_boxes[b];
    if (ba && bb) return boxes_overlap(*ba, *bb);
    for (const PlaneBound& plane : planes) {
        if (plane.collider == a && bb) return height_above(plane, *bb) <= plane.margin;
        if (plane.collider == b && ba) return height_above(plane, *ba) <= plane.margin;
    }
    return false;
}

std::optional<GridDescription> describe(const GridInfo& grid) {
    if (grid.u_count == 0 || grid.v_count == 0) return std::nullopt;
    GridDescription out;
    out.axis = grid.axis;
    for (size_t i = 0; i < 2; ++i) {
        out.origin[i] = grid.origin[i];
        out.extent_end[i] = grid.extent_end[i];
    }
    out.u_count = grid.u_count;
    out.v_count = grid.v_count;
    return out;
}

// Poses every collider's bound by its node and lists the pairs of the model's
// algorithm; `keep` leaves the pass's nodes and grid in the workspace.
// `model_uid` (0 for a model without one) names the model the kept pairs
// belong to beside its modules' addresses, which a later model can take over.
// Without `pairs_wanted` the link tree's and brute force's pairs are not looked for: the
// bounds and nodes the ray casts walk are all that is left.
void pose_and_pair(const velorin_core::model::LowPhyScene& scene, const BroadPhaseModel& broad, uint64_t model_uid,
                   const velorin_core::data::ColliderAttrOverrides* records,
                   const std::vector<korvane_math::spatial::PluckerTransform>& transforms, bool keep,
                   bool pairs_wanted, BroadPhaseWorkspace& w) {
    const size_t count = std::min(scene.colliders.size(), broad.collider_local_bounds.size());
    w.world_boxes.assign(count, std::nullopt);
    size_t boxed = 0;
    for (size_t c = 0; c < count; ++c) {
        const velorin_core::model::Collider& collider = scene.colliders[c];
        const auto& bound = broad.collider_local_bounds[c];
        const size_t frame =
            collider.owner.is_link() ? collider.owner.index : scene.links.size() + collider.owner.index;
        const auto& pose = transforms.at(frame);
        if (bound.kind == LocalBoundKind::Aabb) {
            w.world_boxes[c] = world_box(pose, bound.box);
            ++boxed;
        } else if (bound.kind == LocalBoundKind::Plane) {
            // Planes face their collider's z axis; posed every step like the
            // shapes, from the world's own local pose when it has one.
            const auto& rotation = records != nullptr ? records->colliders[c].rotation : collider.rotation;
            const auto& translation = records != nullptr ? records->colliders[c].translation : collider.translation;
            const Vec3 normal = pose.rotation * (rotation.rotation_matrix() * Vec3::unit(2));
            const Vec3 point = pose.transform_point(translation);
            w.planes.push_back({static_cast<uint32_t>(c), normal, -korvane_math::dot(normal, point), bound.margin});
        }
    }
    // A pair takes two colliders: one alone is posed for the report only.
    if (count < 2) return;
    using model::BroadPhaseAlgorithm;
    if (broad.algorithm == BroadPhaseAlgorithm::LinkTree) {
        w.structure = AccelerationStructureKind::Bvh;
        // The report shows the walk over this step's boxes.
        if (!pairs_wanted) {
            // The candidates kept would be stale by the time pairs are wanted again.
            w.kept.valid = false;
            refit_nodes(scene, w.world_boxes, w.nodes);
        } else if (keep) {
            w.kept.valid = false;
            bvh_broad_phase(scene, broad, w.world_boxes, w.planes, bvh_scratch(), w.pairs, kGrownPairsPerCollider);
            w.nodes.assign(bvh_scratch().nodes.begin(), bvh_scratch().nodes.end());
            w.grid = describe(broad.root_grid);
        } else {
            if (w.kept_for != &broad || w.kept_scene != &scene || w.kept_model_uid != model_uid) {
                w.kept.valid = false;
                w.kept_for = &broad;
                w.kept_scene = &scene;
                w.kept_model_uid = model_uid;
            }
            kept_link_tree_pairs(scene, broad, w.world_boxes, w.planes, bvh_scratch(), w.kept, w.pairs);
            // The kept pairs walk grown boxes, if at all: the casts need this step's.
            refit_nodes(scene, w.world_boxes, w.nodes);
        }
        // Many free bodies hang from the world link: a ray meets those of the cells it crosses.
        if (broad.root_children.size() >= kGridMinChildren) {
            thread_local std::vector<std::optional<WorldBox>> subtrees;
            subtrees.clear();
            for (const uint64_t child : broad.root_children) {
                subtrees.push_back(child < w.nodes.size() ? w.nodes[child].subtree : std::nullopt);
            }
            grid_cells(subtrees, w.root_child_cells);
        }
        return;
    }
    if (broad.algorithm == BroadPhaseAlgorithm::Grid && boxed >= kGridMinColliders) {
        w.structure = AccelerationStructureKind::Grid;
        grid_broad_phase(scene, w.world_boxes, w.planes, grid_scratch(), w.cells, w.pairs);
        // The cells stay for the ray casts; the pairs only while someone takes them.
        if (!pairs_wanted) w.pairs.clear();
        if (keep) w.grid = describe(w.cells);
    } else if (pairs_wanted) {
        brute_force_pairs(scene, w.pairs);
        // The brute-force algorithm hands every filtered pair on and leaves
        // the shapes to the narrow phase; a small grid pass compares boxes.
        std::erase_if(w.pairs, [&](const ColliderPair& p) {
            if (p.first >= count || p.second >= count) return true;
            return broad.algorithm != BroadPhaseAlgorithm::BruteForce && !near(w, w.planes, p.first, p.second);
        });
    }
    std::erase_if(w.pairs, [&](const ColliderPair& p) { return !broad.allows(p.first, p.second); });
}

}  // namespace

WorldBox world_box(const korvane_math::spatial::PluckerTransform& pose,
                   const velorin_core::model::collider::Aabb& local) {
    const Vec3 centre = pose.transform_point(0.5f * (local.min + local.max));
    const Vec3 half = 0.5f * (local.max - local.min);
    Vec3 extent = Vec3::zero();
    for (size_t i = 0; i < 3; ++i) {
        extent[i] = std::fabs(pose.rotation(i, 0)) * half[0] + std::fabs(pose.rotation(i, 1)) * half[1] +
                    std::fabs(pose.rotation(i, 2)) * half[2];
    }
    return {centre - extent, centre + extent};
}

void BroadPhase::run(const velorin_core::pipeline::RunContext& context) {
    const auto* scene = context.model.try_get<velorin_core::model::LowPhyScene>();
    BroadPhaseWorkspace* existing = context.data.try_get_mut<BroadPhaseWorkspace>();
    // A scene without colliders keeps its workspace empty from the first step on.
    if (scene != nullptr && scene->colliders.empty() && existing != nullptr && existing->pairs.empty() &&
        existing->planes.empty() && existing->world_boxes.empty()) {
        return;
    }
    BroadPhaseWorkspace& w = existing != nullptr ? *existing : context.data.insert(BroadPhaseWorkspace{});
    w.pairs.clear();
    w.planes.clear();
    w.nodes.clear();
    for (GridInfo* cells : {&w.cells, &w.root_child_cells}) {
        cells->entries.clear();
        cells->u_count = cells->v_count = 0;
    }
    w.structure = AccelerationStructureKind::BruteForce;
    w.grid.reset();
    const auto* broad = context.model.try_get<BroadPhaseModel>();
    // Without colliders there is nothing to pose, and no pair to find.
    if (scene == nullptr || broad == nullptr || scene->colliders.empty()) {
        w.world_boxes.clear();
        return;
    }
    // A world with its own collider shapes and poses has its own bounds.
    const bool keep = broad->report_flags.pairs;
    // Contacts off: the collision stage takes no pair, so only a report asks for them.
    const auto* options = context.model.try_get<velorin_core::model::Options>();
    const bool pairs_wanted =
        keep || options == nullptr || !(options->disable_contacts || options->disable_constraints);
    const auto* records = context.data.try_get<velorin_core::data::ColliderAttrOverrides>();
    const auto& transforms = context.data.get<velorin_core::data::GlobalTransforms>().transforms;
    w.bounds_pending = false;
    // Nothing outside the step may read bounds unreported, and a world's own collider
    // records could change before a reader in it: the frames are all a later pose needs.
    if (!pairs_wanted && !broad->report_flags.workspace && records == nullptr) {
        w.overrides.valid = false;
        w.kept.valid = false;
        w.world_boxes.clear();
        w.pending_transforms.assign(transforms.begin(), transforms.end());
        w.bounds_pending = true;
        korvane_profiler::custom_metrics::enable::record_value(kBroadPhasePairsMetric, 0.0);
        return;
    }
    if (records != nullptr) {
        OverriddenBounds& own = w.overrides;
        if (!own.valid || own.id != records->geom_override_id || own.version != records->geom_override_version) {
            w.kept.valid = false;
            model::apply_collider_overrides(own.bounds, *broad, context.model, *records);
            own.valid = true;
            own.id = records->geom_override_id;
            own.version = records->geom_override_version;
        }
        broad = &own.bounds;
    } else {
        w.overrides.valid = false;
    }
    const korvane_profiler::custom_metrics::enable::ScopeCost timing(kBroadPhaseMetric);
    const auto* uid = context.model.try_get<velorin_core::model::ModelUid>();
    pose_and_pair(*scene, *broad, uid != nullptr ? uid->value : 0, records, transforms, keep, pairs_wanted, w);
    korvane_profiler::custom_metrics::enable::record_value(kBroadPhasePairsMetric, static_cast<double>(w.pairs.size()));
}

void pose_pending_bounds(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data) {
    BroadPhaseWorkspace* w = data.try_get_mut<BroadPhaseWorkspace>();
    if (w == nullptr || !w->bounds_pending) return;
    w->bounds_pending = false;
    const auto* scene = model.try_get<velorin_core::model::LowPhyScene>();
    const auto* broad = model.try_get<BroadPhaseModel>();
    if (scene == nullptr || broad == nullptr) return;
    pose_and_pair(*scene, *broad, 0, nullptr, w->pending_transforms, false, false, *w);
}

void BroadPhaseReportStage::run(const velorin_core::pipeline::RunContext& context) {
    const auto* broad = context.model.try_get<BroadPhaseModel>();
    if (broad == nullptr) return;
    const auto flags = broad->report_flags;
    // Both switches off: no copy is left behind from a step that had one on.
    if (!flags.workspace && !flags.pairs) {
        if (context.data.contains<BroadPhaseReport>()) context.data.remove<BroadPhaseReport>();
        return;
    }
    const auto* w = context.data.try_get<BroadPhaseWorkspace>();
    if (w == nullptr) return;
    if (!context.data.contains<BroadPhaseReport>()) context.data.insert(BroadPhaseReport{});
    BroadPhaseReport& report = context.data.get_mut<BroadPhaseReport>();
    report.world_boxes.clear();
    report.pairs.clear();
    if (flags.workspace) report.world_boxes.assign(w->world_boxes.begin(), w->world_boxes.end());
    if (flags.pairs) report.pairs.assign(w->pairs.begin(), w->pairs.end());
}

}  // namespace velorin_broadphase::impls::plugin
