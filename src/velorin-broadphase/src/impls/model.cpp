/*
 * Computes what the broad phase needs before any pose is known: a bound per collider in its
 * owner's frame, a merged box per node, the plane list, the root grid and the rules for pairs to
 * skip. Nodes are numbered with the links first and the mocaps after them, and the node arrays
 * here share that numbering. Both the first build and the per-world overrides fill the collider
 * bounds and then derive the rest from them, so the derived data always has to be refreshed after
 * a bound changes.
 */
#include "velorin_broadphase/impls/model.hpp"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_broadphase::impls::model {

namespace {

using korvane_math::Vec3;

Aabb grown(const Aabb& box, float margin) {
    const Vec3 m{{margin, margin, margin}};
    return {box.min - m, box.max + m};
}

Aabb merged(const Aabb& a, const Aabb& b) {
    Aabb out = a;
    for (size_t k = 0; k < 3; ++k) {
        out.min[k] = std::min(a.min[k], b.min[k]);
        out.max[k] = std::max(a.max[k], b.max[k]);
    }
    return out;
}

}  // namespace

// Keeps the list sorted and free of duplicates, which the binary search in contains relies on. The
// smaller index is stored first, so (7, 3) and (3, 7) are the same entry.
void CollisionIgnores::insert(uint32_t a, uint32_t b) {
    const ColliderPair key{std::min(a, b), std::max(a, b)};
    const auto at = std::lower_bound(pairs.begin(), pairs.end(), key);
    if (at == pairs.end() || *at != key) pairs.insert(at, key);
}

bool CollisionIgnores::contains(uint32_t a, uint32_t b) const {
    return std::binary_search(pairs.begin(), pairs.end(), ColliderPair{std::min(a, b), std::max(a, b)});
}

// Folds one collider's group into the summary. Groups 4 and 4 leave Single with group 4; a
// following ungrouped collider, or one of group 5, turns it into Mixed, and nothing added later
// leads back out of Mixed.
void IgnoreGroupSummary::add(const std::optional<uint64_t>& g) {
    if (kind == Kind::Empty) {
        kind = g ? Kind::Single : Kind::Ungrouped;
        // An ungrouped summary also stores 0 here, and 0 is a possible group, so `group` means
        // something only while the kind is Single.
        group = g.value_or(0);
    } else if (!((kind == Kind::Single && g && *g == group) || (kind == Kind::Ungrouped && !g))) {
        kind = Kind::Mixed;
    }
}

void IgnoreGroupSummary::merge(const IgnoreGroupSummary& other) {
    // An empty side changes nothing, so a child without colliders doesn't turn its parent Mixed.
    if (other.kind == Kind::Empty) return;
    if (kind == Kind::Empty) {
        *this = other;
    } else if (!((kind == Kind::Single && same_single(other)) ||
                 (kind == Kind::Ungrouped && other.kind == Kind::Ungrouped))) {
        kind = Kind::Mixed;
    }
}

void build_node_ignore_group_summaries(const velorin_core::model::LowPhyScene& scene,
                                       std::span<const std::optional<uint64_t>> groups,
                                       std::vector<IgnoreGroupSummary>& self,
                                       std::vector<IgnoreGroupSummary>& subtree) {
    const size_t links = scene.links.size();
    const size_t nodes = links + scene.mocaps.size();
    self.assign(nodes, IgnoreGroupSummary{});
    for (size_t c = 0; c < scene.colliders.size(); ++c) {
        const auto& owner = scene.colliders[c].owner;
        // With 5 links, the mocap of index 1 is node 6.
        const size_t node = owner.is_link() ? owner.index : links + owner.index;
        // A collider past the end of `groups` counts as ungrouped.
        if (node < nodes) self[node].add(c < groups.size() ? groups[c] : std::nullopt);
    }
    subtree = self;
    // Parents have smaller indices than their children; mocap frames hang from the world.
    for (size_t n = nodes; n-- > 0;) {
        const std::optional<uint64_t> parent = n < links ? scene.links[n].parent : std::optional<uint64_t>(0);
        if (parent) subtree[*parent].merge(subtree[n]);
    }
}

