#pragma once
// Minimum-depth search between two convex shapes, four pairs at once.
//
// For a unit direction n in A's frame the depth is d(n) = n·(sA(n) − sB(−n))
// (s the support points); the search minimises it over directions with a
// small simplex of Minkowski-difference support points. The result normal
// points from A toward B and the witness lies on A's surface. One template
// serves every pair of support rules and both pose forms.

#include <bit>
#include <cmath>
#include <optional>
#include <type_traits>

#include "phys_collision/narrow_phase/depth_search_cycles.hpp"
#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"

namespace phys_collision {

struct DepthSearchStall {
    F32x4 min_depth;
    uint32_t iterations;
};

struct DepthSearchSettings {
    std::optional<DepthSearchStall> stall;
    Mask4 inactive_lanes;
    F32x4 minimum_depth;
    F32x4 convergence_threshold;
    size_t max_iterations;
    const ShapeContainer* container;
    bool overshoot;
};

// B's pose in A's frame; the orientation is a column matrix (B's axes in A's
// frame) or a unit quaternion rotating B-local vectors into A's frame.
template <class Orientation>
struct DepthSearchPose {
    Vec3x4 offset;
    const Orientation& orientation;
};

struct DepthSearchResult {
    F32x4 depth;
    Vec3x4 normal;
    Vec3x4 witness_on_a;
};

struct DepthSimplexVertexWide {
    Vec3x4 support = Vec3x4::zero();
    Vec3x4 support_on_a = Vec3x4::zero();
    F32x4 weight{};
    Mask4 exists{};
};

struct DepthSimplexWide {
    DepthSimplexVertexWide a, b, c;
    F32x4 weight_denominator{};
};

struct DepthSimplexNewVertex {
    Vec3x4 support;
    Vec3x4 support_on_a;
};

// Inserts the new vertex (if any), reduces the simplex to the feature nearest
// the target point, sets the weights, terminates converged lanes and writes
// the next direction (left as it was when every lane is terminated).
void next_normal_and_simplex(const DepthSimplexNewVertex* vertex, F32x4 convergence_threshold,
                             const Vec3x4& best_normal, F32x4 best_depth, Mask4& terminated, Vec3x4& next_normal,
                             DepthSimplexWide& simplex, bool overshoot);

// Support points along d in each shape's local frame; `skip` lanes of a hull yield zero.
Vec3x4 support_point(const SphereWide& s, const Vec3x4& d, const ShapeContainer*, Mask4);
Vec3x4 support_point(const CapsuleWide& s, const Vec3x4& d, const ShapeContainer*, Mask4);
Vec3x4 support_point(const CylinderWide& s, const Vec3x4& d, const ShapeContainer*, Mask4);
Vec3x4 support_point(const CuboidWide& s, const Vec3x4& d, const ShapeContainer*, Mask4);
Vec3x4 support_point(const EllipsoidWide& s, const Vec3x4& d, const ShapeContainer*, Mask4);
Vec3x4 support_point(const TriangleVertices& s, const Vec3x4& d, const ShapeContainer*, Mask4);
Vec3x4 support_point(const ConvexHullWide& s, const Vec3x4& d, const ShapeContainer* container, Mask4 skip);
// Inline: the depth search asks for it twice an iteration.
inline Vec3x4 support_point(const ResolvedHullsWide& s, const Vec3x4& d, const ShapeContainer*, Mask4 skip) {
    return s.support_points_local_masked(d, skip);
}

// What a search asks for support points: hulls looked up once for all its iterations (the
// lanes that take part), every other shape as it is.
template <class Shape>
decltype(auto) support_source(const Shape& shape, const DepthSearchSettings& settings) {
    if constexpr (std::is_same_v<Shape, ConvexHullWide>) {
        return resolve_hulls(shape, settings.container, settings.inactive_lanes);
    } else {
        return (shape);
    }
}

// Rotations of the two pose forms: into B's frame and back into A's.
inline Vec3x4 into_b(const Mat3x4& r, const Vec3x4& v) { return korvane_math::transpose_mul(r, v); }
inline Vec3x4 into_a(const Mat3x4& r, const Vec3x4& v) { return r * v; }
Vec3x4 rotate(const UnitQuat3x4& q, const Vec3x4& v, bool inverse);
inline Vec3x4 into_b(const UnitQuat3x4& q, const Vec3x4& v) { return rotate(q, v, true); }
inline Vec3x4 into_a(const UnitQuat3x4& q, const Vec3x4& v) { return rotate(q, v, false); }

// `Cycles` ends the lanes that come back to an earlier state (tests swap it for one that ends none).
template <class A, class B, class Orientation, class Cycles = DepthSearchCycles>
DepthSearchResult find_minimum_depth(const A& a, const B& b, const DepthSearchPose<Orientation>& pose,
                                     const Vec3x4& initial_normal, const DepthSearchSettings& settings) {
    using korvane_math::select;
    using korvane_math::splat;
    struct Sample {
        DepthSimplexNewVertex vertex;  // handed to the simplex step in place
        F32x4 depth;
    };
    // Written a lane group at a time: a Vec3x4 copied whole is written out and read back in
    // one wide load, which the narrower stores before it cannot forward to.
    auto sample_of = [](const Vec3x4& w, const Vec3x4& on_a, const Vec3x4& n) {
        Sample out;
        out.vertex.support.x = w.x;
        out.vertex.support.y = w.y;
        out.vertex.support.z = w.z;
        out.vertex.support_on_a.x = on_a.x;
        out.vertex.support_on_a.y = on_a.y;
        out.vertex.support_on_a.z = on_a.z;
        out.depth = korvane_math::dot(n, w);
        return out;
    };
    decltype(auto) source_a = support_source(a, settings);
    decltype(auto) source_b = support_source(b, settings);
    constexpr bool kHullPair = std::is_same_v<std::decay_t<decltype(source_a)>, ResolvedHullsWide> &&
                               std::is_same_v<std::decay_t<decltype(source_b)>, ResolvedHullsWide>;
    // The lanes asked alone that still take the batch: both their hulls' queries gain from it.
    uint32_t pair_batched = 0;
    if constexpr (kHullPair) pair_batched = source_a.pair_batch_lanes() & source_b.pair_batch_lanes();
    auto evaluate = [&](const Vec3x4& n, Mask4 skip) {
        if constexpr (kHullPair) {
            // Both hulls' queries as one batch where two lanes or more are asked (the same points
            // as one hull after the other), or one lane whose two hulls both bound their groups;
            // a lane of smaller hulls has too little to overlap.
            const uint32_t asked = korvane_math::lane_bits(skip == Mask4{});
            if (std::popcount(asked) > 1 || (asked & pair_batched) != 0) {
                Vec3x4 on_a, local_b;
                support_points_local_masked(source_a, n, source_b, into_b(pose.orientation, -n), skip, on_a, local_b);
                return sample_of(on_a - (pose.offset + into_a(pose.orientation, local_b)), on_a, n);
            }
        }
        const Vec3x4 on_a = support_point(source_a, n, settings.container, skip);
        const Vec3x4 on_b = pose.offset + into_a(pose.orientation, support_point(source_b, into_b(pose.orientation, -n),
                                                                                 settings.container, skip));
        return sample_of(on_a - on_b, on_a, n);
    };
    const Sample first = evaluate(initial_normal, settings.inactive_lanes);
    DepthSimplexWide simplex;
    simplex.a = DepthSimplexVertexWide{first.vertex.support, first.vertex.support_on_a, splat(1.0f),
                                       korvane_math::mask_splat(true)};
    simplex.b = DepthSimplexVertexWide{first.vertex.support, first.vertex.support_on_a, splat(0.0f),
                                       korvane_math::mask_splat(false)};
    simplex.c = simplex.b;
    simplex.weight_denominator = splat(1.0f);
    Mask4 terminated = settings.inactive_lanes | (settings.minimum_depth > first.depth);
    if (korvane_math::all(terminated)) {
        return DepthSearchResult{first.depth, Vec3x4::broadcast(Vec3::unit(1)), Vec3x4::zero()};
    }
    const F32x4 length_squared = korvane_math::dot(initial_normal, initial_normal);
    const F32x4 inverse_length = splat(1.0f) / korvane_math::sqrt(length_squared);
    const Mask4 usable =
        (length_squared > 0.0f) & (korvane_math::abs(inverse_length) <= splat(std::numeric_limits<float>::max()));
    Vec3x4 best_normal =
        korvane_math::select(usable, inverse_length * initial_normal, Vec3x4::broadcast(Vec3::unit(1)));
    F32x4 best_depth = first.depth;
    Vec3x4 next_normal = initial_normal;
    next_normal_and_simplex(nullptr, settings.convergence_threshold, best_normal, best_depth, terminated, next_normal,
                            simplex, settings.overshoot);
    U32x4 stalled{0, 0, 0, 0};
    Cycles cycles;
    for (size_t iteration = 0; iteration < settings.max_iterations; ++iteration) {
        // Asked along next_normal itself (it changes only at the simplex step below): a copy
        // read it back whole from the step's narrower stores.
        const Vec3x4& n = next_normal;
        const Sample sample = evaluate(n, terminated);
        const F32x4 previous_best = best_depth;
        const Mask4 better = ~terminated & (best_depth > sample.depth);
        best_depth = select(better, sample.depth, best_depth);
        best_normal = korvane_math::select(better, n, best_normal);
        terminated |= settings.minimum_depth >= best_depth;
        if (korvane_math::all(terminated)) break;
        next_normal_and_simplex(&sample.vertex, settings.convergence_threshold, best_normal, best_depth, terminated,
                                next_normal, simplex, settings.overshoot);
        if (settings.stall) {
            const Mask4 stalling = (best_depth > settings.stall->min_depth) &
                                   (korvane_math::abs(previous_best - best_depth) <= settings.convergence_threshold) &
                                   ~terminated;
            stalled = korvane_math::select(stalling, stalled + 1u, U32x4{0, 0, 0, 0});
            terminated |= reinterpret_cast<Mask4>(stalled >= settings.stall->iterations);
        }
        if (iteration + 1 >= Cycles::kFirstKept) {
            terminated |= cycles.check(iteration + 1, settings.max_iterations, ~terminated, simplex, best_depth,
                                       best_normal, next_normal, stalled);
        }
        if (korvane_math::all(terminated)) break;
    }
    const Vec3x4 weighted = simplex.a.weight * simplex.a.support_on_a + simplex.b.weight * simplex.b.support_on_a +
                            simplex.c.weight * simplex.c.support_on_a;
    return DepthSearchResult{best_depth, best_normal, (splat(1.0f) / simplex.weight_denominator) * weighted};
}

}  // namespace phys_collision
