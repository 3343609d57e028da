/*
 * Tests capsules against convex hulls, four pairs at a time. A shared depth search works on all
 * lanes together in the hull's frame and gives normal, depth and a witness point on the hull. Each
 * lane then looks up its own hull, picks a face there and clips the capsule's axis against that
 * face's edges, which yields up to two contacts at the ends of the clipped range. Lanes whose face
 * stands almost edge-on to the normal fall back to the single witness point.
 */
#include "phys_collision/narrow_phase/capsule_hull.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "phys_collision/narrow_phase/minimum_depth.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kParallelEdge = 0.00001f;
constexpr float kBlendEdge = 0.0003f;
constexpr float kBlendSlope = 3448.2756f;  // 1 / (0.0003 − 0.00001)
constexpr float kShortDirection = 1e-8f;
constexpr float kToleranceScale = 1e-5f;
constexpr float kFaceTolerance = 0.001f;
// A cosine of 0.1 is an angle of about 84 degrees between face normal and contact normal.
constexpr float kEdgeOnFace = 0.1f;
constexpr float kMinimumRange = 0.001f;
constexpr size_t kSearchIterations = 25;

}  // namespace

// Clips the line start + s·direction against the face's edges, extended along normal. The bounds
// come back as fractions, lower numerator and denominator first, with a negative lower and a
// positive upper denominator. A bound that no edge sets comes out as minus or plus kLargest, so
// the caller has to clamp the quotients.
std::array<float, 4> select_range_on_segment_vs_hull_face(const Vec3& direction, const Vec3& start, const Vec3& normal,
                                                          const ConvexHull& hull, std::span<const VertexRef> face,
                                                          float blend_scale) {
    if (face.empty()) velor_utils::fatal(kFaceNeedsThreeRefs);
    float lower_numerator = kLargest, lower_denominator = -1.0f;
    float upper_numerator = kLargest, upper_denominator = 1.0f;
    // Starting from the last vertex makes the first pass cover the closing edge.
    Vec3 previous = hull.point(face.back().index());
    for (const VertexRef& ref : face) {
        const Vec3 current = hull.point(ref.index());
        const Vec3 edge = current - previous;
        const Vec3 outward = korvane_math::cross(edge, normal);
        const float k = korvane_math::dot(direction, outward);
        float s = korvane_math::dot(previous - start, outward);
        const float edge_squared = korvane_math::dot(edge, edge);
        previous = current;
        // An edge almost parallel to the line gives no reliable crossing. This also skips a
        // repeated vertex, where both sides are 0.
        if (k * k <= kParallelEdge * edge_squared) continue;
        if (k * k < kBlendEdge * edge_squared) {
            const float f = std::clamp((k * k / edge_squared - kParallelEdge) * kBlendSlope, 0.0f, 1.0f);
            // Between the two thresholds the crossing fades toward blend_scale·|k|, which divided
            // by k is plus or minus blend_scale. With the half height passed in, an edge turning
            // parallel lets go of the segment gradually instead of dropping its limit at once.
            s = f * s + (1.0f - f) * blend_scale * std::fabs(k);
        }
        // k < 0 means that the line enters through this edge, so the crossing is a lower bound;
        // otherwise it leaves and the crossing is an upper bound.
        if (k < 0.0f) {
            // s/k > lower: both denominators negative.
            if (s * lower_denominator > lower_numerator * k) {
                lower_numerator = s;
                lower_denominator = k;
            }
        } else if (s * upper_denominator < upper_numerator * k) {
            upper_numerator = s;
            upper_denominator = k;
        }
    }
    return {lower_numerator, lower_denominator, upper_numerator, upper_denominator};
}