bool BroadPhaseModel::allows(uint32_t a, uint32_t b) const {
    // A collider with no bound takes part in no pair. An index past the end of the bounds skips
    // this test and is judged by the groups and ignores alone.
    if (a < collider_local_bounds.size() && collider_local_bounds[a].kind == LocalBoundKind::None) return false;
    if (b < collider_local_bounds.size() && collider_local_bounds[b].kind == LocalBoundKind::None) return false;
    return groups_and_ignores_allow(a, b);
}

bool BroadPhaseModel::groups_and_ignores_allow(uint32_t a, uint32_t b) const {
    if (a < collider_ignore_groups.size() && b < collider_ignore_groups.size()) {
        const auto& ga = collider_ignore_groups[a];
        const auto& gb = collider_ignore_groups[b];
        // Both need a group and it has to be the same one; two ungrouped colliders are not treated
        // as a match.
        if (ga.has_value() && gb.has_value() && *ga == *gb) return false;
    }
    return collision_ignores.empty() || !collision_ignores.contains(a, b);
}

void build_root_grid(BroadPhaseModel& model, const velorin_core::model::LowPhyScene& scene,
                     std::span<const std::optional<WorldBox>> boxes) {
    std::vector<uint32_t> roots;
    if (!scene.links.empty()) {
        for (const uint64_t c : scene.links[0].colliders) {
            // Colliders of the world link without a box, such as planes, are left out of the grid.
            if (c < boxes.size() && boxes[c]) roots.push_back(static_cast<uint32_t>(c));
        }
    }
    // Only the placement is kept: the world's colliders never pair with each other.
    place_items(boxes, roots, {}, model.root_grid);
}

namespace {

// The collider's bound in its owner's frame: planes by their margin, other
// shapes by their local box (the collider's local pose applied) grown by it.
ColliderLocalBound local_bound(const velorin_core::model::Collider& collider, const velorin_core::model::Model& model,
                               std::optional<float> margin_override) {
    // A disabled collider, or a shape that yields no local bound, returns this untouched.
    ColliderLocalBound bound;
    if (!collider.enabled) return bound;
    const float margin = margin_override.value_or(collider.margin);
    if (std::holds_alternative<velorin_core::model::collider::shape::InfinitePlane>(collider.shape)) {
        bound.kind = LocalBoundKind::Plane;
        bound.margin = margin;
        return bound;
    }
    const auto local = collider.compute_local_bound(model);
    if (!local) return bound;
    bound.kind = LocalBoundKind::Aabb;
    // Growing by the margin turns an extent of -1 to 1 into -1.02 to 1.02 for a margin of 0.02.
    // Planes keep their margin as a number instead, since they have no box to grow.
    bound.box = margin != 0.0f ? grown(*local, margin) : *local;
    bound.margin = margin;
    return bound;
}

// Node bounds, the plane list and the root grid from the collider bounds.
void derive_from_collider_bounds(BroadPhaseModel& out, const velorin_core::model::LowPhyScene& scene) {
    const size_t links = scene.links.size();
    // Everything derived is reset first, because an override pass starts from a copy that already
    // holds the compiled values.
    out.node_local_bounds.assign(links + scene.mocaps.size(), std::nullopt);
    out.plane_colliders.clear();
    for (size_t c = 0; c < out.collider_local_bounds.size(); ++c) {
        const ColliderLocalBound& bound = out.collider_local_bounds[c];
        if (bound.kind == LocalBoundKind::Plane) out.plane_colliders.push_back(static_cast<uint32_t>(c));
        if (bound.kind != LocalBoundKind::Aabb) continue;
        const auto& owner = scene.colliders[c].owner;
        const size_t node = owner.is_link() ? owner.index : links + owner.index;
        if (node >= out.node_local_bounds.size()) continue;
        auto& node_bound = out.node_local_bounds[node];
        // The first box is taken as it is; merging it into a zero box would stretch the node's
        // bound to the origin.
        node_bound = node_bound ? merged(*node_bound, bound.box) : bound.box;
    }
    // The world link never moves: its colliders' owner-frame boxes are their world boxes.
    std::vector<std::optional<WorldBox>> root_boxes(out.collider_local_bounds.size());
    for (size_t c = 0; c < root_boxes.size(); ++c) {
        const auto& bound = out.collider_local_bounds[c];
        const auto& owner = scene.colliders[c].owner;
        if (bound.kind == LocalBoundKind::Aabb && owner.is_link() && owner.index == 0) {
            root_boxes[c] = WorldBox{bound.box.min, bound.box.max};
        }
    }
    build_root_grid(out, scene, root_boxes);
}

}  // namespace

