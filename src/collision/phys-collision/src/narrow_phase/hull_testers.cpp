/*
 * Collides convex hulls with cuboids and with other hulls, up to four pairs per call. Both tests
 * work in B's stored hull frame: a depth search finds the normal, depth and witness, a face is
 * picked on each shape, and the faces are clipped into candidates that CandidateScalarsReducer
 * turns into manifold slots. Faces nearly edge-on to the normal skip the clipping and give a
 * single witness contact. Contacts are first placed on B's surface, so finish must run once, after
 * the last lane, to rotate the normal and move them onto A.
 */
#include "phys_collision/narrow_phase/hull_testers.hpp"

#include <algorithm>
#include <cmath>

#include "phys_collision/narrow_phase/candidates.hpp"
#include "phys_collision/narrow_phase/hull_face_patch.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"
#include "phys_collision/narrow_phase/minimum_depth.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;
using lanes::unit_or_up;

inline constexpr std::string_view kContainerMustBeSome = "container must be Some";
// Limit on |cos| between a face normal and the contact normal: faces within about 5.7 degrees of
// edge-on count as having no usable face, since projecting onto them divides by this cosine.
constexpr float kEdgeOnFace = 0.1f;
constexpr float kTiny = 1.1920929e-7f;
constexpr size_t kSearchIterations = 25;
constexpr size_t kCuboidMinimumLimit = 8;

F32x4 max_component(const Vec3x4& v) {
    const F32x4 m = select(v.y > v.x, v.y, v.x);
    return select(v.z > m, v.z, m);
}

// The single contact at the witness for lanes whose face is edge-on; the
// finishing step moves it from B's surface onto A.
void witness_contact(Convex4ContactManifoldWide& manifold, int lane, const Vec3& point, float depth, float margin) {
    manifold.offset_a[0].set_lane(lane, point);
    manifold.depth[0][lane] = depth;
    manifold.feature_id[0][lane] = 0;
    // Mask lanes are all ones or zero, hence −1 for true. A depth of exactly −margin still counts.
    manifold.contact_exists[0][lane] = depth >= -margin ? -1 : 0;
    // Clearing the other slots leaves this lane with no contact besides the witness.
    for (int slot = 1; slot < 4; ++slot) manifold.contact_exists[slot][lane] = 0;
}

// Normal to world axes; every slot moved from B's face onto A by its depth.
void finish(Convex4ContactManifoldWide& manifold, const Mat3x4& rotation_b, const Vec3x4& n) {
    // The normal points from B towards A, so a positive depth moves the point back into B: depth
    // 0.2 with normal (0,1,0) lowers it by 0.2. Every slot is shifted, whether or not it holds a
    // contact.
    const Vec3x4 normal = rotation_b * n;
    manifold.normal = normal;
    for (int slot = 0; slot < 4; ++slot)
        manifold.offset_a[slot] = manifold.offset_a[slot] - manifold.depth[slot] * normal;
}

}  // namespace

