#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "phys_collision/narrow_phase/candidate_scalars_reducer.hpp"
#include "phys_collision/narrow_phase/point_generators.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kPerpendicularFace = 0.1f;
constexpr float kRepresentativeTolerance = 0.001f;
constexpr size_t kFaceCandidatesInline = 64;
constexpr float kShortRadial = 1e-8f;

// Corner sign patterns along A's x, y, z, in corner index order.
constexpr float kCornerSigns[8][3] = {{1, 1, 1},  {1, 1, -1},  {1, -1, 1},  {1, -1, -1},
                                      {-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}};

// Points of A (offsets from its centre, world axes) with their depths below
// the plane; candidate k is tagged k.
template <size_t N>
struct PlaneCandidates {
    std::array<Vec3x4, N> offsets;
    std::array<F32x4, N> depths;
};

// Fills the four slots with the deepest candidates that reach the margin
// (a depth of −margin counts, within the rounding tolerance of A's size),
// deepest first; a later candidate
// replaces the current choice only if strictly deeper, so ties go to the
// lower index. Slots no lane fills keep depth −max and no contact.
template <size_t N>
void write_deepest(const PlaneCandidates<N>& candidates, F32x4 size, const Vec3x4& normal,
                   const PairWideTestContext& context, Convex4ContactManifoldWide& manifold) {
    const F32x4 bound = -context.margin - kPlaneTouchTolerance * size;
    Mask4 reached = korvane_math::mask_splat(false);
    for (const F32x4& depth : candidates.depths) reached |= depth >= bound;
    if (!korvane_math::any(reached)) {
        manifold.clear_existence();
        return;
    }
    manifold.normal = normal;
    std::array<Mask4, N> taken;
    taken.fill(korvane_math::mask_splat(false));
    for (int slot = 0; slot < 4; ++slot) {
        manifold.contact_exists[slot] = korvane_math::mask_splat(false);
        manifold.depth[slot] = splat(-kLargest);
    }
    for (int slot = 0; slot < 4; ++slot) {
        F32x4 best = splat(-kLargest);
        U32x4 index{0, 0, 0, 0};
        Mask4 found = korvane_math::mask_splat(false);
        for (uint32_t k = 0; k < N; ++k) {
            const F32x4 depth = candidates.depths[k];
            const Mask4 deeper = ~taken[k] & (depth >= bound) & (~found | (depth > best));
            best = select(deeper, depth, best);
            index = select(deeper, U32x4{k, k, k, k}, index);
            found |= deeper;
        }
        if (!korvane_math::any(found)) break;
        for (uint32_t k = 0; k < N; ++k) taken[k] |= found & reinterpret_cast<Mask4>(index == k);
        // The chosen candidate's offset lane by lane (a lane without one keeps its slot's).
        for (int lane = 0; lane < 4; ++lane) {
            if (found[lane]) manifold.offset_a[slot].set_lane(lane, candidates.offsets[index[lane]].lane(lane));
        }
        manifold.depth[slot] = select(found, best, manifold.depth[slot]);
        manifold.feature_id[slot] = select(found, index, manifold.feature_id[slot]);
        manifold.contact_exists[slot] = found;
    }
}

}  // namespace

void PairWideTest<CuboidWide, InfinitePlaneWide>::test(const CuboidWide& a, const InfinitePlaneWide&,
                                                       const PairWideTestContext& context,
                                                       Convex4ContactManifoldWide& manifold) {
    const Mask4 filled = context.filled_lanes();
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Vec3x4 n = korvane_math::rotation_matrix(*context.orientation_b).col[1];
    const Vec3x4& offset_b = *context.offset_b;

    PlaneCandidates<8> corners;
    for (size_t k = 0; k < 8; ++k) {
        const Vec3x4 local{splat(kCornerSigns[k][0]) * a.half_extents.x, splat(kCornerSigns[k][1]) * a.half_extents.y,
                           splat(kCornerSigns[k][2]) * a.half_extents.z};
        corners.offsets[k] = rotation_a * local;
        corners.depths[k] = select(filled, -korvane_math::dot(n, corners.offsets[k] - offset_b), splat(-kLargest));
    }
    const Vec3x4& half = a.half_extents;
    write_deepest(corners, korvane_math::max_ignore_nan(korvane_math::max_ignore_nan(half.x, half.y), half.z), n,
                  context, manifold);
}

