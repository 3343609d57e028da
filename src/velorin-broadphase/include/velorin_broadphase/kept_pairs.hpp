#pragma once
// Link-tree pairs kept from step to step. The walk runs over fattened boxes
// (each collider's world box grown on every face by half its longest side,
// kept coarse: rounded outward to bfloat16) and its pairs are kept as candidates; while every collider's box stays
// inside its fattened box and the planes are posed as they were, a step
// only tests the kept candidates with the exact boxes and the planes. The
// walk over boxes that contain the exact ones lists every pair the walk over
// the exact boxes lists, and the exact tests (the walk's own box overlap and
// plane height) keep exactly those, ascending as the walk lists them. When a
// few finite boxes leave theirs, only their candidates are listed again,
// against every other box, and the rest are kept; the tree is walked again
// when more leave, when a box is not finite or when a plane moves.

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velor_utils/mem/prefetch.hpp"
#include "velorin_broadphase/bvh_broad_phase.hpp"

namespace velorin_broadphase {

// A box is grown on every face by this share of its longest side.
inline constexpr float kKeptPairsFattening = 0.5f;
// Box tests a step may spend listing leaving boxes' candidates again (their
// count times the colliders') before the tree is walked instead.
inline constexpr size_t kKeptPairsRefreshTests = 4096;
// Steps that walk the exact boxes after a walk refused pairs.
inline constexpr uint32_t kExactWalkSteps = 64;
// The highest collider index the packed candidates hold.
inline constexpr uint32_t kPackedColliderMax = 255;
// The most colliders whose candidates are kept as bits (a row of pairs fits a word).
inline constexpr uint32_t kBitsColliderMax = 64;

// A grown box in bfloat16 (the upper half of a float's bits), each bound rounded outward, so
// that it holds the box it was grown to: 12 bytes in place of 28, read at every step. The walk
// and the refresh work on these boxes widened back to floats (exactly), so the candidates are
// the pairs of the boxes the step tests against. A first word of kNoCoarseBound marks a
// collider without a box (no rounding gives that word: a rounded NaN is 0x7fc0).
inline constexpr uint16_t kNoCoarseBound = 0xffff;

struct CoarseBox {
    uint16_t min[3] = {kNoCoarseBound, kNoCoarseBound, kNoCoarseBound};
    uint16_t max[3] = {kNoCoarseBound, kNoCoarseBound, kNoCoarseBound};

    bool present() const { return min[0] != kNoCoarseBound; }
};

// The smallest coarse box that holds `box` (none for none), and the floats it stands for.
CoarseBox coarse_box(const std::optional<WorldBox>& box);
WorldBox widened(const CoarseBox& box);

// What every step reads comes first, the scratch of a refresh last. A step reads the
// candidates in the smallest of three forms: one bit a collider pair, a byte an index, or
// the list itself (read only when it changes otherwise).
struct KeptPairs {
    bool valid = false;
    bool bits_valid = false;
    bool packed_valid = false;
    std::vector<CoarseBox> fat;      // per collider, as last grown (by a walk or a refresh)
    std::vector<PlaneBound> planes;  // as posed for the last walk
    // One bit per pair (a, b), a < b of the colliders, row by row (a's pairs with a + 1 to
    // the last), set for a candidate: valid for at most kBitsColliderMax colliders where that
    // takes fewer bytes than the byte pairs (a humanoid's 120 candidates over 20 colliders:
    // 24 bytes in place of 240).
    std::vector<uint64_t> bits;
    uint32_t bits_colliders = 0;  // the colliders the rows of bits are laid out for
    // The candidates in a byte an index (a quarter of the lines of candidates); valid when
    // bits is not and every index fits.
    std::vector<std::pair<uint8_t, uint8_t>> packed;
    std::vector<ColliderPair> candidates;  // the pairs of the grown boxes, ascending
    uint64_t walks = 0;                    // walks run since the list was first made
    uint64_t refreshes = 0;                // steps that listed only leaving boxes' candidates again
    // Steps left that walk the exact boxes rather than the grown ones (set
    // when a walk refused pairs: boxes piled past the cap).
    uint32_t exact_steps = 0;
    uint64_t exact_walks = 0;  // steps that walked the exact boxes
    // Scratch of a refresh: the leaving colliders, a flag per collider, their
    // new candidates and the merged list.
    std::vector<uint32_t> left;
    std::vector<uint8_t> leaving;
    std::vector<ColliderPair> fresh;
    std::vector<ColliderPair> merged;
};

// f(a, b) for every kept candidate in ascending order, from the form a step reads.
template <class F>
void for_each_kept_candidate(const KeptPairs& kept, F&& f) {
    if (kept.bits_valid) {
        // Row a (a's pairs with a + 1 on) is at most 63 bits, in one word or across two.
        const uint32_t n = kept.bits_colliders;
        size_t start = 0;
        for (uint32_t a = 0; a + 1 < n; ++a) {
            const uint32_t length = n - 1 - a;
            const size_t word = start / 64;
            const uint32_t offset = start % 64;
            uint64_t row = kept.bits[word] >> offset;
            if (offset + length > 64) row |= kept.bits[word + 1] << (64 - offset);
            row &= (uint64_t{1} << length) - 1;
            for (; row != 0; row &= row - 1) f(a, a + 1 + static_cast<uint32_t>(std::countr_zero(row)));
            start += length;
        }
    } else if (kept.packed_valid) {
        for (const auto& [a, b] : kept.packed) f(uint32_t{a}, uint32_t{b});
    } else {
        for (const ColliderPair& p : kept.candidates) f(p.first, p.second);
    }
}

// Loads the lines a step reads of `kept` into the caches: the grown boxes, the planes and the
// candidates in the form for_each_kept_candidate reads.
inline void load_step_lines(const KeptPairs& kept) {
    velor_utils::load_lists(kept.fat, kept.planes);
    if (kept.bits_valid) {
        velor_utils::load_lists(kept.bits);
    } else if (kept.packed_valid) {
        velor_utils::load_lists(kept.packed);
    } else {
        velor_utils::load_lists(kept.candidates);
    }
}

// The pairs of `bvh_broad_phase` over `boxes` and `planes`, into `out`. The
// caller drops `kept` (valid = false) when the scene or the model changes.
// The walk over the grown boxes is bounded by kGrownPairsPerCollider; when
// that cap refuses a pair, the step's pairs come from a walk of the exact
// boxes under kPairsPerCollider instead, as do those of the next
// kExactWalkSteps steps (counted again from a walk that refuses pairs).
void kept_link_tree_pairs(const velorin_core::model::LowPhyScene& scene, const impls::model::BroadPhaseModel& model,
                          std::span<const std::optional<WorldBox>> boxes, std::span<const PlaneBound> planes,
                          BvhScratch& scratch, KeptPairs& kept, std::vector<ColliderPair>& out);

}  // namespace velorin_broadphase
