#include <array>
#include <limits>

#include "phys_collision/narrow_phase/candidates.hpp"
#include "phys_collision/narrow_phase/cylinder_testers.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"
#include "phys_collision/narrow_phase/minimum_depth.hpp"
#include "phys_collision/narrow_phase/point_generators.hpp"

namespace phys_collision {
namespace {

using lanes::clamp;
using lanes::maximum;
using lanes::minimum;
using lanes::relative_orientation;

using korvane_math::dot;
using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kShortOffset = 1e-10f;
constexpr float kCapLane = 0.70710677f;
constexpr float kTinyLength = 2e-38f;
constexpr float kBlendStart = 0.0004f;
constexpr float kBlendSlope = 3333.3335f;
constexpr size_t kSearchIterations = 25;

F32x4 max3(const Vec3x4& v) { return maximum(maximum(v.x, v.y), v.z); }

}  // namespace

void PairWideTest<CuboidWide, CylinderWide>::test(const CuboidWide& a, const CylinderWide& b,
                                                  const PairWideTestContext& context,
                                                  Convex4ContactManifoldWide& manifold) {
    const Mask4 inactive = ~context.filled_lanes();
    const uint32_t lane_count = static_cast<uint32_t>(context.pair_count);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const UnitQuat3x4 relative = relative_orientation(*context.orientation_b, *context.orientation_a);
    const Mat3x4 axes = korvane_math::rotation_matrix(relative);  // A's axes in B's frame
    const Vec3x4 p = korvane_math::transpose_mul(rotation_b, -*context.offset_b);
    const F32x4 p_length = korvane_math::sqrt(dot(p, p));
    const Vec3x4 initial =
        korvane_math::select(p_length > kShortOffset, (splat(1.0f) / p_length) * p, Vec3x4::broadcast(Vec3::unit(1)));
    const F32x4 size = minimum(max3(a.half_extents), maximum(b.half_height, b.radius));
    const DepthSearchSettings settings{std::nullopt, inactive, -context.margin, size * 1e-6f, kSearchIterations,
                                       nullptr,      false};
    const DepthSearchResult found =
        find_minimum_depth(b, a, DepthSearchPose<UnitQuat3x4>{p, relative}, initial, settings);
    const Mask4 skipped = inactive | (-context.margin > found.depth);
    if (korvane_math::all(skipped)) {
        manifold.clear_existence();
        return;
    }
    const Vec3x4& n = found.normal;
    const Vec3x4& w = found.witness_on_a;
    const F32x4 hl = b.half_height;

    // The cuboid face that faces the cylinder.
    const F32x4 d[3] = {dot(axes.col[0], n), dot(axes.col[1], n), dot(axes.col[2], n)};
    const F32x4 ax = korvane_math::abs(d[0]), ay = korvane_math::abs(d[1]), az = korvane_math::abs(d[2]);
    const Mask4 is_x = (ax >= ay) & (ax >= az);
    const Mask4 is_y = ~is_x & (ay >= az);
    const Mask4 flip = select(is_x, d[0], select(is_y, d[1], d[2])) > 0.0f;
    const std::array<Vec3x4, 3> columns{axes.col[0], axes.col[1], axes.col[2]};
    const auto tangents = kCuboidRoundFaces.get_x_y_tangent(columns, is_x, is_y);
    const auto spans = kCuboidRoundFaces.get_half_span_xyz(a.half_extents, is_x, is_y);
    Vec3x4 f = korvane_math::select(is_x, columns[0], korvane_math::select(is_y, columns[1], columns[2]));
    f = korvane_math::select(flip, -f, f);
    const Vec3x4 u = korvane_math::select(flip, -tangents[0], tangents[0]);
    const Vec3x4& v = tangents[1];
    const Vec3x4 face_centre = p + spans[2] * f;
    const Vec3x4 gu = spans[0] * u, gv = spans[1] * v;
    const Vec3x4 corners[4] = {face_centre - gu - gv, face_centre + gu - gv, face_centre + gu + gv,
                               face_centre - gu + gv};
    const F32x4 n_dot_f = dot(n, f);
    auto depth_of = [&](const Vec3x4& q) { return dot(q - face_centre, f) / n_dot_f; };

    std::array<Vec3x4, 4> points{};
    for (auto& point : points) point = Vec3x4::zero();
    for (Mask4& exists : manifold.contact_exists) exists = korvane_math::mask_splat(false);
    const Mask4 cap = ~skipped & (korvane_math::abs(n.y) > kCapLane);
    if (korvane_math::any(cap)) {
        const F32x4 cap_y = select(n.y >= 0.0f, hl, -hl);
        F32x4 px[4], pz[4];
        for (int k = 0; k < 4; ++k) {
            const Vec3x4 moved = corners[k] - ((corners[k].y - cap_y) / n.y) * n;
            px[k] = moved.x;
            pz[k] = moved.z;
        }
        Candidates<12> candidates;
        for (uint32_t k = 0; k < 4; ++k) {
            const F32x4 sx = px[k], sz = pz[k];
            const F32x4 ex = px[(k + 1) % 4] - sx, ez = pz[(k + 1) % 4] - sz;
            const F32x4 length_squared = maximum(ex * ex + ez * ez, splat(kTinyLength));
            const F32x4 beta = sx * ex + sz * ez;
            const F32x4 disc = beta * beta - (sx * sx + sz * sz - b.radius * b.radius) * length_squared;
            const F32x4 root = korvane_math::sqrt(maximum(disc, splat(0.0f))) / length_squared;
            const F32x4 middle = -beta / length_squared;
            const F32x4 t1 = clamp(middle - root, splat(0.0f), splat(1.0f));
            const F32x4 t2 = clamp(middle + root, splat(0.0f), splat(1.0f));
            const Mask4 crossing = cap & (disc >= 0.0f);
            candidates.add(CandidateEntry{sx + t1 * ex, sz + t1 * ez, F32x4{}, U32x4{k, k, k, k}},
                           crossing & (t1 > 0.0f) & (t2 > t1), lane_count);
            candidates.add(CandidateEntry{sx + t2 * ex, sz + t2 * ez, F32x4{}, U32x4{k + 4, k + 4, k + 4, k + 4}},
                           crossing & (t2 > 0.0f), lane_count);
        }
        const auto interior = generate_interior_points(b, n, w);
        for (uint32_t i = 0; i < 4; ++i) {
            const F32x4 qx = interior[2 * i], qz = interior[2 * i + 1];
            Mask4 all_left = korvane_math::mask_splat(true), all_right = korvane_math::mask_splat(true);
            for (int k = 0; k < 4; ++k) {
                const F32x4 ex = px[(k + 1) % 4] - px[k], ez = pz[(k + 1) % 4] - pz[k];
                const F32x4 side = ex * (qz - pz[k]) - ez * (qx - px[k]);
                all_left &= side >= 0.0f;
                all_right &= side <= 0.0f;
            }
            const uint32_t tag = 8 + i;
            candidates.add(CandidateEntry{qx, qz, F32x4{}, U32x4{tag, tag, tag, tag}}, cap & (all_left | all_right),
                           lane_count);
        }
        const Vec3x4 cap_origin{splat(0.0f), cap_y, splat(0.0f)};
        const uint32_t reduce_count = candidates.calculate_depths_and_get_max_count(
            f, face_centre - cap_origin, Vec3x4::broadcast(Vec3::unit(0)), Vec3x4::broadcast(Vec3::unit(2)), n,
            lane_count, -context.margin);
        Mask4 exists[4];
        candidates.reduce_by_make_max_area(-context.margin, size, exists, reduce_count, candidates.counts);
        for (int slot = 0; slot < 4; ++slot) {
            const CandidateEntry& entry = candidates.entries[slot];
            points[slot] = korvane_math::select(cap, Vec3x4{entry.x, cap_y, entry.y}, points[slot]);
            manifold.feature_id[slot] = select(cap, entry.feature_id, manifold.feature_id[slot]);
            manifold.contact_exists[slot] = cap & exists[slot];
        }
    }
    const Mask4 side = ~skipped & ~cap;
    if (korvane_math::any(side)) {
        // Height bounds of B's side line through the witness from each pair of face edges.
        auto bounds = [&](const Vec3x4& along, const Vec3x4& across) {
            const Vec3x4 m = korvane_math::cross(along, n);
            const F32x4 my_squared = m.y * m.y;
            const F32x4 blend =
                clamp((splat(kBlendStart) - my_squared / dot(m, m)) * kBlendSlope, splat(0.0f), splat(1.0f));
            auto crossing = [&](const Vec3x4& x0) { return x0.y - (m.x * (w.x - x0.x) + m.z * (w.z - x0.z)) / m.y; };
            const F32x4 y1 = crossing(face_centre + across), y2 = crossing(face_centre - across);
            const Mask4 unbounded = m.y == 0.0f;
            const F32x4 lo = select(unbounded, splat(-kLargest), blend * -hl + (splat(1.0f) - blend) * minimum(y1, y2));
            const F32x4 hi = select(unbounded, splat(kLargest), blend * hl + (splat(1.0f) - blend) * maximum(y1, y2));
            return std::array<F32x4, 2>{lo, hi};
        };
        const auto along_u = bounds(u, gv);
        const auto along_v = bounds(v, gu);
        const F32x4 y0 = clamp(maximum(along_u[0], along_v[0]), -hl, hl);
        const F32x4 y1 = clamp(minimum(along_u[1], along_v[1]), -hl, hl);
        const Vec3x4 q0{w.x, y0, w.z}, q1{w.x, y1, w.z};
        points[0] = korvane_math::select(side, q0, points[0]);
        points[1] = korvane_math::select(side, q1, points[1]);
        const F32x4 depth0 = depth_of(q0), depth1 = depth_of(q1);
        manifold.contact_exists[0] = select(side, depth0 >= -context.margin, manifold.contact_exists[0]);
        manifold.contact_exists[1] = select(side, (y1 > y0) & (depth1 >= -context.margin), manifold.contact_exists[1]);
        manifold.contact_exists[2] &= ~side;
        manifold.contact_exists[3] &= ~side;
        manifold.feature_id[0] = select(side, U32x4{0, 0, 0, 0}, manifold.feature_id[0]);
        manifold.feature_id[1] = select(side, U32x4{1, 1, 1, 1}, manifold.feature_id[1]);
    }
    const Vec3x4 normal = rotation_b * n;
    manifold.normal = normal;
    for (int slot = 0; slot < 4; ++slot) {
        const F32x4 depth = depth_of(points[slot]);
        manifold.depth[slot] = depth;
        manifold.offset_a[slot] = rotation_b * (points[slot] - p) - depth * normal;
    }
}

}  // namespace phys_collision
