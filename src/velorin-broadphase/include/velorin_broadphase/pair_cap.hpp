#pragma once
// A bound on the pairs of overlapping boxes one item (a collider or a tree
// node) takes part in. Bodies piled into one place overlap by the square of
// their count, while a world keeps at most 32 contacts per collider: each
// pair is charged to whichever of its two items carries fewer charges, and a
// pair is refused only when both already carry the bound. An item that
// overlaps few others keeps all its pairs however many the other one has
// (a floor under ten thousand boxes keeps every one), and a scene in which
// no two overlapping items both overlap that many others is not touched.
// At most `limit` times the items' count of pairs pass.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velorin_broadphase {

// The walk over the grown boxes (each eight times its box's volume) refuses
// nothing short of a pile: no ordinary scene has two overlapping grown boxes
// that each overlap hundreds of others. Once it refuses, the exact boxes are
// walked under the tighter bound, half the 32 contacts a world keeps per
// collider: the pairs stay within what the contact budget can keep.
inline constexpr uint32_t kGrownPairsPerCollider = 256;
inline constexpr uint32_t kPairsPerCollider = 16;

struct PairCap {
    uint32_t limit = 0;  // 0: no bound
    std::vector<uint32_t> charges;
    uint64_t refused = 0;

    void reset(size_t items, uint32_t per_item) {
        limit = per_item;
        charges.assign(per_item != 0 ? items : 0, 0);
        refused = 0;
    }
    bool bounded() const { return limit != 0; }
    bool full(uint32_t item) const { return limit != 0 && charges[item] >= limit; }
    // Whether the pair passes; charged to the item with fewer charges (the first on a tie).
    bool take(uint32_t a, uint32_t b) {
        if (limit == 0) return true;
        uint32_t& lower = charges[b] < charges[a] ? charges[b] : charges[a];
        if (lower >= limit) {
            ++refused;
            return false;
        }
        ++lower;
        return true;
    }
};

// Offers one item's pairs with the partners at positions [from, end): every
// partner while the item has room, then only those in `open` (the positions,
// ascending, of partners that had room), which sheds the ones found full. A
// pile of n items costs about n times the bound, not n squared; the partners
// passed over (both sides full) count as refused, overlapping or not.
template <class SelfFull, class FullAt, class Offer>
void offer_with_room(size_t from, size_t end, std::vector<size_t>& open, PairCap& cap, SelfFull&& self_full,
                     FullAt&& full_at, Offer&& offer) {
    size_t j = from;
    for (; j < end && !self_full(); ++j) offer(j);
    if (j >= end) return;
    const size_t start = static_cast<size_t>(std::lower_bound(open.begin(), open.end(), j) - open.begin());
    size_t kept = start;
    size_t offered = 0;
    for (size_t p = start; p < open.size(); ++p) {
        const size_t k = open[p];
        if (full_at(k)) continue;
        offer(k);
        ++offered;
        if (!full_at(k)) open[kept++] = k;
    }
    open.resize(kept);
    cap.refused += (end - j) - offered;
}

}  // namespace velorin_broadphase
