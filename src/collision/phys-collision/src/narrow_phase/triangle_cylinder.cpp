/*
 * Builds up to four contacts between a triangle and a cylinder, four pairs at a time, in the
 * cylinder's frame with its axis along y. It first settles the contact normal, using the
 * triangle's face where that is enough and the iterative depth search elsewhere. The direction of
 * that normal then decides how contacts are made: by clipping against a cap disc, or along a line
 * on the cylinder's side. Mesh and height field triangles share the path but differ in which lanes
 * they drop and in how a cylinder that has sunk through is pushed out.
 */
#include "phys_collision/narrow_phase/triangle_cylinder.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"

#include <array>
#include <limits>

#include "phys_collision/narrow_phase/candidates.hpp"
#include "phys_collision/narrow_phase/minimum_depth.hpp"
#include "phys_collision/narrow_phase/point_generators.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"

namespace phys_collision {
namespace {

using lanes::all_lanes;
using lanes::clamp;
using lanes::maximum;
using lanes::normalized;
using lanes::relative_orientation;

using korvane_math::cross;
using korvane_math::dot;
using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kThird = 0.333333f;
constexpr float kShortRadial = 1e-8f;
constexpr float kShortCentroid = 1e-10f;
constexpr float kInsideEdge = 1e-6f;
// Normals must oppose the face by at least this much, which also drops those almost in the
// triangle's plane.
constexpr float kOneSided = -0.01f;
// The cosine of 45 degrees: normals closer to the axis than that go to the cap, the rest to the
// side.
constexpr float kCapLane = 0.707107f;
constexpr float kAcrossFace = 0.2f;
constexpr float kTinyLength = 2e-38f;
constexpr float kTinyDenominator = 1e-30f;
// Squared sines, so the blend can be computed without a square root.
constexpr float kBlendLow = 0.01f * 0.01f;
constexpr float kBlendHigh = 0.02f * 0.02f;
constexpr size_t kSearchIterations = 25;

}  // namespace

// The normal n runs from the cylinder to the triangle, so it starts as the reverse of the
// triangle's outward face normal. Contact points are gathered in the cylinder's frame and turned
// into offsets from the triangle's origin in the last lines.
template <TriangleKind Triangle>
void PairWideTest<Triangle, CylinderWide>::test(const Triangle& a, const CylinderWide& cylinder,
                                                const PairWideTestContext& context,
                                                Convex4ContactManifoldWide& manifold) {
    const TriangleVertices& triangle = a;  // the vertices alone: the depth search takes them as a mesh triangle
    const Mask4 filled = context.filled_lanes();
    const uint32_t lane_count = static_cast<uint32_t>(context.pair_count);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const UnitQuat3x4 relative = relative_orientation(*context.orientation_b, *context.orientation_a);
    const Mat3x4 carry = korvane_math::rotation_matrix(relative);
    // The triangle's origin seen from the cylinder's centre. From here on the cylinder's centre is
    // the zero vector, which is why later tests use −v[k] or just v[k].
    const Vec3x4 position = korvane_math::transpose_mul(rotation_b, -*context.offset_b);
    const Vec3x4 v[3] = {carry * triangle.a + position, carry * triangle.b + position, carry * triangle.c + position};
    const Vec3x4 edge[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    const Vec3x4 centroid = splat(kThird) * (v[0] + v[1] + v[2]);
    // The second factor is v[0] − v[2], not v[2] − v[0], which sets the outward side. Swapping it
    // would flip the face normal and the side normals with it.
    const Vec3x4 n_face = normalized(cross(v[1] - v[0], v[0] - v[2]));
    Vec3x4 side_normal[3];
    // Points into the triangle and is as long as the edge. For v = (0, 0, 0), (1, 0, 0), (0, 0,
    // 1), n_face is +y and the first side normal is (0, 0, 1), toward the third vertex.
    for (int k = 0; k < 3; ++k) side_normal[k] = cross(edge[k], n_face);
    const F32x4 hl = cylinder.half_height, r = cylinder.radius;

    // The cylinder's deepest point along −N.
    const F32x4 qx = -n_face.x, qz = -n_face.z;
    const F32x4 q_length = korvane_math::sqrt(qx * qx + qz * qz);
    // With the face normal along the axis a whole cap is equally deep, and its centre is taken.
    const Mask4 radial = q_length > kShortRadial;
    const Vec3x4 deepest{select(radial, r * qx / q_length, splat(0.0f)), select(-n_face.y > 0.0f, hl, -hl),
                         select(radial, r * qz / q_length, splat(0.0f))};
    // Positive when the deepest point is behind the face: with n_face = +y, a centroid at y = −0.9
    // and a half height of 1, the depth is 0.1.
    const F32x4 face_depth = dot(n_face, centroid - deepest);

    Mask4 excluded = ~filled;
    Mask4 inside{}, near{}, buried{};
    if constexpr (kind == TriangleSurface::Mesh) {
        // A mesh triangle is one-sided: a cylinder whose centre is behind the plane and within the
        // triangle's outline gets no contact.
        Mask4 behind_inside = dot(n_face, centroid) > 0.0f;
        for (int k = 0; k < 3; ++k) behind_inside &= dot(side_normal[k], v[k]) <= 0.0f;
        excluded |= behind_inside;
    } else {
        inside = korvane_math::mask_splat(true);
        for (int k = 0; k < 3; ++k) inside &= dot(n_face, cross(edge[k], -v[k])) <= kInsideEdge;
        // The first argument is the height of the cylinder's centre above the plane, the second
        // the cylinder's reach toward it.
        near = sunk_through(-dot(n_face, centroid), -dot(n_face, deepest));
        buried = near & inside;
    }
    if (korvane_math::all(excluded)) {
        manifold.clear_existence();
        return;
    }
    // The face axis holds where the deepest point lies over the triangle, or
    // beyond it only across smooth edges, over the flat ground that goes on
    // there (a height field's triangle under a wide cap would otherwise push
    // the cap sideways off its own edges), and for a cylinder sunk through a
    // height field's triangle: it is pushed straight out along the face normal.
    Mask4 over = korvane_math::mask_splat(true), over_itself = korvane_math::mask_splat(true);
    for (int k = 0; k < 3; ++k) {
        // The strict result is kept beside the relaxed one, since the side step below must still
        // know whether the deepest point is over this triangle itself.
        const Mask4 inside_edge = buried | (dot(side_normal[k], deepest - v[k]) >= 0.0f);
        over_itself &= inside_edge;
        if constexpr (kind == TriangleSurface::HeightField) {
            over &= inside_edge | smooth_edge(a.smooth_edges, k);
        } else {
            over &= inside_edge;
        }
    }
    Vec3x4 n = -n_face;
    F32x4 depth = face_depth;
    Vec3x4 w = deepest;
    // The search runs if one lane needs it and covers the others that are not excluded, but the
    // face axis stays in lanes where it already holds.
    const Mask4 searched = ~excluded & ~over;
    if (korvane_math::any(searched)) {
        const F32x4 c_length = korvane_math::sqrt(dot(centroid, centroid));
        // Starts toward the triangle's centroid, or along y when the centroid coincides with the
        // cylinder's centre.
        const Vec3x4 initial = korvane_math::select(c_length <= kShortCentroid, Vec3x4::broadcast(Vec3::unit(1)),
                                                    (splat(1.0f) / c_length) * centroid);
        // The tolerance follows the larger dimension: half height 2 and radius 0.5 give 2e-6.
        const DepthSearchSettings settings{
            std::nullopt, excluded, -context.margin, maximum(hl, r) * 1e-6f, kSearchIterations, nullptr, false};
        const TriangleWide as_triangle{triangle};
        const DepthSearchResult found = find_minimum_depth(
            cylinder, as_triangle, DepthSearchPose<UnitQuat3x4>{position, relative}, initial, settings);
        n = korvane_math::select(searched, found.normal, n);
        depth = select(searched, found.depth, depth);
        w = korvane_math::select(searched, found.witness_on_a, w);
    }
    const F32x4 n_dot_face = dot(n_face, n);
    Mask4 admitted;
    if constexpr (kind == TriangleSurface::Mesh) {
        admitted = ~excluded & ~(n_dot_face > kOneSided) & ~(depth < -context.margin);
    } else {
        // A height field lane that has sunk through but lies outside this triangle is dropped.
        // When sunk through, the face depth is tested in place of the searched one.
        admitted = filled & (inside | ~near) & (select(near, face_depth, depth) >= -context.margin);
    }
    if (!korvane_math::any(admitted)) {
        manifold.clear_existence();
        return;
    }

    // An orthonormal basis in the triangle's plane; cap candidates are stored as coordinates in
    // it, relative to the centroid.
    const Vec3x4 e1 = normalized(edge[0]);
    const Vec3x4 e2 = cross(e1, n_face);
    std::array<Vec3x4, 4> points{};
    for (auto& point : points) point = Vec3x4::zero();

    const Mask4 cap = admitted & (korvane_math::abs(n.y) > kCapLane);
    if (korvane_math::any(cap)) {
        // n points at the triangle, so its y sign picks the cap that faces it.
        const F32x4 s = select(n.y < 0.0f, splat(-1.0f), splat(1.0f));
        const F32x4 cap_y = s * hl;
        F32x4 px[3], pz[3];
        for (int k = 0; k < 3; ++k) {
            // Slides the vertex along n into the cap's plane. For v.y = −1.2, cap_y = −1 and n =
            // (0, −1, 0) the factor is 0.2 and the vertex rises to −1. Dividing by n.y is sound
            // since cap lanes have it above 0.7 in size.
            const Vec3x4 moved = v[k] - ((v[k].y - cap_y) / n.y) * n;
            px[k] = moved.x;
            pz[k] = moved.z;
        }
        // Ten places suffice: two per edge and four from inside the cap.
        Candidates<10> candidates;
        auto coordinates = [&](const Vec3x4& x, U32x4 tag) {
            return CandidateEntry{dot(x - centroid, e1), dot(x - centroid, e2), F32x4{}, tag};
        };
        for (uint32_t k = 0; k < 3; ++k) {
            const F32x4 sx = px[k], sz = pz[k];
            const F32x4 ex = px[(k + 1) % 3] - sx, ez = pz[(k + 1) % 3] - sz;
            // Solves a·t² + 2·beta·t + |s|² − r² = 0 for where the projected edge crosses the
            // circle. From (−2, 0) to (2, 0) with r = 1: a = 16, beta = −8, disc = 16, root =
            // 0.25, so it enters at 0.25 and leaves at 0.75.
            const F32x4 a = maximum(ex * ex + ez * ez, splat(kTinyLength));
            const F32x4 beta = sx * ex + sz * ez;
            const F32x4 disc = beta * beta - (sx * sx + sz * sz - r * r) * a;
            const F32x4 root = korvane_math::sqrt(maximum(disc, splat(0.0f))) / a;
            const F32x4 enter = -beta / a - root;
            const F32x4 t1 = clamp(enter, splat(0.0f), splat(1.0f));
            const F32x4 t2 = clamp(-beta / a + root, splat(0.0f), splat(1.0f));
            // The edge itself must reach the circle: a line that meets it only
            // beyond the edge's end would bring in that end, outside the cap,
            // with the depth of the cap's plane far past its rim.
            const Mask4 crossing = cap & (disc >= 0.0f) & (enter < 1.0f);
            // A parallel projection keeps t, so the parameter found in the cap's plane is applied
            // to the real edge. Entry points need t1 > 0, because an edge that starts inside the
            // circle shares that vertex with the end of the edge before it, which already adds it.
            candidates.add(coordinates(v[k] + t1 * edge[k], all_lanes(k)), crossing & (t1 > 0.0f) & (t2 > t1),
                           lane_count);
            candidates.add(coordinates(v[k] + t2 * edge[k], all_lanes(k + 4)), crossing & (t2 > 0.0f), lane_count);
        }
        // The steps below divide by n_dot_face, so a face nearly parallel to n is left out.
        const Mask4 across = cap & (korvane_math::abs(n_dot_face) >= kAcrossFace);
        if (korvane_math::any(across)) {
            // Covers a cap that reaches beyond the edges: points on it are moved along n to the
            // triangle's plane and kept if they fall within the three edges. Their tags start at
            // 8, clear of the edge tags 0 to 2 and 4 to 6.
            const auto interior = generate_interior_points(cylinder, n, w);
            for (uint32_t i = 0; i < 4; ++i) {
                const Vec3x4 on_cap{interior[2 * i], cap_y, interior[2 * i + 1]};
                const Vec3x4 x = on_cap - (dot(n_face, on_cap - centroid) / n_dot_face) * n;
                Mask4 inside_triangle = across;
                for (int k = 0; k < 3; ++k) inside_triangle &= dot(side_normal[k], x - v[k]) >= 0.0f;
                candidates.add(coordinates(x, all_lanes(8 + i)), inside_triangle, lane_count);
            }
        }
        const Vec3x4 cap_normal{splat(0.0f), s, splat(0.0f)};
        // The cap's origin is given relative to the centroid, to match the candidate coordinates.
        const uint32_t reduce_count = candidates.calculate_depths_and_get_max_count(
            cap_normal, Vec3x4{splat(0.0f), cap_y, splat(0.0f)} - centroid, e1, e2, -n, lane_count, -context.margin);
        Mask4 exists[4];
        candidates.reduce_by_make_max_area(-context.margin, maximum(hl, r), exists, reduce_count, candidates.counts);
        for (int slot = 0; slot < 4; ++slot) {
            const CandidateEntry& entry = candidates.entries[slot];
            // Rebuilds the point from its plane coordinates, the inverse of the coordinates
            // lambda.
            points[slot] = korvane_math::select(cap, centroid + entry.x * e1 + entry.y * e2, points[slot]);
            manifold.depth[slot] = select(cap, entry.depth, manifold.depth[slot]);
            manifold.feature_id[slot] = select(cap, entry.feature_id, manifold.feature_id[slot]);
            manifold.contact_exists[slot] = select(cap, exists[slot], manifold.contact_exists[slot]);
        }
    }

    const Mask4 side = admitted & ~cap;
    if (korvane_math::any(side)) {
        // The edge whose inward normal is most aligned with n.
        F32x4 best = dot(side_normal[0], n);
        U32x4 chosen{0, 0, 0, 0};
        for (uint32_t k = 1; k < 3; ++k) {
            const F32x4 alignment = dot(side_normal[k], n);
            const Mask4 better = alignment > best;
            best = select(better, alignment, best);
            chosen = select(better, all_lanes(k), chosen);
        }
        auto pick = [&](const Vec3x4(&values)[3]) {
            return korvane_math::select(
                reinterpret_cast<Mask4>(chosen == 0u), values[0],
                korvane_math::select(reinterpret_cast<Mask4>(chosen == 1u), values[1], values[2]));
        };
        const Vec3x4 start = pick(v);
        const Vec3x4 e = pick(edge);
        // At least about 0.5 here, because side lanes have |n.y| of at most 0.707107, so dividing
        // by it is sound.
        const F32x4 g6 = n.x * n.x + n.z * n.z;
        const F32x4 g7 = n.x * e.z - n.z * e.x;
        const F32x4 g8 = dot(e, e);
        // g7² / (g6·g8) is near 0 when the edge lines up with the side line and grows as they
        // cross. At 0.015² the blend is (0.000225 − 0.0001) / 0.0003, about 0.42. Blend 0 yields a
        // span with two contacts, 1 a single crossing point, and the ramp avoids a jump between
        // them.
        const F32x4 blend =
            clamp((g7 * g7 / (g6 * g8) - kBlendLow) / (kBlendHigh - kBlendLow), splat(0.0f), splat(1.0f));
        F32x4 t_lo{}, t_hi{};
        Vec3x4 slot0 = Vec3x4::zero(), slot1 = Vec3x4::zero();
        const Mask4 edge_contact = side & (korvane_math::abs(n_dot_face) < kAcrossFace);
        if (korvane_math::any(edge_contact)) {
            const Vec3x4 w0{w.x, splat(0.0f), w.z};
            // The point on the edge nearest to the side line's middle.
            const F32x4 t_close = -dot(start - w0, e) / g8;
            // Where the edge crosses the upright plane that holds the side line and n. It divides
            // by g7, so lanes with a small g7 use t_close instead.
            const F32x4 t_cross = (n.z * (start.x - w.x) - n.x * (start.z - w.z)) / g7;
            const F32x4 t_mid = select(g7 * g7 < kBlendLow, t_close, t_cross);
            // Half of the side line's length as a fraction of the edge: half height 1 against an
            // upright edge of length 4 gives 4 / 16 = 0.25, that is, one unit to either side.
            const F32x4 h = hl * korvane_math::abs(e.y) / g8;
            // At full blend lo and hi coincide, and the test t_hi > t_lo further down then drops
            // the second contact.
            const F32x4 lo = clamp(blend * t_mid + (splat(1.0f) - blend) * (t_close - h), splat(0.0f), splat(1.0f));
            const F32x4 hi = clamp(blend * t_mid + (splat(1.0f) - blend) * (t_close + h), splat(0.0f), splat(1.0f));
            t_lo = select(edge_contact, lo, t_lo);
            t_hi = select(edge_contact, hi, t_hi);
            slot0 = korvane_math::select(edge_contact, start + lo * e, slot0);
            slot1 = korvane_math::select(edge_contact, start + hi * e, slot1);
        }
        const Mask4 lying = side & ~edge_contact;
        Mask4 missed = korvane_math::mask_splat(false);
        if (korvane_math::any(lying)) {
            auto onto_plane = [&](const Vec3x4& end) { return end + (dot(n_face, centroid - end) / n_dot_face) * n; };
            // The side line through w, moved along n onto the triangle's plane, becomes lower_end
            // + t·d with t from 0 to 1. The loop below clips that range against the edges.
            const Vec3x4 lower_end = onto_plane(Vec3x4{w.x, -hl, w.z});
            const Vec3x4 d = onto_plane(Vec3x4{w.x, hl, w.z}) - lower_end;
            F32x4 lower = splat(-kLargest), upper = splat(kLargest);
            U32x4 lower_edge{3, 3, 3, 3}, upper_edge{3, 3, 3, 3};
            for (uint32_t k = 0; k < 3; ++k) {
                F32x4 den = dot(side_normal[k], d);
                const Mask4 gives_lower = den > 0.0f;
                // The sign is read into gives_lower before this replacement. A line parallel to an
                // edge then gets a huge sigma, which leaves the range alone if the line is inside
                // that edge and empties it if outside.
                den = select(korvane_math::abs(den) < kTinyDenominator,
                             select(den <= 0.0f, splat(-kTinyDenominator), splat(kTinyDenominator)), den);
                const F32x4 sigma = dot(side_normal[k], v[k] - lower_end) / den;
                const Mask4 is_chosen = reinterpret_cast<Mask4>(chosen == k);
                // For the chosen edge the bound fades with the blend to 0, or to 1 for the upper
                // one, so an edge almost parallel to the line does not clip it erratically.
                const F32x4 low = select(gives_lower, select(is_chosen, blend * sigma, sigma), splat(-kLargest));
                const F32x4 high = select(gives_lower, splat(kLargest),
                                          select(is_chosen, blend * sigma + (splat(1.0f) - blend), sigma));
                const Mask4 raise = low > lower;
                lower = select(raise, low, lower);
                lower_edge = select(raise, all_lanes(k), lower_edge);
                const Mask4 cut = high < upper;
                upper = select(cut, high, upper);
                upper_edge = select(cut, all_lanes(k), upper_edge);
            }
            const F32x4 lo = clamp(lower, splat(0.0f), splat(1.0f));
            const F32x4 hi = clamp(upper, splat(0.0f), splat(1.0f));
            Vec3x4 first = lower_end + lo * d;
            // An empty interval: the triangle vertex between the two bounding edges.
            const U32x4 pair = lower_edge + upper_edge * 4u;
            // The edge numbers 0, 1, 2 pack into one value: lower edge 0 with upper edge 1 gives
            // 4, the edges that meet at v[1]; 0 with 2 gives 8, which is v[0]. Other pairs take
            // v[2].
            const Mask4 ab_bc = reinterpret_cast<Mask4>((pair == 0u + 4u) | (pair == 1u + 0u));
            const Mask4 ab_ca = reinterpret_cast<Mask4>((pair == 0u + 8u) | (pair == 2u + 0u));
            const Vec3x4 corner = korvane_math::select(ab_bc, v[1], korvane_math::select(ab_ca, v[0], v[2]));
            // Beyond a smooth edge the side line may miss this triangle
            // altogether: the flat ground across that edge holds it, and the
            // corner stands for no contact at all.
            missed = lying & (lower > upper) & ~over_itself;
            first = korvane_math::select(lower > upper, corner, first);
            t_lo = select(lying, lo, t_lo);
            t_hi = select(lying, hi, t_hi);
            slot0 = korvane_math::select(lying, first, slot0);
            slot1 = korvane_math::select(lying, lower_end + hi * d, slot1);
        }
        // The distance along n from x to the cylinder's tangent plane at w. With n = (0.8, −0.6,
        // 0), g6 is 0.64, and a horizontal gap of 0.08 in x gives 0.064 / 0.64 = 0.1.
        auto side_depth = [&](const Vec3x4& x) { return (n.x * (w.x - x.x) + n.z * (w.z - x.z)) / g6; };
        const F32x4 depth0 = side_depth(slot0), depth1 = side_depth(slot1);
        points[0] = korvane_math::select(side, slot0, points[0]);
        points[1] = korvane_math::select(side, slot1, points[1]);
        manifold.depth[0] = select(side, depth0, manifold.depth[0]);
        manifold.depth[1] = select(side, depth1, manifold.depth[1]);
        manifold.feature_id[0] = select(side, all_lanes(0), manifold.feature_id[0]);
        manifold.feature_id[1] = select(side, all_lanes(1), manifold.feature_id[1]);
        manifold.contact_exists[0] = select(side, ~missed & (depth0 > -context.margin), manifold.contact_exists[0]);
        // With an empty range the clamped ends are equal or reversed, so the corner remains as the
        // sole contact.
        manifold.contact_exists[1] =
            select(side, ~missed & (depth1 > -context.margin) & (t_hi > t_lo), manifold.contact_exists[1]);
        // The side yields at most two contacts; the mask leaves the cap lanes' third and fourth
        // slots as they are.
        manifold.contact_exists[2] &= ~side;
        manifold.contact_exists[3] &= ~side;
    }

    if constexpr (kind == TriangleSurface::HeightField) {
        // A buried cylinder whose cap or side clips to nothing here still gets
        // out: one point below its centre, on its surface, as deep as its
        // deepest point.
        Mask4 none = buried;
        for (int slot = 0; slot < 4; ++slot) none &= ~manifold.contact_exists[slot];
        if (korvane_math::any(none)) {
            const F32x4 cos_theta = korvane_math::abs(n_face.y);
            const F32x4 sin_theta = korvane_math::sqrt(maximum(splat(1.0f) - n_face.y * n_face.y, splat(0.0f)));
            // The distance from the centre to the surface along −n_face: the side if that is met
            // first, otherwise a cap. An upright face normal has sine 0 and cosine 1, giving the
            // half height.
            const F32x4 e = select(hl * sin_theta >= r * cos_theta, r / maximum(sin_theta, splat(1e-6f)),
                                   hl / maximum(cos_theta, splat(1e-6f)));
            points[0] = korvane_math::select(none, -(e * n_face), points[0]);
            // The face depth is used here because n in a buried lane is the reversed face normal.
            manifold.depth[0] = select(none, face_depth, manifold.depth[0]);
            manifold.feature_id[0] = select(none, all_lanes(kBuriedFeature), manifold.feature_id[0]);
            manifold.contact_exists[0] |= none;
        }
    }
    manifold.normal = rotation_b * n;
    for (int slot = 0; slot < 4; ++slot) manifold.offset_a[slot] = rotation_b * points[slot] + *context.offset_b;
}

// The template's body is in this source file, so the kinds of triangle that other code uses must
// be instantiated here.
template struct PairWideTest<TriangleWide, CylinderWide>;
template struct PairWideTest<HFieldTriangleWide, CylinderWide>;

}  // namespace phys_collision
