#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "phys_collision/narrow_phase/candidate_scalars_reducer.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kUprightAxis = 1e-6f;
constexpr float kPerpendicularFace = 0.1f;
constexpr float kRepresentativeTolerance = 0.001f;
constexpr size_t kFaceCandidatesInline = 64;

// Corner sign patterns along A's x, y, z, in corner index order.
constexpr float kCornerSigns[8][3] = {{1, 1, 1},  {1, 1, -1},  {1, -1, 1},  {1, -1, -1},
                                      {-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}};

}  // namespace

void PairWideTest<CuboidWide, InfinitePlaneWide>::test(const CuboidWide& a, const InfinitePlaneWide&,
                                                       const PairWideTestContext& context,
                                                       Convex4ContactManifoldWide& manifold) {
    const Mask4 filled = context.filled_lanes();
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Vec3x4 n = korvane_math::rotation_matrix(*context.orientation_b).col[1];
    const Vec3x4& offset_b = *context.offset_b;

    std::array<Vec3x4, 8> offsets;
    std::array<F32x4, 8> depths;
    std::array<Mask4, 8> taken;
    U32x4 count{0, 0, 0, 0};
    for (size_t k = 0; k < 8; ++k) {
        const Vec3x4 local{splat(kCornerSigns[k][0]) * a.half_extents.x, splat(kCornerSigns[k][1]) * a.half_extents.y,
                           splat(kCornerSigns[k][2]) * a.half_extents.z};
        offsets[k] = rotation_a * local;
        const F32x4 height = select(filled, korvane_math::dot(n, offsets[k] - offset_b), splat(kLargest));
        depths[k] = -height;
        taken[k] = korvane_math::mask_splat(false);
        count += reinterpret_cast<U32x4>(height < context.margin) & 1u;
    }
    if (!korvane_math::any(reinterpret_cast<Mask4>(count) != 0)) {
        manifold.clear_existence();
        return;
    }
    manifold.normal = n;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        manifold.contact_exists[slot] = reinterpret_cast<Mask4>(count > slot);
        manifold.depth[slot] = splat(-kLargest);
    }
    for (int slot = 0; slot < 4; ++slot) {
        F32x4 best = -context.margin;
        U32x4 index{0, 0, 0, 0};
        Mask4 found = korvane_math::mask_splat(false);
        for (uint32_t k = 0; k < 8; ++k) {
            const Mask4 deeper = ~taken[k] & (depths[k] > best);
            best = select(deeper, depths[k], best);
            index = select(deeper, U32x4{k, k, k, k}, index);
            found |= deeper;
        }
        if (!korvane_math::any(found)) break;
        for (uint32_t k = 0; k < 8; ++k) taken[k] |= found & reinterpret_cast<Mask4>(index == k);
        // The chosen corner's offset lane by lane (a lane without one keeps its slot's).
        for (int lane = 0; lane < 4; ++lane) {
            if (found[lane]) manifold.offset_a[slot].set_lane(lane, offsets[index[lane]].lane(lane));
        }
        manifold.depth[slot] = select(found, best, manifold.depth[slot]);
        manifold.feature_id[slot] = select(found, index, manifold.feature_id[slot]);
    }
}

void PairWideTest<CylinderWide, InfinitePlaneWide>::test(const CylinderWide& a, const InfinitePlaneWide&,
                                                         const PairWideTestContext& context,
                                                         Convex4ContactManifoldWide& manifold) {
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const Vec3x4 axis_world = korvane_math::rotation_matrix(*context.orientation_a).col[1];
    // In the plane's frame.
    const Vec3x4 centre = korvane_math::transpose_mul(rotation_b, -*context.offset_b);
    const Vec3x4 axis = korvane_math::transpose_mul(rotation_b, axis_world);
    const Vec3x4 up = Vec3x4::broadcast(Vec3::unit(1));
    const Vec3x4 downhill = axis.y * axis - up;
    const F32x4 length_squared = korvane_math::dot(downhill, downhill);
    const F32x4 inverse_length = splat(1.0f) / korvane_math::sqrt(length_squared);
    const Mask4 usable = (length_squared > 0.0f) & (korvane_math::abs(inverse_length) <= splat(kLargest));
    const Vec3x4 descent = korvane_math::select(usable, inverse_length * downhill, Vec3x4::zero());
    const Mask4 upright = length_squared <= kUprightAxis;

    for (int k = 0; k < 2; ++k) {
        const F32x4 side = splat(k == 0 ? 1.0f : -1.0f);
        const Vec3x4 cap = centre + (side * a.half_height) * axis;
        const Vec3x4 rim = cap + a.radius * descent;
        const Mask4 at_centre = upright & (cap.y <= context.margin);
        const Mask4 at_rim = ~at_centre & (rim.y <= context.margin);
        const Vec3x4 point = korvane_math::select(at_centre, cap, rim);
        const F32x4 depth = select(at_centre | at_rim, -point.y, splat(-kLargest));
        manifold.offset_a[k] = rotation_b * (point - centre);
        manifold.depth[k] = depth;
        manifold.contact_exists[k] = depth >= -context.margin;
        manifold.feature_id[k] = U32x4{0, 0, 0, 0} + static_cast<uint32_t>(k);
    }
    manifold.normal = rotation_b.col[1];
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
        if (height(deepest.point) > margin) continue;
        const float scale = hull_scale(*hull);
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
            if (!(height(p) <= margin)) continue;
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
                                                   FaceFrame{origin, tangent1, tangent2}, scale, -margin);
    }
    manifold.normal = n;
    for (int slot = 0; slot < 4; ++slot) manifold.offset_a[slot] = manifold.offset_a[slot] - manifold.depth[slot] * n;
}

}  // namespace phys_collision