void PairWideTest<CylinderWide, InfinitePlaneWide>::test(const CylinderWide& a, const InfinitePlaneWide&,
                                                         const PairWideTestContext& context,
                                                         Convex4ContactManifoldWide& manifold) {
    const Mask4 filled = context.filled_lanes();
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Vec3x4 n = korvane_math::rotation_matrix(*context.orientation_b).col[1];
    const Vec3x4& offset_b = *context.offset_b;

    // Each cap's support polygon: four points of its rim, the one on the
    // downhill side blended toward the cap's lowest rim point as the cap
    // tilts away from the plane (the cap points of the other cylinder
    // testers). A cap flat on the plane stands on four rim points; a tilted
    // one on its lowest point and three more; a lying cylinder on the ends
    // of its lowest line.
    const Vec3x4 local_normal = korvane_math::transpose_mul(rotation_a, n);
    const F32x4 radial = korvane_math::sqrt(local_normal.x * local_normal.x + local_normal.z * local_normal.z);
    const Mask4 tilted = radial > kShortRadial;
    const F32x4 scale = select(tilted, -a.radius / radial, splat(0.0f));
    const Vec3x4 lowest{scale * local_normal.x, splat(0.0f), scale * local_normal.z};
    const std::array<F32x4, 8> rim = generate_interior_points(a, local_normal, lowest);

    PlaneCandidates<8> points;
    for (size_t cap = 0; cap < 2; ++cap) {
        const F32x4 y = splat(cap == 0 ? 1.0f : -1.0f) * a.half_height;
        for (size_t i = 0; i < 4; ++i) {
            const size_t k = 4 * cap + i;
            points.offsets[k] = rotation_a * Vec3x4{rim[2 * i], y, rim[2 * i + 1]};
            points.depths[k] = select(filled, -korvane_math::dot(n, points.offsets[k] - offset_b), splat(-kLargest));
        }
    }
    write_deepest(points, korvane_math::max_ignore_nan(a.radius, a.half_height), n, context, manifold);
}

void PairWideTest<ConvexHullWide, InfinitePlaneWide>::test(const ConvexHullWide& a, const InfinitePlaneWide&,
                                                           const PairWideTestContext& context,
                                                           Convex4ContactManifoldWide& manifold) {
    if (context.shapes == nullptr) velor_utils::fatal(kContainerRequired);
    const Vec3x4 shifts = a.get_convexhull_shift_wide(context.shapes, context.pair_count);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const Vec3x4 n = rotation_b.col[1];
    const ShapeSet<ConvexHull>* hulls = context.shapes->set<ConvexHull>();
    const int lanes = static_cast<int>(std::min<uint64_t>(context.pair_count, 4));
    std::array<FaceCandidate, kFaceCandidatesInline> inline_candidates;
    std::vector<FaceCandidate> spilled;
    for (int lane = 0; lane < lanes; ++lane) {
        const ConvexHull* hull = hulls != nullptr ? hulls->find(a.ids[lane]) : nullptr;
        if (hull == nullptr) velor_utils::fatal(kInvalidShapeId);
        const korvane_math::Quat orientation = context.orientation_a->lane(lane);
        const korvane_math::Mat3 rotation = orientation.rotation_matrix();
        const Vec3 shift = shifts.lane(lane);
        const float margin = context.margin[lane];
        // The plane in the hull's stored frame: normal and a point on it.
        const Vec3 normal = korvane_math::transpose_mul(rotation, n.lane(lane));
        const Vec3 plane_point = korvane_math::transpose_mul(rotation, context.offset_b->lane(lane)) - shift;
        auto height = [&](const Vec3& p) { return korvane_math::dot(normal, p - plane_point); };

        const Vec3 down = -normal;
        const SupportPoint deepest = hull->support_point_local_narrow(down);
        const float scale = hull_scale(*hull);
        const float reach = margin + kPlaneTouchTolerance * scale;
        if (height(deepest.point) > reach) continue;
        const RepresentativeFace face =
            hull->pick_representative_face(down, deepest.point, scale * kRepresentativeTolerance);
        if (std::fabs(korvane_math::dot(face.normal, normal)) <= kPerpendicularFace) continue;

        // The whole flat face, not the picked triangle of it: a cube stands on its four corners.
        const std::span<const VertexRef> refs = hull->face_patch(face.face);
        const Vec3 origin = hull->point(refs[0].index());
        Vec3 tangent1 = hull->point(refs[1].index()) - origin;
        tangent1 = (1.0f / korvane_math::norm(tangent1)) * tangent1;
        const Vec3 tangent2 = korvane_math::cross(face.normal, tangent1);
        size_t count = 0;
        spilled.clear();
        for (const VertexRef& ref : refs) {
            const Vec3 p = hull->point(ref.index());
            if (!(height(p) <= reach)) continue;
            const FaceCandidate candidate{korvane_math::dot(p - origin, tangent1),
                                          korvane_math::dot(p - origin, tangent2), static_cast<uint32_t>(count)};
            if (count < kFaceCandidatesInline) {
                inline_candidates[count] = candidate;
            } else {
                if (spilled.empty()) spilled.assign(inline_candidates.begin(), inline_candidates.end());
                spilled.push_back(candidate);
            }
            ++count;
        }
        if (count == 0) continue;
        const std::span<const FaceCandidate> candidates =
            spilled.empty() ? std::span<const FaceCandidate>(inline_candidates.data(), count)
                            : std::span<const FaceCandidate>(spilled);
        CandidateScalarsReducer{candidates}.reduce(manifold, lane, orientation, rotation * shift, down, plane_point,
                                                   FaceFrame{origin, tangent1, tangent2}, scale, -reach);
    }
    manifold.normal = n;
    for (int slot = 0; slot < 4; ++slot) manifold.offset_a[slot] = manifold.offset_a[slot] - manifold.depth[slot] * n;
}

}  // namespace phys_collision
