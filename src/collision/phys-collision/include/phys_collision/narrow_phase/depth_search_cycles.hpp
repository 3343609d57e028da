#pragma once
// Lanes of a depth search that have come back to a state they held before.
//
// A lane's next iteration depends only on its state after the last one (best depth and
// normal, next normal, the simplex's points and slots, the stall counter). A lane whose state
// repeats one it held iterations ago goes round the same cycle from there on: its best depth
// and normal no longer change, and the iteration limit would end it at a known point of the
// cycle. The search ends such a lane at once with the weights that point holds (the witness
// the limit would have given), so every result is the same to the bit, without the support
// queries of the rest of the cycles. Lanes of hull pairs whose simplex keeps stepping round a
// few of the Minkowski difference's faces without meeting the convergence test are the ones
// this ends.

#include <array>
#include <cstddef>

#include "korvane_math/wide.hpp"

namespace phys_collision {

struct DepthSimplexWide;

class DepthSearchCycles {
public:
    // States are kept from this iteration on: a search that ends sooner pays nothing; a cycle
    // entered sooner is found one period after it.
    static constexpr size_t kFirstKept = 12;
    static constexpr size_t kLastKept = 25;

    // After `iteration` iterations (counted from 1) of a search limited to `limit`: lanes of
    // `live` whose state repeats a kept one get the simplex weights the limit would have left
    // them with and are returned, to be terminated.
    korvane_math::Mask4 check(size_t iteration, size_t limit, korvane_math::Mask4 live, DepthSimplexWide& simplex,
                              korvane_math::F32x4 best_depth, const korvane_math::Vec3x4& best_normal,
                              const korvane_math::Vec3x4& next_normal, korvane_math::U32x4 stalled);

private:
    // What decides a lane's next iterations, then its weights (the result, not compared).
    static constexpr size_t kStateWords = 29;
    static constexpr size_t kWords = kStateWords + 4;
    using Snapshot = std::array<korvane_math::U32x4, kWords>;
    std::array<Snapshot, kLastKept - kFirstKept + 1> kept_;
};

}  // namespace phys_collision