void PairWideTest<CuboidWide, ConvexHullWide>::test(const CuboidWide& a, const ConvexHullWide& b,
                                                    const PairWideTestContext& context,
                                                    Convex4ContactManifoldWide& manifold) {
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    Mat3x4 relative;
    // Takes A's axes into B's frame: the transpose of B's rotation times A's.
    for (int j = 0; j < 3; ++j) relative.col[j] = korvane_math::transpose_mul(rotation_b, rotation_a.col[j]);
    if (context.shapes == nullptr) velor_utils::fatal(kContainerMustBeSome);
    const Vec3x4 shift = b.get_convexhull_shift_wide(context.shapes, context.pair_count);
    // offset_b runs from A to B, so A's centre sits at −offset_b from B. Subtracting the shift
    // moves it into the frame in which the hull's points are stored.
    const Vec3x4 centre = korvane_math::transpose_mul(rotation_b, -*context.offset_b) - shift;
    // The search starts along the line from the hull's centre to the cuboid's.
    const Vec3x4 initial = unit_or_up(centre - b.get_center(context.shapes, context.pair_count));
    const Mask4 active = context.filled_lanes();
    // The smaller of the two shapes' sizes scales the tolerances below, so they stay proportionate
    // for small and large pairs alike.
    const F32x4 size = korvane_math::min_ignore_nan(max_component(a.half_extents),
                                                    b.hull_scale_wide(context.shapes, context.pair_count));

    const DepthSearchSettings settings{DepthSearchStall{-context.margin + splat(1e-4f) * size, 4},
                                       ~active,
                                       -context.margin,
                                       size * 1e-8f,
                                       kSearchIterations,
                                       context.shapes,
                                       true};
    // The hull goes in first, so the search's "a" is this test's B: witness_on_a lies on the hull,
    // in the hull's stored frame.
    const DepthSearchResult found =
        find_minimum_depth(b, a, DepthSearchPose<Mat3x4>{centre, relative}, initial, settings);
    // Skipped lanes are not given contacts below and keep the existence flags they came in with.
    const Mask4 skipped = ~active | (found.depth < -context.margin);
    if (korvane_math::all(skipped)) return;

    // The cuboid face that looks at the hull (against n).
    const auto cuboid_face = kCuboidRoundFaces.facing_face(relative, a.half_extents, found.normal);
    const std::array<F32x4, 3>& spans = cuboid_face.spans;
    const Vec3x4& u = cuboid_face.normal;
    const Vec3x4 g1 = spans[0] * cuboid_face.tangent_x;
    const Vec3x4 g2 = spans[1] * cuboid_face.tangent_y;
    // q is the centre of the chosen cuboid face, and g1 and g2 are its half-edges. Corner indices
    // count the signs of g1 and g2: −−, −+, +−, ++.
    const Vec3x4 q = centre + spans[2] * u;
    const Vec3x4 corners[4] = {q - g1 - g2, q - g1 + g2, q + g1 - g2, q + g1 + g2};

    // Faces first: the candidate limit is shared by the call.
    const int lanes = static_cast<int>(std::min<uint64_t>(context.pair_count, 4));
    // What the first pass finds for a lane, kept so that the second does not pick the face again.
    struct Picked {
        const ConvexHull* hull = nullptr;
        RepresentativeFace face{};
        bool faceless = false;
    };
    std::array<Picked, 4> picked;
    // Lanes whose hull faces have 4 and 12 corners both get a limit of 12; with 3 and 4 corners
    // both keep the floor of 8.
    size_t limit = kCuboidMinimumLimit;
    for (int lane = 0; lane < lanes; ++lane) {
        if (skipped[lane] != 0) continue;
        const ConvexHull& hull = lookup_hull(*context.shapes, b.ids[lane], kHullMustExist);
        const Vec3 n = found.normal.lane(lane);
        const RepresentativeFace face =
            hull.pick_representative_face(n, found.witness_on_a.lane(lane), size[lane] * 1e-5f);
        picked[lane] = Picked{&hull, face, std::fabs(korvane_math::dot(face.normal, n)) <= kEdgeOnFace};
        if (!picked[lane].faceless) limit = std::max(limit, hull.face_patch(face.face).size());
    }

    // With both containment values zero, a corner counts as over the face only if no hull edge has
    // it on its outer side. Zero snap turns off the end snapping.
    static constexpr PatchRules kRules{0.0f, 0.0f, 0.0f, true};
    static constexpr std::array<uint32_t, 4> kCornerFeatures{0, 1, 3, 2};  // in cyclic order
    static constexpr std::array<size_t, 4> kCornerOrder{0, 1, 3, 2};       // positions of features 0 to 3
    CandidateList candidates;
    for (int lane = 0; lane < lanes; ++lane) {
        if (skipped[lane] != 0) continue;
        const Vec3 n = found.normal.lane(lane);
        // Origin of the hull's stored frame, in world axes relative to A; a stored point p lies at
        // base plus B's rotation times p.
        const Vec3 base = context.offset_b->lane(lane) + rotation_b.lane_matrix(lane) * shift.lane(lane);
        if (picked[lane].faceless) {
            witness_contact(manifold, lane, base + rotation_b.lane_matrix(lane) * found.witness_on_a.lane(lane),
                            found.depth[lane], context.margin[lane]);
            continue;
        }
        const ConvexHull& hull = *picked[lane].hull;
        const auto face = hull.face_patch(picked[lane].face.face);
        // Corners 3 and 2 swap places because side planes are built from consecutive corners; in
        // index order, two of the sides would be diagonals of the face. kCornerFeatures carries
        // the same swap, so features still name the original corners.
        const std::array<Vec3, 4> polygon{corners[0].lane(lane), corners[1].lane(lane), corners[3].lane(lane),
                                          corners[2].lane(lane)};
        candidates.clear();
        collect_face_patch(hull, face, picked[lane].face.normal, polygon, kCornerFeatures, kCornerOrder, n, limit,
                           kRules, candidates);
        // Clipping can come out empty although the search found the shapes within the margin. The
        // witness then stands in as the only candidate, written in the same t2, t1 coordinates
        // from the face's last vertex.
        if (candidates.size() == 0) {
            const Vec3 w = found.witness_on_a.lane(lane);
            const HullFaceTangents t = hull_face_tangents(picked[lane].face.normal);
            const Vec3 r = hull.point(face.back().index());
            candidates.push(FaceCandidate{korvane_math::dot(t.t2, w - r), korvane_math::dot(t.t1, w - r), 0});
        }
        const HullFaceTangents t = hull_face_tangents(picked[lane].face.normal);
        const Vec3 u_lane = u.lane(lane);
        // Scaled so that its dot product with p − q measures from the cuboid's face to p along n,
        // not at right angles to the face. That matches finish, which moves contacts along n. With
        // u = −n the direction is n, and a hull point 0.1 past the face along n measures 0.1.
        const Vec3 direction = (1.0f / korvane_math::dot(n, u_lane)) * u_lane;
        // The frame's origin and axis order must be those collect_face_patch used, or the
        // candidates would map to other points.
        CandidateScalarsReducer{candidates.view()}.reduce(
            manifold, lane, context.orientation_b->lane(lane), base, direction, q.lane(lane),
            FaceFrame{hull.point(face.back().index()), t.t2, t.t1}, size[lane], -context.margin[lane]);
    }
    finish(manifold, rotation_b, found.normal);
}

