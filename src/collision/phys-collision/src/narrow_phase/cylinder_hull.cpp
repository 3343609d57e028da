/*
 * Finds contacts between a cylinder and a convex hull for up to four pairs, in the hull's shifted
 * local frame. A depth search over all lanes gives the normal and witness; the rest runs lane by
 * lane, because each hull has its own faces. A lane ends with a single witness contact when the
 * chosen face is nearly edge-on, with one or two contacts along the cylinder's side line, or with
 * the face clipped against the cap disc and handed to a reducer. The shift taken off at the start
 * is added back to the offsets at the end.
 */
#include <algorithm>
#include <cmath>

#include "phys_collision/narrow_phase/capsule_hull.hpp"
#include "phys_collision/narrow_phase/hull_face_patch.hpp"
#include "phys_collision/narrow_phase/hull_testers.hpp"
#include "phys_collision/narrow_phase/minimum_depth.hpp"
#include "phys_collision/narrow_phase/point_generators.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

inline constexpr std::string_view kInvalidHullId = "invalid hull id";
constexpr float kShortDirection = 1e-8f;
constexpr float kCapLane = 0.70710677f;
// Bound on |face normal · n|. At or below it a lane takes the single-contact path, because the
// other two paths divide by that product.
constexpr float kEdgeOnFace = 0.1f;
constexpr float kFlatSegment = 1e-12f;
constexpr float kMinimumRange = 0.001f;
constexpr size_t kMinimumLimit = 4;
constexpr size_t kSearchIterations = 25;

}  // namespace

