#include "velorin_broadphase/kept_pairs.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "korvane_profiler/custom_metrics/enable.hpp"

namespace velorin_broadphase {

namespace {

WorldBox fattened(const WorldBox& box) {
    const Vec3 side = box.max - box.min;
    const float grow = kKeptPairsFattening * std::max({side[0], side[1], side[2]});
    const Vec3 g{{grow, grow, grow}};
    return {box.min - g, box.max + g};
}

// NaN is inside nothing.
bool inside(const WorldBox& box, const WorldBox& fat) {
    for (size_t k = 0; k < 3; ++k) {
        if (!(box.min[k] >= fat.min[k] && box.max[k] <= fat.max[k])) return false;
    }
    return true;
}

bool same_plane(const PlaneBound& a, const PlaneBound& b) {
    return a.collider == b.collider && std::memcmp(&a.normal, &b.normal, sizeof(Vec3)) == 0 &&
           std::memcmp(&a.offset, &b.offset, sizeof(float)) == 0 &&
           std::memcmp(&a.margin, &b.margin, sizeof(float)) == 0;
}

bool finite(const WorldBox& box) {
    for (size_t k = 0; k < 3; ++k) {
        if (!std::isfinite(box.min[k]) || !std::isfinite(box.max[k])) return false;
    }
    return true;
}

// A float's bfloat16 toward −∞ (down) or +∞ (up): the upper half of its bits, one step further
// from zero when the lower half is not empty and the cut went the wrong way. A step past the
// largest finite value gives the infinity; NaN stays NaN.
uint16_t coarse_bound(float x, bool up) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    if (std::isnan(x)) return 0x7fc0;
    const auto cut = static_cast<uint16_t>(bits >> 16);
    const bool exact = (bits & 0xffffu) == 0;
    const bool negative = (bits >> 31) != 0;
    // Cutting moves toward zero: down for a positive bound, up for a negative one.
    return exact || negative == up ? cut : static_cast<uint16_t>(cut + 1);
}

float widened_bound(uint16_t bound) { return std::bit_cast<float>(static_cast<uint32_t>(bound) << 16); }

enum class Hold { All, Refresh, Walk };

// All: every box inside its grown one. Refresh: a few finite boxes left
// theirs (listed in kept.left). Walk: anything else.
Hold candidates_hold(KeptPairs& kept, std::span<const std::optional<WorldBox>> boxes,
                     std::span<const PlaneBound> planes) {
    if (!kept.valid || kept.fat.size() != boxes.size() || kept.planes.size() != planes.size()) return Hold::Walk;
    for (size_t p = 0; p < planes.size(); ++p) {
        if (!same_plane(planes[p], kept.planes[p])) return Hold::Walk;
    }
    kept.left.clear();
    for (size_t c = 0; c < boxes.size(); ++c) {
        if (boxes[c].has_value() != kept.fat[c].present()) return Hold::Walk;
        if (!boxes[c]) continue;
        const WorldBox fat = widened(kept.fat[c]);
        if (inside(*boxes[c], fat)) continue;
        // A box that is not finite spoils its subtree's box in the walk, so
        // the last walk's list is only kept around finite grown boxes.
        if (!finite(*boxes[c]) || !finite(fat)) return Hold::Walk;
        kept.left.push_back(static_cast<uint32_t>(c));
        if (kept.left.size() * boxes.size() > kKeptPairsRefreshTests) return Hold::Walk;
    }
    return kept.left.empty() ? Hold::All : Hold::Refresh;
}

// The node of a collider in the walk's tree (links, then mocap frames).
size_t node_of(const velorin_core::model::LowPhyScene& scene, uint64_t collider) {
    const auto& owner = scene.colliders[collider].owner;
    return owner.is_link() ? owner.index : scene.links.size() + owner.index;
}

// The candidates of the colliders in kept.left listed again over their new
// grown boxes, against every other collider: what the walk over the grown
// boxes lists for them (a box pair that overlaps, a plane the box reaches,
// through the same filters); the other candidates stay.
// False, with the list dropped, when the leaving boxes meet more grown boxes
// than the walk's cap would let them keep: the tree is walked instead.
bool refresh(const velorin_core::model::LowPhyScene& scene, const impls::model::BroadPhaseModel& model,
             std::span<const std::optional<WorldBox>> boxes, std::span<const PlaneBound> planes, KeptPairs& kept) {
    const size_t nodes = scene.links.size() + scene.mocaps.size();
    kept.leaving.assign(boxes.size(), 0);
    for (const uint32_t c : kept.left) {
        kept.fat[c] = coarse_box(fattened(*boxes[c]));
        kept.leaving[c] = 1;
    }
    std::erase_if(kept.candidates,
                  [&](const ColliderPair& p) { return kept.leaving[p.first] != 0 || kept.leaving[p.second] != 0; });
    kept.fresh.clear();
    const auto offer = [&](uint32_t x, uint32_t y) {
        const uint32_t a = std::min(x, y);
        const uint32_t b = std::max(x, y);
        if (may_collide(scene, a, b) && model.allows(a, b)) kept.fresh.emplace_back(a, b);
    };
    for (const uint32_t c : kept.left) {
        if (node_of(scene, c) >= nodes) continue;
        const WorldBox box = widened(kept.fat[c]);
        for (uint32_t d = 0; d < boxes.size(); ++d) {
            // A pair of two leaving colliders is offered once, by the first.
            if (d == c || (kept.leaving[d] != 0 && d < c) || node_of(scene, d) >= nodes) continue;
            if (kept.fat[d].present()) {
                if (boxes_overlap(box, widened(kept.fat[d]))) offer(c, d);
                continue;
            }
            for (const PlaneBound& plane : planes) {
                if (plane.collider == d && height_above(plane, box) <= plane.margin) offer(d, c);
            }
        }
    }
    if (kept.fresh.size() > uint64_t{kGrownPairsPerCollider} * kept.left.size()) {
        kept.valid = false;
        return false;
    }
    std::sort(kept.fresh.begin(), kept.fresh.end());
    kept.merged.resize(kept.candidates.size() + kept.fresh.size());
    std::merge(kept.candidates.begin(), kept.candidates.end(), kept.fresh.begin(), kept.fresh.end(),
               kept.merged.begin());
    kept.candidates.swap(kept.merged);
    ++kept.refreshes;
    return true;
}

// The candidates again in one bit a pair of the `colliders`, where that is smaller than two
// bytes a pair, else in two bytes a pair when every collider index fits one.
void pack(KeptPairs& kept, size_t colliders) {
    kept.bits.clear();
    kept.packed.clear();
    const bool in_order = std::all_of(kept.candidates.begin(), kept.candidates.end(), [&](const ColliderPair& p) {
        return p.first < p.second && p.second < colliders;
    });
    const size_t pair_bits = colliders * (colliders - std::min<size_t>(colliders, 1)) / 2;
    kept.bits_valid =
        in_order && colliders >= 2 && colliders <= kBitsColliderMax && pair_bits / 8 < 2 * kept.candidates.size();
    if (kept.bits_valid) {
        kept.bits_colliders = static_cast<uint32_t>(colliders);
        kept.bits.assign((pair_bits + 63) / 64, 0);
        for (const ColliderPair& p : kept.candidates) {
            const size_t a = p.first;
            const size_t bit = a * (2 * colliders - a - 1) / 2 + (p.second - a - 1);
            kept.bits[bit / 64] |= uint64_t{1} << (bit % 64);
        }
        kept.packed_valid = false;
        return;
    }
    kept.packed_valid = std::all_of(kept.candidates.begin(), kept.candidates.end(), [](const ColliderPair& p) {
        return p.first <= kPackedColliderMax && p.second <= kPackedColliderMax;
    });
    if (!kept.packed_valid) return;
    for (const ColliderPair& p : kept.candidates) {
        kept.packed.emplace_back(static_cast<uint8_t>(p.first), static_cast<uint8_t>(p.second));
    }
}

// The thread's grown boxes widened back to floats for a walk.
std::vector<std::optional<WorldBox>>& walk_boxes() {
    thread_local std::vector<std::optional<WorldBox>> instance;
    return instance;
}

}  // namespace