void PairWideTest<ConvexHullWide, ConvexHullWide>::test(const ConvexHullWide& a, const ConvexHullWide& b,
                                                        const PairWideTestContext& context,
                                                        Convex4ContactManifoldWide& manifold) {
    // Has to come before the hulls are resolved, which dereferences shapes.
    if (context.shapes == nullptr) velor_utils::fatal(kContainerRequired);
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    Mat3x4 relative;
    for (int j = 0; j < 3; ++j) relative.col[j] = korvane_math::transpose_mul(rotation_b, rotation_a.col[j]);
    // Each lane's hulls once, for the shifts, centres, sizes, the search and the faces.
    const ResolvedHullsWide hulls_a = resolve_filled_hulls(a, *context.shapes, context.pair_count, kInvalidShapeId);
    const ResolvedHullsWide hulls_b = resolve_filled_hulls(b, *context.shapes, context.pair_count, kInvalidShapeId);
    const Vec3x4 shift_a = hulls_a.shifts();
    const Vec3x4 shift_b = hulls_b.shifts();
    const Vec3x4 b_frame_offset = korvane_math::transpose_mul(rotation_b, *context.offset_b);
    // Translation that goes with relative: a stored point p of A lies at relative · p + a_position
    // in B's stored frame. Both hulls' shifts are folded in, so the later steps can use stored
    // points directly.
    const Vec3x4 a_position = relative * shift_a - shift_b - b_frame_offset;
    const Vec3x4 initial = unit_or_up(relative * hulls_a.centers() - b_frame_offset - hulls_b.centers());
    const Mask4 active = context.filled_lanes();
    const F32x4 size = korvane_math::min_ignore_nan(hulls_a.scales(), hulls_b.scales());
    const DepthSearchSettings settings{std::nullopt,   ~active, -context.margin, size * 1e-5f, kSearchIterations,
                                       context.shapes, false};
    // B again goes first, so the witness is on B and the results are in B's stored frame.
    const DepthSearchResult found =
        find_minimum_depth(hulls_b, hulls_a, DepthSearchPose<Mat3x4>{a_position, relative}, initial, settings);
    // Unlike the cuboid test, a depth of exactly −margin is skipped here.
    const Mask4 skipped = ~active | (-context.margin >= found.depth);
    if (korvane_math::all(skipped)) return;

    // Snap depends on the hulls' size and is set for each lane below. The false flag gives both
    // ends of a clipped edge the index of the edge's end vertex.
    static constexpr PatchRules kRulesBase{0.0f, -std::numeric_limits<float>::max(), 3e-6f, false};
    CandidateList candidates;
    InlineList<Vec3, 32> polygon;
    InlineList<uint32_t, 32> features;
    InlineList<size_t, 32> order;
    const int lanes = static_cast<int>(std::min<uint64_t>(context.pair_count, 4));
    for (int lane = 0; lane < lanes; ++lane) {
        if (skipped[lane] != 0) continue;
        const ConvexHull& hull_a = *hulls_a.hulls[lane];
        const ConvexHull& hull_b = *hulls_b.hulls[lane];
        const korvane_math::Mat3 rel = relative.lane_matrix(lane);
        const Vec3 n = found.normal.lane(lane);
        const Vec3 w = found.witness_on_a.lane(lane);
        const float depth = found.depth[lane];
        const Vec3 position = a_position.lane(lane);
        // Normal and witness in A's stored frame, for picking A's face. The witness is on B, so
        // stepping back by depth · n gives the matching point on A before the rotation is undone.
        const Vec3 n_a = korvane_math::transpose_mul(rel, n);
        const Vec3 p_a = korvane_math::transpose_mul(rel, w - depth * n - position);
        const float tolerance = size[lane] * 1e-5f;
        // A's contact face looks against the normal, hence −n_a, while B's looks along it.
        const RepresentativeFace face_a = hull_a.pick_representative_face(-n_a, p_a, tolerance);
        const RepresentativeFace face_b = hull_b.pick_representative_face(n, w, tolerance);
        const Vec3 base = context.offset_b->lane(lane) + rotation_b.lane_matrix(lane) * shift_b.lane(lane);
        if (std::fabs(korvane_math::dot(face_a.normal, n_a)) <= kEdgeOnFace ||
            std::fabs(korvane_math::dot(face_b.normal, n)) <= kEdgeOnFace) {
            // Edge to edge: one contact at the witness rather than none, so that the hulls cannot sink into each other.
            witness_contact(manifold, lane, base + rotation_b.lane_matrix(lane) * w, depth, context.margin[lane]);
            continue;
        }
        // The whole flat faces: a picked triangle is part of a larger polygon where the cooked
        // hull had one (a cube's square), and its half alone would hold the other hull on a line.
        const auto refs_a = hull_a.face_patch(face_a.face);
        const auto refs_b = hull_b.face_patch(face_b.face);
        polygon.clear();
        features.clear();
        order.clear();
        for (size_t k = 0; k < refs_a.size(); ++k) {
            // A's face becomes the clip polygon, moved into B's frame, with each corner's place in
            // the face as its feature.
            polygon.push(rel * hull_a.point(refs_a[k].index()) + position);
            features.push(static_cast<uint32_t>(k));
            order.push(k);
        }
        const size_t na = refs_a.size(), nb = refs_b.size();
        // Two squares allow 8 candidates; a triangle against a 12-sided face allows 12, from the
        // larger face.
        const size_t limit = std::max({na, nb, 2 * std::min(na, nb)});
        PatchRules rules = kRulesBase;
        rules.snap = 0.02f * size[lane];
        candidates.clear();
        collect_face_patch(hull_b, refs_b, face_b.normal, polygon.view(), features.view(), order.view(), n, limit,
                           rules, candidates);
        const Vec3 u = rel * face_a.normal;
        const float facing = korvane_math::dot(n, u);
        // In contrast to the cuboid test, an empty clip gives the lane no contact. The negated
        // comparison also drops a NaN facing, which the edge-on check lets through because
        // comparisons with NaN are false.
        if (candidates.size() == 0 || !(std::fabs(facing) > kTiny)) continue;
        const HullFaceTangents t = hull_face_tangents(face_b.normal);
        // Any corner of A's face would do as the point on its plane; the first is used. Dividing u
        // by facing again measures depth along n.
        CandidateScalarsReducer{candidates.view()}.reduce(
            manifold, lane, context.orientation_b->lane(lane), base, (1.0f / facing) * u, polygon.view().front(),
            FaceFrame{hull_b.point(refs_b.back().index()), t.t2, t.t1}, size[lane], -context.margin[lane]);
    }
    // Covers the witness contacts too, since they were also placed on B's surface.
    finish(manifold, rotation_b, found.normal);
}

}  // namespace phys_collision
