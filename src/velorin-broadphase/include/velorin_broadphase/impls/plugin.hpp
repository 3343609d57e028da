#pragma once
// The broad-phase stages. BroadPhase poses every collider's local box (the
// compiled one, or the world's own under collider overrides) by its node's
// world transform, poses the planes by theirs, and lists
// the pairs that may touch (by the model's algorithm: the link tree, the
// grid or every pair) after the mask, link, self-collision-group and ignore
// filters, into the world's BroadPhaseWorkspace. The report stage copies the
// workspace into the world's report when the model asks for it.

#include <optional>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/mem/prefetch.hpp"
#include "velorin_broadphase/bvh_broad_phase.hpp"
#include "velorin_broadphase/grid_broad_phase.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/kept_pairs.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_broadphase::impls::plugin {

// Profiler metrics of the stage: its time in milliseconds, and the pairs it found.
inline constexpr std::string_view kBroadPhaseMetric = "broad_phase";
inline constexpr std::string_view kBroadPhasePairsMetric = "broad_phase_pairs";

// With the grid algorithm, from this many colliders with a world box on.
inline constexpr size_t kGridMinColliders = 10;

// The bounds of a world with its own collider shapes, poses or enabled
// flags, rebuilt when the overrides' revision words change.
struct OverriddenBounds {
    bool valid = false;
    uint64_t id = 0;
    uint64_t version = 0;
    model::BroadPhaseModel bounds;
};

// The plane, extent and cell counts of a pass's grid, for readers outside the step.
struct GridDescription {
    uint64_t axis = 2;  // the dropped world axis: 0 the y-z plane, 1 x-z, 2 x-y
    float origin[2] = {0.0f, 0.0f};
    float extent_end[2] = {0.0f, 0.0f};
    uint64_t u_count = 0;
    uint64_t v_count = 0;
};

// What the last pass left for the ray casts to walk: the link tree's node
// boxes (with the model's root grid for the world link's colliders), the grid
// pass's cells, or neither (every box is tested).
enum class AccelerationStructureKind : uint8_t { Bvh = 0, Grid = 1, BruteForce = 2 };

class BroadPhaseWorkspace final : public velorin_core::data::DataImpl<BroadPhaseWorkspace> {
public:
    static constexpr std::string_view kTypePath = "velorin_broadphase::impls::plugin::BroadPhaseWorkspace";
    std::vector<std::optional<WorldBox>> world_boxes;  // per collider; none for planes and unboxed ones
    std::vector<PlaneBound> planes;
    std::vector<ColliderPair> pairs;  // ascending
    AccelerationStructureKind structure = AccelerationStructureKind::BruteForce;
    // The link-tree pass's nodes (links, then mocap frames) with their own and
    // subtree boxes over this step's boxes (Bvh), and the grid pass's cells (Grid).
    std::vector<BvhNode> nodes;
    GridInfo cells;
    // Bvh, from kGridMinChildren children of the world link on: those children
    // (items: positions in the model's root_children) by their subtree boxes.
    GridInfo root_child_cells;
    // Kept while the model's pairs report is on: the grid the pass laid (the
    // link tree's root grid, or the grid pass's).
    std::optional<GridDescription> grid;
    // The link tree's candidates kept between steps, for the model (or the
    // world's own bounds at their revision) they were listed for.
    KeptPairs kept;
    const void* kept_for = nullptr;
    const void* kept_scene = nullptr;
    uint64_t kept_model_uid = 0;
    // A step with no pair wanted and no workspace report poses nothing: the frames it
    // would have posed the bounds by wait here for a reader in the step (a lidar).
    bool bounds_pending = false;
    std::vector<korvane_math::spatial::PluckerTransform> pending_transforms;
    // Last: a step reads its flag alone, and the bounds only under overrides.
    OverriddenBounds overrides;

    void load_buffers() const {
        velor_utils::load_lists(world_boxes, planes, pairs, nodes);
        load_step_lines(kept);
    }
};

// What the report stage leaves for readers outside the step.
class BroadPhaseReport final : public velorin_core::data::DataImpl<BroadPhaseReport> {
public:
    static constexpr std::string_view kTypePath = "velorin_broadphase::impls::plugin::BroadPhaseReport";
    std::vector<std::optional<WorldBox>> world_boxes;  // filled when the workspace switch is on
    std::vector<ColliderPair> pairs;                   // filled when the pairs switch is on
};

struct BroadPhase {
    static constexpr std::string_view kTypePath = "velorin_broadphase::impls::plugin::BroadPhase";
    static void run(const velorin_core::pipeline::RunContext& context);
};

struct BroadPhaseReportStage {
    static constexpr std::string_view kTypePath = "velorin_broadphase::impls::plugin::BroadPhaseReportStage";
    static void run(const velorin_core::pipeline::RunContext& context);
};

// Poses the bounds a step left pending by the frames of that step, as the step
// would have; a workspace without pending bounds is left as it is.
void pose_pending_bounds(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data);

// The world box of a box given in a frame posed by `pose`.
WorldBox world_box(const korvane_math::spatial::PluckerTransform& pose,
                   const velorin_core::model::collider::Aabb& local);

}  // namespace velorin_broadphase::impls::plugin
