/*
 * Spots lanes whose depth search has returned, bit for bit, to an earlier state and so can only
 * repeat itself. Each call stores a snapshot under its iteration number and compares it with the
 * earlier ones. On a match the simplex is set to what it would hold at the iteration limit, and
 * the lane is reported in the returned mask. Iterations must be passed in rising order without
 * gaps within one search, because the comparison reads the snapshots from kFirstKept onwards.
 */
#include "phys_collision/narrow_phase/depth_search_cycles.hpp"

#include "phys_collision/narrow_phase/minimum_depth.hpp"

namespace phys_collision {

using korvane_math::F32x4;
using korvane_math::Mask4;
using korvane_math::U32x4;
using korvane_math::Vec3x4;

namespace {

U32x4 bits(F32x4 v) { return reinterpret_cast<U32x4>(v); }
F32x4 value(U32x4 v) { return reinterpret_cast<F32x4>(v); }
// Compares bit patterns, not values: +0 and -0 differ, and identical NaNs match.
Mask4 same_bits(U32x4 a, U32x4 b) { return reinterpret_cast<Mask4>(a == b); }

}  // namespace

Mask4 DepthSearchCycles::check(size_t iteration, size_t limit, Mask4 live, DepthSimplexWide& simplex, F32x4 best_depth,
                               const Vec3x4& best_normal, const Vec3x4& next_normal, U32x4 stalled) {
    Mask4 found = korvane_math::mask_splat(false);
    if (iteration < kFirstKept || iteration > kLastKept || iteration >= limit || !korvane_math::any(live)) return found;
    DepthSimplexVertexWide* const slots[3] = {&simplex.a, &simplex.b, &simplex.c};
    // The next normal first: it tells most states apart at once.
    Snapshot& now = kept_[iteration - kFirstKept];
    size_t w = 0;
    now[w++] = bits(next_normal.x), now[w++] = bits(next_normal.y), now[w++] = bits(next_normal.z);
    now[w++] = bits(best_depth);
    now[w++] = bits(best_normal.x), now[w++] = bits(best_normal.y), now[w++] = bits(best_normal.z);
    for (const DepthSimplexVertexWide* slot : slots) {
        now[w++] = bits(slot->support.x), now[w++] = bits(slot->support.y), now[w++] = bits(slot->support.z);
        now[w++] = bits(slot->support_on_a.x), now[w++] = bits(slot->support_on_a.y);
        now[w++] = bits(slot->support_on_a.z);
        now[w++] = reinterpret_cast<U32x4>(slot->exists);
    }
    now[w++] = stalled;
    // The weights and the denominator are stored from index kStateWords on, past the end of the
    // comparison, so they do not affect a match but can still be restored.
    for (const DepthSimplexVertexWide* slot : slots) now[w++] = bits(slot->weight);
    now[w++] = bits(simplex.weight_denominator);

    for (size_t i = kFirstKept; i < iteration; ++i) {
        const Snapshot& before = kept_[i - kFirstKept];
        Mask4 same =
            live & ~found & same_bits(now[0], before[0]) & same_bits(now[1], before[1]) & same_bits(now[2], before[2]);
        if (!korvane_math::any(same)) continue;
        for (size_t k = 3; k < kStateWords; ++k) same &= same_bits(now[k], before[k]);
        if (!korvane_math::any(same)) continue;
        found |= same;
        // The limit would stop the cycle (its period iteration − i) this many iterations on; that
        // point was passed already, after iteration i + ahead.
        const size_t ahead = (limit - iteration) % (iteration - i);
        // With limit 25, a match between iterations 10 and 6 has period 4 and 15 % 4 = 3, so the
        // simplex of iteration 9 is restored. A remainder of 0 means the present simplex is
        // already the final one.
        if (ahead == 0) continue;
        const Snapshot& end = kept_[i + ahead - kFirstKept];
        auto take = [&](F32x4& field, size_t word) { field = korvane_math::select(same, value(end[word]), field); };
        for (size_t n = 0; n < 3; ++n) {
            DepthSimplexVertexWide& slot = *slots[n];
            // Seven words precede the slots and each slot fills seven, so this must follow the
            // order in which the snapshot was written.
            const size_t first = 7 + 7 * n;
            take(slot.support.x, first), take(slot.support.y, first + 1), take(slot.support.z, first + 2);
            take(slot.support_on_a.x, first + 3), take(slot.support_on_a.y, first + 4);
            take(slot.support_on_a.z, first + 5);
            slot.exists = korvane_math::select(same, reinterpret_cast<Mask4>(end[first + 6]), slot.exists);
            take(slot.weight, kStateWords + n);
        }
        take(simplex.weight_denominator, kStateWords + 3);
    }
    return found;
}

}  // namespace phys_collision