BroadPhaseModel build_broad_phase_model(const velorin_core::model::Model& model, std::optional<float> margin_override) {
    BroadPhaseModel out;
    out.contact_margin_override = margin_override;
    const auto* scene = model.try_get<velorin_core::model::LowPhyScene>();
    if (scene == nullptr) return out;
    if (!scene->links.empty()) out.root_children = scene->links[0].children;
    // Mocaps are appended under their node index, links.size() + k. This must follow the
    // assignment above, which would otherwise overwrite them.
    for (size_t k = 0; k < scene->mocaps.size(); ++k) out.root_children.push_back(scene->links.size() + k);
    out.collider_local_bounds.reserve(scene->colliders.size());
    for (const velorin_core::model::Collider& collider : scene->colliders) {
        // One entry is pushed per collider, even for a disabled one, so that the position in this
        // array stays the collider's index.
        out.collider_local_bounds.push_back(local_bound(collider, model, margin_override));
    }
    derive_from_collider_bounds(out, *scene);
    return out;
}

void apply_collider_overrides(BroadPhaseModel& out, const BroadPhaseModel& compiled,
                              const velorin_core::model::Model& model,
                              const velorin_core::data::ColliderAttrOverrides& overrides) {
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    // Records are matched to colliders by index alone, so differing counts can't be reconciled.
    if (overrides.colliders.size() != scene.colliders.size()) {
        velor_utils::fatal(
            fmt::format(fmt::runtime(kOverrideCount), overrides.colliders.size(), scene.colliders.size()));
    }
    // Starting from the compiled model carries over what the records don't touch, such as the
    // ignores and groups.
    out = compiled;
    for (size_t c = 0; c < scene.colliders.size(); ++c) {
        const auto& record = overrides.colliders[c];
        velorin_core::model::Collider collider = scene.colliders[c];
        collider.shape = record.shape;
        collider.rotation = record.rotation;
        collider.translation = record.translation;
        collider.enabled = record.enabled;
        // The margin is still the scene's or the compiled override; the record replaces only
        // shape, pose and the enabled flag.
        ColliderLocalBound bound = local_bound(collider, model, compiled.contact_margin_override);
        // A plane stays a plane and a boxed shape never becomes one: the
        // plane pass and the tree keep their compiled roles.
        const bool was_plane = compiled.collider_local_bounds[c].kind == LocalBoundKind::Plane;
        // A box turned into a plane, or the reverse, falls back to its compiled bound. A result of
        // None is let through, so a record can still disable a collider of either role.
        if (bound.kind != LocalBoundKind::None && (bound.kind == LocalBoundKind::Plane) != was_plane) {
            bound = compiled.collider_local_bounds[c];
        }
        out.collider_local_bounds[c] = bound;
    }
    // Node boxes, planes and root grid still describe the compiled bounds until this runs.
    derive_from_collider_bounds(out, scene);
}

}  // namespace velorin_broadphase::impls::model