void PairWideTest<CapsuleWide, ConvexHullWide>::test(const CapsuleWide& a, const ConvexHullWide& b,
                                                     const PairWideTestContext& context,
                                                     Convex4ContactManifoldWide& manifold) {
    if (context.shapes == nullptr) velor_utils::fatal(kContainerMustBeSome);
    const Mask4 active = context.filled_lanes();
    const Vec3x4 shift = b.get_convexhull_shift_wide(context.shapes, context.pair_count);
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    // The search runs in a frame that leaves out the hull's shift, so the shift is added back
    // where a hull point is turned into an offset.
    const Vec3x4 centre = korvane_math::transpose_mul(rotation_b, -*context.offset_b) - shift;
    Mat3x4 relative;
    for (int j = 0; j < 3; ++j) relative.col[j] = korvane_math::transpose_mul(rotation_b, rotation_a.col[j]);
    const Vec3x4 away = centre - b.get_center(context.shapes, context.pair_count);
    const F32x4 length = korvane_math::sqrt(korvane_math::dot(away, away));
    // The line between the centres is the first guess; if they coincide, the y axis is used.
    const Vec3x4 initial =
        korvane_math::select(length > kShortDirection, (splat(1.0f) / length) * away, Vec3x4::broadcast(Vec3::unit(1)));
    const F32x4 scale = b.hull_scale_wide(context.shapes, context.pair_count);
    // Tolerances follow the smaller of the two shapes, so that a thin capsule on a large hull is
    // still resolved.
    const F32x4 size = korvane_math::min_ignore_nan(a.radius, scale);
    const DepthSearchSettings settings{
        std::nullopt, ~active, -context.margin, size * kToleranceScale, kSearchIterations, context.shapes, true};
    // The hull is passed first, so witness_on_a lies on the hull although the capsule is shape a
    // of the pair.
    const DepthSearchResult found =
        find_minimum_depth(b, a, DepthSearchPose<Mat3x4>{centre, relative}, initial, settings);
    const Vec3x4 normal = rotation_b * found.normal;
    manifold.normal = normal;

    const Mask4 skipped = ~active | (found.depth < -context.margin);
    if (korvane_math::all(skipped)) {
        manifold.contact_exists[0] = korvane_math::mask_splat(false);
        manifold.contact_exists[1] = korvane_math::mask_splat(false);
        return;
    }
    const Vec3x4& axis = relative.col[1];
    const Vec3x4& axis_world = rotation_a.col[1];
    const ShapeSet<ConvexHull>* hulls = context.shapes->set<ConvexHull>();
    // These start values also serve lanes that the loop passes over; the cosine of 1 keeps the
    // later division defined for them.
    F32x4 s_lo{}, s_hi{};
    F32x4 face_cos = splat(1.0f);
    Vec3x4 face_normal = Vec3x4::zero();
    Mask4 faceless = korvane_math::mask_splat(false);
    const int lanes = static_cast<int>(std::min<uint64_t>(context.pair_count, 4));
    for (int lane = 0; lane < lanes; ++lane) {
        if (skipped[lane] != 0) continue;
        const ConvexHull* hull = hulls != nullptr ? hulls->find(b.ids[lane]) : nullptr;
        if (hull == nullptr) velor_utils::fatal(kHullMustBeSome);
        const Vec3 n = found.normal.lane(lane);
        const RepresentativeFace face =
            hull->pick_representative_face(n, found.witness_on_a.lane(lane), size[lane] * kFaceTolerance);
        const float cosine = korvane_math::dot(face.normal, n);
        // The depth below divides by this cosine, which would magnify errors without limit as it
        // nears zero.
        if (std::fabs(cosine) <= kEdgeOnFace) {
            faceless[lane] = -1;
            continue;
        }
        const float h = a.half_height[lane];
        const auto range = select_range_on_segment_vs_hull_face(axis.lane(lane), centre.lane(lane), n, *hull,
                                                                hull->face_patch(face.face), h);
        // The bounds are kept within the segment. If the line misses the face, the two may come
        // out equal or reversed, and the length check further down then drops the second contact.
        s_lo[lane] = std::clamp(range[0] / range[1], -h, h);
        s_hi[lane] = std::clamp(range[2] / range[3], -h, h);
        face_cos[lane] = cosine;
        face_normal.set_lane(lane, face.normal);
    }
    // Depth of the axis point at s along the normal: the radius less its
    // height over the face plane through the witness. The contact lies on the
    // capsule's surface, a radius below the axis point, as for every other
    // capsule pair: on the axis, friction would act without a lever arm and a
    // capsule pushed across a hull would slide to a stop instead of rolling.
    const Mask4 clipped = ~skipped & ~faceless;
    const F32x4 ends[2] = {s_lo, s_hi};
    F32x4 depths[2];
    for (int k = 0; k < 2; ++k) {
        // With radius 0.5 and an axis point 0.4 above the face plane, a cosine of 1 gives e = -0.4
        // and depth 0.1. At cosine 0.8 the way along the normal grows to 0.5 and the depth is 0.
        const F32x4 e = korvane_math::dot(face_normal, found.witness_on_a - (centre + ends[k] * axis)) / face_cos;
        depths[k] = a.radius + e;
        manifold.offset_a[k] = ends[k] * axis_world - a.radius * normal;
        manifold.depth[k] = depths[k];
        manifold.feature_id[k] = U32x4{0, 0, 0, 0} + static_cast<uint32_t>(k);
    }
    manifold.contact_exists[0] = clipped & (depths[0] >= -context.margin);
    // The second contact needs a range longer than a thousandth of the half height. The strict
    // comparison also rejects it for a half height of 0, where both ends coincide.
    manifold.contact_exists[1] =
        clipped & ((s_hi - s_lo) > a.half_height * kMinimumRange) & (depths[1] >= -context.margin);
    if (korvane_math::any(faceless)) {
        // Moves the witness from the hull by the depth along the normal, so that this contact too
        // is given on the capsule's side.
        const Vec3x4 witness = *context.offset_b + rotation_b * (shift + found.witness_on_a) - found.depth * normal;
        manifold.offset_a[0] = korvane_math::select(faceless, witness, manifold.offset_a[0]);
        manifold.depth[0] = select(faceless, found.depth, manifold.depth[0]);
        // Contact 0 was switched off for faceless lanes through clipped, so it is added here;
        // contact 1 stays off.
        manifold.contact_exists[0] |= faceless & (found.depth >= -context.margin);
    }
}

}  // namespace phys_collision