CoarseBox coarse_box(const std::optional<WorldBox>& box) {
    CoarseBox out;
    if (!box) return out;
    for (size_t k = 0; k < 3; ++k) {
        out.min[k] = coarse_bound(box->min[k], false);
        out.max[k] = coarse_bound(box->max[k], true);
    }
    return out;
}

WorldBox widened(const CoarseBox& box) {
    WorldBox out;
    for (size_t k = 0; k < 3; ++k) {
        out.min[k] = widened_bound(box.min[k]);
        out.max[k] = widened_bound(box.max[k]);
    }
    return out;
}

void kept_link_tree_pairs(const velorin_core::model::LowPhyScene& scene, const impls::model::BroadPhaseModel& model,
                          std::span<const std::optional<WorldBox>> boxes, std::span<const PlaneBound> planes,
                          BvhScratch& scratch, KeptPairs& kept, std::vector<ColliderPair>& out) {
    // Boxes piled past the grown boxes' cap: the exact boxes are walked under
    // their own cap for a while (each walk that refuses a pair starts the
    // while again) before the grown boxes are tried again.
    const auto walk_exact = [&] {
        kept.valid = false;
        const uint64_t refused = bvh_broad_phase(scene, model, boxes, planes, scratch, out, kPairsPerCollider);
        if (refused != 0) kept.exact_steps = kExactWalkSteps;
        ++kept.exact_walks;
    };
    if (kept.exact_steps != 0) {
        --kept.exact_steps;
        walk_exact();
        return;
    }
    Hold hold = candidates_hold(kept, boxes, planes);
    if (hold == Hold::Refresh && !refresh(scene, model, boxes, planes, kept)) hold = Hold::Walk;
    if (hold != Hold::Walk) {
        // A step without a walk popped no node pair and ran no subtree test.
        using korvane_profiler::custom_metrics::enable::record_value;
        record_value(kBvhNodeVsNodeMetric, 0.0);
        record_value(kBvhAabbVsNodeMetric, 0.0);
    } else {
        kept.fat.resize(boxes.size());
        std::vector<std::optional<WorldBox>>& grown = walk_boxes();
        grown.resize(boxes.size());
        for (size_t c = 0; c < boxes.size(); ++c) {
            kept.fat[c] = coarse_box(boxes[c] ? std::optional<WorldBox>(fattened(*boxes[c])) : std::nullopt);
            grown[c] = boxes[c] ? std::optional<WorldBox>(widened(kept.fat[c])) : std::nullopt;
        }
        kept.planes.assign(planes.begin(), planes.end());
        const uint64_t refused =
            bvh_broad_phase(scene, model, grown, planes, scratch, kept.candidates, kGrownPairsPerCollider);
        ++kept.walks;
        if (refused != 0) {
            kept.exact_steps = kExactWalkSteps;
            walk_exact();
            return;
        }
        kept.valid = true;
    }
    if (hold != Hold::All) pack(kept, boxes.size());
    out.clear();
    // Read from the smallest form of the list: a step reads a line or a few, not the list.
    for_each_kept_candidate(kept, [&](uint32_t first, uint32_t second) {
        const ColliderPair pair{first, second};
        const auto& a = boxes[pair.first];
        const auto& b = boxes[pair.second];
        if (a && b) {
            if (boxes_overlap(*a, *b)) out.push_back(pair);
            return;
        }
        // A plane (which has no box) and a box.
        if (!a && !b) return;
        const uint32_t plane_collider = a ? pair.second : pair.first;
        const WorldBox& box = a ? *a : *b;
        for (const PlaneBound& plane : planes) {
            if (plane.collider == plane_collider && height_above(plane, box) <= plane.margin) {
                out.push_back(pair);
                break;
            }
        }
    });
}

}  // namespace velorin_broadphase