void PairWideTest<CylinderWide, ConvexHullWide>::test(const CylinderWide& a, const ConvexHullWide& b,
                                                      const PairWideTestContext& context,
                                                      Convex4ContactManifoldWide& manifold) {
    if (context.shapes == nullptr) velor_utils::fatal(kContainerRequired);
    if (context.pair_count >= (uint64_t{1} << 31)) velor_utils::fatal(kPairCountOutOfRange);
    const ShapeContainer& shapes = *context.shapes;
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    Mat3x4 relative;
    // The columns become the cylinder's axes expressed in hull axes; column 1 is its long axis and
    // columns 0 and 2 span the cap.
    for (int j = 0; j < 3; ++j) relative.col[j] = korvane_math::transpose_mul(rotation_b, rotation_a.col[j]);
    const Vec3x4 shift = b.get_convexhull_shift_wide(context.shapes, context.pair_count);
    const Vec3x4 centre = korvane_math::transpose_mul(rotation_b, -*context.offset_b) - shift;
    const Vec3x4 away = centre - b.get_center(context.shapes, context.pair_count);
    const F32x4 away_length = korvane_math::sqrt(korvane_math::dot(away, away));
    const Vec3x4 initial = korvane_math::select(away_length > kShortDirection, (splat(1.0f) / away_length) * away,
                                                Vec3x4::broadcast(Vec3::unit(1)));
    const Mask4 active = context.filled_lanes();
    F32x4 scale{};
    size_t limit = kMinimumLimit;
    // Inactive lanes keep a scale of 0 and their hull ids are not looked up. The limit follows the
    // active hull with the most face indices, at two points per index because one edge can add two
    // candidates.
    for (int lane = 0; lane < 4; ++lane) {
        if (active[lane] == 0) continue;
        const ConvexHull& hull = lookup_hull(shapes, b.ids[lane], kHullMustExist);
        scale[lane] = hull_scale(hull);
        limit = std::max(limit, 2 * hull.face_vertex_indices.size());
    }
    const F32x4 size = korvane_math::min_ignore_nan(korvane_math::max_ignore_nan(a.half_height, a.radius), scale);
    const DepthSearchSettings settings{std::nullopt,   ~active, -context.margin, size * 1e-5f, kSearchIterations,
                                       context.shapes, false};
    // The hull goes in first, so the witness lies on the hull and n points from it to the
    // cylinder. Subtracting depth · n below gives the matching point on the cylinder.
    const DepthSearchResult found =
        find_minimum_depth(b, a, DepthSearchPose<Mat3x4>{centre, relative}, initial, settings);
    const Mask4 skipped = ~active | (found.depth < -context.margin);
    if (korvane_math::all(skipped)) return;

    const Vec3x4& n = found.normal;
    const Vec3x4& axis = relative.col[1];
    const Vec3x4& radial1 = relative.col[0];
    const Vec3x4& radial2 = relative.col[2];
    const Vec3x4 surface = found.witness_on_a - found.depth * n;
    const F32x4 n_dot_axis = korvane_math::dot(n, axis);
    const Mask4 cap_lanes = korvane_math::abs(n_dot_axis) > kCapLane;
    const Vec3x4 cap_centre = centre + select(n_dot_axis > 0.0f, -a.half_height, a.half_height) * axis;
    // Both arguments are turned into the cylinder's axes, the second measured from the cap centre.
    // The results are thus in the same coordinates that on_cap yields later, and they are read for
    // cap lanes only.
    const auto interior = generate_interior_points(a, korvane_math::transpose_mul(relative, n),
                                                   korvane_math::transpose_mul(relative, surface - cap_centre));
    const Vec3x4 side_point = surface - korvane_math::dot(surface - centre, axis) * axis;
    const Vec3x4 normal_world = rotation_b * n;

    CandidateList candidates;
    const int lanes = static_cast<int>(std::min<uint64_t>(context.pair_count, 4));
    for (int lane = 0; lane < lanes; ++lane) {
        if (skipped[lane] != 0) continue;
        const ConvexHull& hull = lookup_hull(shapes, b.ids[lane], kInvalidHullId);
        const Vec3 nl = n.lane(lane);
        const RepresentativeFace face =
            hull.pick_representative_face(nl, found.witness_on_a.lane(lane), size[lane] * 0.001f);
        const float f_dot_n = korvane_math::dot(face.normal, nl);
        const korvane_math::Quat orientation = context.orientation_b->lane(lane);
        const Vec3 offset_b = context.offset_b->lane(lane);
        if (std::fabs(f_dot_n) <= kEdgeOnFace) {
            // One contact at the witness; the finishing step adds the shift.
            const float depth = found.depth[lane];
            write_slot_with_candidate_scalar(manifold, lane, 0, orientation, offset_b, found.witness_on_a.lane(lane),
                                             depth, 0);
            // The witness is a point of the hull, while the other paths store points of the
            // cylinder, so it is moved by the depth to match them.
            manifold.offset_a[0].set_lane(lane, manifold.offset_a[0].lane(lane) - depth * normal_world.lane(lane));
            manifold.contact_exists[0][lane] = depth >= -context.margin[lane] ? -1 : 0;
            for (int slot = 1; slot < 4; ++slot) manifold.contact_exists[slot][lane] = 0;
            continue;
        }
        const std::span<const VertexRef> refs = hull.face_patch(face.face);
        // One vertex is enough to fix the face plane. The last one also starts the edge loop
        // further down, which is how the closing edge gets included.
        const Vec3 r = hull.point(refs.back().index());
        const float h = a.half_height[lane];
        const Vec3 al = axis.lane(lane);
        if (cap_lanes[lane] == 0) {
            const Vec3 line = side_point.lane(lane);
            const auto range = select_range_on_segment_vs_hull_face(al, line, nl, hull, refs, h);
            // Each bound arrives as a numerator and a denominator. Clamping both quotients keeps
            // the ends on the cylinder even if the face lies beyond it.
            const float s_lo = std::clamp(range[0] / range[1], -h, h);
            const float s_hi = std::clamp(range[2] / range[3], -h, h);
            auto write = [&](int slot, float s) {
                const Vec3 p = line + s * al;
                // The depth is the distance along n that takes p onto the face plane, normal · (r
                // - p) / (normal · n). With the face at y = 1, p at y = 0.9 and both directions
                // +y, it is 0.1.
                write_slot_with_candidate_scalar(manifold, lane, slot, orientation, offset_b, p,
                                                 korvane_math::dot(face.normal, r - p) / f_dot_n,
                                                 static_cast<uint32_t>(slot));
            };
            write(0, s_hi);
            // A range no longer than a thousandth of the half height counts as one point, kept at
            // its upper end.
            if (s_hi - s_lo > h * kMinimumRange) {
                write(1, s_lo);
            } else {
                manifold.contact_exists[1][lane] = 0;
            }
            manifold.contact_exists[2][lane] = 0;
            manifold.contact_exists[3][lane] = 0;
            continue;
        }
        // Cap lane: the face polygon projected onto the cap plane against the cap disc.
        const Vec3 q = cap_centre.lane(lane);
        const Vec3 b1 = radial1.lane(lane);
        const Vec3 b2 = radial2.lane(lane);
        const float n_dot_a = n_dot_axis[lane];
        const float rho = a.radius[lane];
        auto on_cap = [&](const Vec3& v) {
            // Slides v along n, not along the axis, onto the cap plane. Lanes that get here have
            // |n · axis| above kCapLane, so the quotient stays bounded.
            const Vec3 projected = v - (korvane_math::dot(v - q, al) / n_dot_a) * nl;
            return std::array<float, 2>{korvane_math::dot(b1, projected - q), korvane_math::dot(b2, projected - q)};
        };
        candidates.clear();
        auto add = [&](float x, float y, uint32_t tag) {
            // Points past the limit are dropped silently. The interior points are added after the
            // edges, so they are the first to be lost.
            if (candidates.size() < limit) candidates.push(FaceCandidate{x, y, tag});
        };
        // Which cap faces the hull decides the direction in which the face loop runs in cap
        // coordinates. The flip evens this out, so a positive product means outside for either
        // cap.
        const float flip = n_dot_a > 0.0f ? -1.0f : 1.0f;
        bool outside[4] = {false, false, false, false};
        Vec3 pe = hull.point(refs.back().index());
        uint32_t pe_index = refs.back().index();
        for (const VertexRef& ref : refs) {
            const Vec3 qe = hull.point(ref.index());
            const auto u = on_cap(pe);
            const auto v = on_cap(qe);
            const float dx = v[0] - u[0], dy = v[1] - u[1];
            // The face is convex, so being beyond one edge is enough to rule a point out; a point
            // exactly on an edge stays in.
            for (int k = 0; k < 4; ++k) {
                const float px = interior[2 * k][lane] - u[0], py = interior[2 * k + 1][lane] - u[1];
                if (flip * (px * dy - py * dx) > 0.0f) outside[k] = true;
            }
            // Coefficients for cutting the edge with the cap circle. An edge from (-2, 0) to (0.5,
            // 0) with radius 1 has qa = 6.25, qb = -5, qc = 3 and disc = 6.25, so low = 0.4 and
            // high = 1.2. Limited to the edge, this adds (0.5, 0) and (-1, 0).
            const float qa = dx * dx + dy * dy;
            const float qb = u[0] * dx + u[1] * dy;
            const float qc = u[0] * u[0] + u[1] * u[1] - rho * rho;
            const float disc = qb * qb - qa * qc;
            if (disc >= 0.0f) {
                float low, high;
                if (qa < kFlatSegment) {
                    low = high = -qb / qa;
                } else {
                    const float root = std::sqrt(disc);
                    low = (-qb - root) / qa;
                    high = (-qb + root) / qa;
                }
                const float t_hi = std::min(high, 1.0f);
                const float t_lo = std::max(low, 0.0f);
                // The xor gives the same edge bits whichever way the edge is walked, and the added
                // vertex index tells its two ends apart. Edge 3 to 5 has (3 ^ 5) << 8 = 1536, so
                // the tags are 1541 and 1539.
                const uint32_t edge_bits = (pe_index ^ ref.index()) << 8;
                if (t_hi >= t_lo) {
                    add(u[0] + t_hi * dx, u[1] + t_hi * dy, ref.index() + edge_bits);
                    // When t_lo is 0 the start vertex is inside the disc, and the previous edge
                    // supplies it as its own end at t = 1; adding it here would duplicate it.
                    if (t_hi > t_lo && t_lo > 0.0f) add(u[0] + t_lo * dx, u[1] + t_lo * dy, pe_index + edge_bits);
                }
            }
            pe = qe;
            pe_index = ref.index();
        }
        for (int k = 0; k < 4; ++k) {
            if (!outside[k]) add(interior[2 * k][lane], interior[2 * k + 1][lane], static_cast<uint32_t>(k));
        }
        if (candidates.size() == 0) continue;
        // Scaled this way, the vector's dot product with (point - r) equals the depth formula of
        // the side lanes.
        CandidateScalarsReducer{candidates.view()}.reduce(manifold, lane, orientation, offset_b,
                                                          (-1.0f / f_dot_n) * face.normal, r, FaceFrame{q, b1, b2},
                                                          size[lane], -context.margin[lane]);
    }
    manifold.normal = normal_world;
    // Points were written in the shifted hull frame, so the shift has to be turned into world axes
    // before it is added to the offsets.
    const Vec3x4 world_shift = rotation_b * shift;
    for (int slot = 0; slot < 4; ++slot) {
        if (korvane_math::any(manifold.contact_exists[slot]))
            manifold.offset_a[slot] = manifold.offset_a[slot] + world_shift;
    }
}

}  // namespace phys_collision
