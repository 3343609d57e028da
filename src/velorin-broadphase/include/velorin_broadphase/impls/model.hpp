#pragma once
// What the broad phase decides once per compile: each collider's box in its
// owner's frame grown by its margin (or a plane's margin), the union box per
// node, the plane colliders, the self-collision groups and the collider pairs
// that never collide. Shared by every world of the model.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velorin_broadphase/grid.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_broadphase::impls::model {

using velorin_core::model::collider::Aabb;

enum class LocalBoundKind : uint32_t { None = 0, Aabb = 1, Plane = 2 };

struct ColliderLocalBound {
    LocalBoundKind kind = LocalBoundKind::None;
    Aabb box{};           // Aabb: in the owner's frame, margin included
    float margin = 0.0f;  // Plane: its margin
};

// How the stage finds its pairs: the link tree (the default), the uniform
// grid over all colliders from ten boxed ones on (fewer: every pair whose
// boxes meet), or every filtered pair with no box compared.
enum class BroadPhaseAlgorithm : uint8_t { LinkTree, Grid, BruteForce };

struct BroadPhaseReportFlags {
    bool workspace = false;
    bool pairs = false;
};

// Collider pairs that never collide, each as (smaller, larger), sorted.
struct CollisionIgnores {
    std::vector<ColliderPair> pairs;

    void insert(uint32_t a, uint32_t b);
    bool contains(uint32_t a, uint32_t b) const;
    bool empty() const { return pairs.empty(); }
};

// The self-collision groups of a set of colliders in brief: no collider,
// none in a group, all in one group, or anything else. Two sets summarised
// as the same single group can hold no pair the group filter lets through.
struct IgnoreGroupSummary {
    enum class Kind : uint64_t { Empty = 0, Ungrouped = 1, Single = 2, Mixed = 3 };
    Kind kind = Kind::Empty;
    uint64_t group = 0;  // Single: the group

    bool operator==(const IgnoreGroupSummary&) const = default;
    // The summary with one more collider of group `g` (none: no group).
    void add(const std::optional<uint64_t>& g);
    // The summary of both sets.
    void merge(const IgnoreGroupSummary& other);
    // Both are the same single group.
    bool same_single(const IgnoreGroupSummary& other) const {
        return kind == Kind::Single && other.kind == Kind::Single && group == other.group;
    }
    // The set may hold two colliders that the group filter lets meet.
    bool may_self_collide() const { return kind == Kind::Ungrouped || kind == Kind::Mixed; }
};

class BroadPhaseModel final : public velorin_core::plugin::ModuleImpl<BroadPhaseModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_broadphase::impls::model::BroadPhaseModel";

    // One per node: links, then mocap frames; none for a node without a boxed collider.
    std::vector<std::optional<Aabb>> node_local_bounds;
    std::vector<ColliderLocalBound> collider_local_bounds;
    // The world link's children, then every mocap node (links first, then mocap frames).
    std::vector<uint64_t> root_children;
    // Per collider: the link whose subtree shares one self-collision group.
    std::vector<std::optional<uint64_t>> collider_ignore_groups;
    // Per node (links, then mocap frames): the groups of its own colliders and
    // of its whole subtree's; both empty when no collider has a group, and
    // the link-tree walk then prunes nothing.
    std::vector<IgnoreGroupSummary> node_self_summaries;
    std::vector<IgnoreGroupSummary> node_subtree_summaries;
    std::optional<float> contact_margin_override;
    CollisionIgnores collision_ignores;
    std::vector<uint32_t> plane_colliders;
    BroadPhaseReportFlags report_flags;
    BroadPhaseAlgorithm algorithm = BroadPhaseAlgorithm::LinkTree;
    // The boxed colliders of the world link in a grid of their (fixed) world
    // boxes, so that a moving collider meets only those in its cells.
    GridInfo root_grid;

    // The group, ignore-set and activity rules on top of `may_collide`.
    bool allows(uint32_t a, uint32_t b) const;
    // The group and ignore-set rules alone: what an explicit contact pair must also pass.
    bool groups_and_ignores_allow(uint32_t a, uint32_t b) const;
};

// The node summaries of the colliders' groups: each node's own, then folded
// into its parent's from the last node down (mocap frames into the world's).
void build_node_ignore_group_summaries(const velorin_core::model::LowPhyScene& scene,
                                       std::span<const std::optional<uint64_t>> groups,
                                       std::vector<IgnoreGroupSummary>& self, std::vector<IgnoreGroupSummary>& subtree);

// Fills `model.root_grid` from the world boxes of the world link's colliders.
void build_root_grid(BroadPhaseModel& model, const velorin_core::model::LowPhyScene& scene,
                     std::span<const std::optional<WorldBox>> boxes);

// Local bounds, node bounds, plane list and root grid from the model's
// scene; the override margin, when set, replaces every collider's own.
BroadPhaseModel build_broad_phase_model(const velorin_core::model::Model& model, std::optional<float> margin_override);

inline constexpr std::string_view kOverrideCount = "collider overrides hold {} colliders, the scene {}";

// `out` becomes `compiled` with one world's collider shapes, poses and
// enabled flags: their local bounds (a disabled collider none), node bounds,
// plane list and root grid. Planes keep their kind, as do boxed shapes.
void apply_collider_overrides(BroadPhaseModel& out, const BroadPhaseModel& compiled,
                              const velorin_core::model::Model& model,
                              const velorin_core::data::ColliderAttrOverrides& overrides);

}  // namespace velorin_broadphase::impls::model
