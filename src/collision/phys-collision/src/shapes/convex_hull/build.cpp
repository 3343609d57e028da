/*
 * Turns a triangle mesh into a convex hull with its mass properties and the packed tables that
 * queries read. Each usable triangle is turned to face away from the mean of the points, and its
 * area, volume and moment are summed. Points, planes and triangle edges are then packed four to a
 * bundle, while points and face normals are also sorted into groups with bounding ranges. The
 * order of filling matters: the edge and face group steps read faces, planes and points back from
 * the hull, so those must already be in place.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "face_patches.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"

namespace phys_collision {
namespace {

// Serves as an absolute limit both for twice a triangle's area and for the hull's volume; it does
// not scale with the mesh. A right triangle with legs of 0.0003 has a cross product of length
// 0.00000009 and is dropped.
constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23

// The normal has unit length and offset is its dot product with the centroid, so a point x is on
// the plane when dot(normal, x) equals offset. The indices run counterclockwise seen from the side
// the normal points to.
struct BuiltFace {
    Vec3 centroid;
    Vec3 normal;
    float offset;
    uint32_t indices[3];
};

void append_bundled_points(std::vector<PointBundle>& out, std::span<const Vec3> points) {
    const size_t last = points.size() - 1;
    for (size_t first = 0; first < points.size(); first += 4) {
        PointBundle bundle{};
        for (size_t lane = 0; lane < 4; ++lane) {
            // A short last bundle repeats the last point: six points give lanes 0 1 2 3 and 4 5 5
            // 5. The copies add no new position, and point i stays at bundle i / 4, lane i % 4.
            const Vec3& p = points[std::min(first + lane, last)];
            bundle.x[lane] = p[0];
            bundle.y[lane] = p[1];
            bundle.z[lane] = p[2];
        }
        out.push_back(bundle);
    }
}

// Points of a group are kept together by halving the set along its longest side until a part
// holds one group; every part but the last is a whole number of groups, so that the groups of
// the final order are those parts.
void order_by_halving(std::span<const Vec3> points, std::span<uint32_t> order, size_t group_points) {
    if (order.size() <= group_points) return;
    Vec3 low = points[order[0]], high = low;
    for (const uint32_t i : order) {
        for (size_t k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], points[i][k]);
            high[k] = std::max(high[k], points[i][k]);
        }
    }
    size_t axis = 0;
    for (size_t k = 1; k < 3; ++k)
        if (high[k] - low[k] > high[axis] - low[axis]) axis = k;
    // The left part takes half the groups, rounded up. With groups of 8 and 20 points there are 3
    // groups, so 16 points go left and 4 right. Since more than one group is present here, both
    // parts are non-empty and the recursion ends.
    const size_t groups = (order.size() + group_points - 1) / group_points;
    const size_t left = group_points * ((groups + 1) / 2);
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(left), order.end(),
                     [&](uint32_t a, uint32_t b) {
                         // Ties go to the lower index, so which points land in each part is fully
                         // determined even when coordinates are equal; the order inside a part is
                         // left to nth_element. A NaN would break this ordering, which is why both
                         // callers turn away non-finite input first.
                         return points[a][axis] < points[b][axis] || (points[a][axis] == points[b][axis] && a < b);
                     });
    order_by_halving(points, order.first(left), group_points);
    order_by_halving(points, order.subspan(left), group_points);
}

SupportGroups support_groups_of(std::span<const Vec3> points) {
    SupportGroups groups;
    if (points.empty()) return groups;
    for (const Vec3& p : points) {
        for (size_t k = 0; k < 3; ++k) {
            // One non-finite coordinate gives up on grouping altogether: a fresh empty result is
            // returned, without the largest_coordinate gathered so far.
            if (!std::isfinite(p[k])) return {};
            groups.largest_coordinate = std::max(groups.largest_coordinate, std::fabs(p[k]));
        }
    }
    std::vector<uint32_t> order(points.size());
    for (uint32_t i = 0; i < points.size(); ++i) order[i] = i;
    order_by_halving(points, order, kSupportGroupPoints);
    // Point j of the order is group j / kSupportGroupPoints's point j mod kSupportGroupPoints; the
    // last group's run is filled up with its last bundle (the last point where that bundle is
    // short of four).
    const size_t bundles = (order.size() + 3) / 4;
    const size_t group_count = (bundles + kSupportGroupBundles - 1) / kSupportGroupBundles;
    groups.points.resize(group_count);
    // Maps a slot to an original point index, also for slots past the end. With six points there
    // are two bundles: slots 6 and 7 give entry 5 of the order, slot 8 wraps to entry 4 and slot 9
    // to entry 5 again. Filler is thus always a copy of a real point and cannot widen the group's
    // box.
    auto point_of = [&](size_t j) {
        const size_t bundle = std::min(j / 4, bundles - 1);
        return order[std::min(4 * bundle + j % 4, order.size() - 1)];
    };
    for (size_t g = 0; g < group_count; ++g) {
        SupportGroupPoints& run = groups.points[g];
        for (size_t j = 0; j < kSupportGroupPoints; ++j) {
            const uint32_t i = point_of(g * kSupportGroupPoints + j);
            run.x[j] = points[i][0], run.y[j] = points[i][1], run.z[j] = points[i][2];
            // The key is made from the point's original index, because its place in the run
            // reflects only the halving order.
            run.key[j] = support_tie_key(i);
        }
        Vec3 box_low{{run.x[0], run.y[0], run.z[0]}}, box_high = box_low;
        for (size_t j = 0; j < kSupportGroupPoints; ++j) {
            const Vec3 point{{run.x[j], run.y[j], run.z[j]}};
            for (size_t k = 0; k < 3; ++k) {
                box_low[k] = std::min(box_low[k], point[k]);
                box_high[k] = std::max(box_high[k], point[k]);
            }
        }
        const size_t lane = g % kSupportBoxLanes;
        // Lanes no group fills stay zero: queries stop at the group count.
        if (lane == 0) groups.boxes.push_back(SupportBoxBundle{});
        SupportBoxBundle& box = groups.boxes.back();
        box.min_x[lane] = box_low[0], box.min_y[lane] = box_low[1], box.min_z[lane] = box_low[2];
        box.max_x[lane] = box_high[0], box.max_y[lane] = box_high[1], box.max_z[lane] = box_high[2];
    }
    groups.group_count = group_count;
    // The number of groups in the last box bundle, from 1 up to kSupportBoxLanes. With 8 lanes and
    // 11 groups there are two bundles and 11 - 8 = 3 lanes in use.
    const auto last_lanes = static_cast<uint32_t>(group_count - kSupportBoxLanes * (groups.boxes.size() - 1));
#if defined(__AVX512F__) && defined(__AVX512VL__)
    // One bit per used lane: 3 lanes give binary 111.
    groups.last_box_lanes = (1u << last_lanes) - 1u;
#else
    groups.last_box_lanes = korvane_math::lanes_below(last_lanes);
#endif
    return groups;
}

void append_bundled_planes(std::vector<PlaneBundle>& out, std::span<const BuiltFace> faces) {
    for (size_t first = 0; first < faces.size(); first += 4) {
        PlaneBundle bundle{};
        // Unlike points, planes are not repeated to fill a bundle. An unused lane keeps a zero
        // normal, so dot(normal, p) - offset is the same number there for every p.
        bundle.offset = korvane_math::splat(kFillerPlaneOffset);
        for (size_t lane = 0; lane < 4 && first + lane < faces.size(); ++lane) {
            const BuiltFace& f = faces[first + lane];
            bundle.normal_x[lane] = f.normal[0];
            bundle.normal_y[lane] = f.normal[1];
            bundle.normal_z[lane] = f.normal[2];
            bundle.offset[lane] = f.offset;
        }
        out.push_back(bundle);
    }
}

// Every face is a triangle here; a bundle's lanes past the face count repeat the last face.
void append_triangle_edges(ConvexHull& hull) {
    hull.triangle_edges.resize(hull.bounding_planes.size());
    for (size_t slot = 0; slot < 4 * hull.triangle_edges.size(); ++slot) {
        // Needs at least one face, as face_count() - 1 would wrap at zero; the builder returns
        // early when no triangle survives.
        const size_t f = std::min(slot, hull.face_count() - 1);
        const std::span<const VertexRef> refs = hull.face(f);
        const Vec3 n = hull.plane(f).normal;
        TriangleEdgeBundle& bundle = hull.triangle_edges[slot / 4];
        const size_t lane = slot % 4;
        auto put = [lane](PointBundle& into, const Vec3& v) {
            into.x[lane] = v[0];
            into.y[lane] = v[1];
            into.z[lane] = v[2];
        };
        // Starting from the last vertex makes the edges run 2 to 0, 0 to 1 and 1 to 2, closing the
        // triangle without an index wrap.
        Vec3 a = hull.point(refs.back().index());
        for (size_t k = 0; k < 3; ++k) {
            const Vec3 b = hull.point(refs[k].index());
            put(bundle.start[k], a);
            // Lies in the face's plane and points away from the triangle, given the
            // counterclockwise winding. For an edge from (0, 0, 0) to (1, 0, 0) and normal (0, 0,
            // 1) it is (0, -1, 0). It is not normalized: its length is that of the edge.
            put(bundle.outward[k], korvane_math::cross(b - a, n));
            a = b;
        }
    }
}

// Faces grouped by halving the set of their normals; the ranges are taken in double (the
// query's margin covers what they round by).
FaceGroups face_groups_of(const ConvexHull& hull, std::span<const BuiltFace> built) {
    constexpr size_t kGroupFaces = kFaceGroupFaces;
    const size_t faces = hull.face_count();
    std::vector<Vec3> normals(faces);
    std::vector<Vec3> centroids(faces);
    FaceGroups groups;
    for (size_t f = 0; f < faces; ++f) {
        const FacePlane plane = hull.plane(f);
        normals[f] = plane.normal;
        // Requires built to be in the same order as the hull's faces, since plane f and centroid f
        // are combined below.
        centroids[f] = built[f].centroid;
        for (size_t k = 0; k < 3; ++k)
            if (!std::isfinite(plane.normal[k]) || !std::isfinite(centroids[f][k])) return {};
        if (!std::isfinite(plane.offset)) return {};
        groups.largest_magnitude = std::max(groups.largest_magnitude, std::fabs(plane.offset));
    }
    std::vector<uint32_t> order(faces);
    for (uint32_t f = 0; f < faces; ++f) order[f] = f;
    order_by_halving(normals, order, kGroupFaces);
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (size_t first = 0; first < faces; first += kGroupFaces) {
        const size_t end = std::min(first + kGroupFaces, faces);
        Vec3 low = normals[order[first]], high = low;
        Vec3 centre_low = centroids[order[first]], centre_high = centre_low;
        for (size_t i = first; i < end; ++i) {
            const uint32_t f = order[i];
            const Vec3& on_plane = centroids[f];
            for (size_t k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], normals[f][k]);
                high[k] = std::max(high[k], normals[f][k]);
                centre_low[k] = std::min(centre_low[k], on_plane[k]);
                centre_high[k] = std::max(centre_high[k], on_plane[k]);
            }
        }
        const Vec3 centre = 0.5f * (centre_low + centre_high);
        // The second initializer already sees the first, so reach_high starts at the lowest double
        // and the first face sets both ends.
        double reach_low = std::numeric_limits<double>::max(), reach_high = -reach_low;
        for (size_t i = first; i < first + kGroupFaces; ++i) {
            // A short last group repeats its last face to fill the run, which leaves the reach
            // range unchanged.
            const uint32_t f = order[std::min(i, end - 1)];
            const FacePlane plane = hull.plane(f);
            // Reach is the signed distance of the group's centre from the face's plane. For a
            // point p, the distance to that plane is dot(normal, p - centre) + reach, so the
            // ranges of normals and reaches together bound the distance to every face in the
            // group.
            const double reach = double{plane.normal[0]} * centre[0] + double{plane.normal[1]} * centre[1] +
                                 double{plane.normal[2]} * centre[2] - plane.offset;
            reach_low = std::min(reach_low, reach);
            reach_high = std::max(reach_high, reach);
            if (i == first) groups.planes.push_back(FaceGroupPlanes{});
            FaceGroupPlanes& run = groups.planes.back();
            const size_t at = i - first;
            run.normal_x[at] = plane.normal[0];
            run.normal_y[at] = plane.normal[1];
            run.normal_z[at] = plane.normal[2];
            run.offset[at] = plane.offset;
            // Keeps the hull's own face number, as the halving has reordered the faces.
            run.face[at] = f;
        }
        const size_t lane = groups.group_count % kFaceBoxLanes;
        if (lane == 0) {
            // Lanes no group fills bound nothing: (0, 0, 0) normals and +infinity below.
            FaceGroupBoxBundle empty{};
            for (size_t l = 0; l < kFaceBoxLanes; ++l) empty.reach_low[l] = kInfinity, empty.reach_high[l] = -kInfinity;
            groups.boxes.push_back(empty);
        }
        FaceGroupBoxBundle& box = groups.boxes.back();
        box.low_x[lane] = low[0], box.low_y[lane] = low[1], box.low_z[lane] = low[2];
        box.high_x[lane] = high[0], box.high_y[lane] = high[1], box.high_z[lane] = high[2];
        box.centre_x[lane] = centre[0], box.centre_y[lane] = centre[1], box.centre_z[lane] = centre[2];
        box.reach_low[lane] = static_cast<float>(reach_low);
        box.reach_high[lane] = static_cast<float>(reach_high);
        for (size_t k = 0; k < 3; ++k)
            groups.largest_magnitude = std::max(groups.largest_magnitude, std::fabs(centre[k]));
        ++groups.group_count;
    }
    return groups;
}

}  // namespace

std::optional<std::pair<ConvexHull, ConvexHullConstructState>> build_hull_from_convex_mesh(const ConvexMesh& mesh) {
    const std::vector<Vec3>& points = mesh.points;
    // Four points and four triangles, or 12 indices, make a tetrahedron, the smallest closed
    // solid.
    if (points.size() < 4 || mesh.indices.size() < 12 || mesh.indices.size() % 3 != 0) return std::nullopt;
    Vec3 mean = Vec3::zero();
    for (const Vec3& p : points) mean += p;
    mean = (1.0f / static_cast<float>(points.size())) * mean;

    std::vector<BuiltFace> faces;
    float surface_area = 0.0f;
    float signed_volume = 0.0f;
    Vec3 moment = Vec3::zero();
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        uint32_t i0 = mesh.indices[t];
        uint32_t i1 = mesh.indices[t + 1];
        uint32_t i2 = mesh.indices[t + 2];
        // A single index out of range rejects the whole mesh, and does so before any point is read
        // through it.
        if (i0 >= points.size() || i1 >= points.size() || i2 >= points.size()) return std::nullopt;
        const Vec3 c = korvane_math::cross(points[i1] - points[i0], points[i2] - points[i0]);
        const float length = korvane_math::norm(c);
        // Skips degenerate triangles, and also those whose length is NaN, instead of failing the
        // build.
        if (!(length > kEpsilon)) continue;
        Vec3 n = (1.0f / length) * c;
        const Vec3 sum = points[i0] + points[i1] + points[i2];
        const Vec3 g = (1.0f / 3.0f) * sum;
        // The mean serves as an inside point to tell outward from inward, so the input winding
        // does not matter. Flipping the normal must go with swapping two indices, because the
        // volume below and the edge vectors later depend on the winding.
        if (korvane_math::dot(n, g - mean) < 0.0f) {
            n = -n;
            std::swap(i1, i2);
        }
        // Signed volume of the tetrahedron between the origin and this face. Over a closed surface
        // the parts outside the solid cancel, so the origin need not lie within it.
        const float volume = korvane_math::dot(points[i0], korvane_math::cross(points[i1], points[i2])) / 6.0f;
        faces.push_back(BuiltFace{g, n, korvane_math::dot(n, g), {i0, i1, i2}});
        surface_area += 0.5f * length;
        signed_volume += volume;
        moment += volume * sum;
    }
    if (faces.empty()) return std::nullopt;

    ConvexHull hull;
    append_bundled_points(hull.points, points);
    hull.support_groups = support_groups_of(points);
    append_bundled_planes(hull.bounding_planes, faces);
    hull.face_vertex_indices.reserve(3 * faces.size());
    hull.face_indices_start.reserve(faces.size());
    for (const BuiltFace& f : faces) {
        hull.face_indices_start.push_back(static_cast<uint32_t>(hull.face_vertex_indices.size()));
        for (uint32_t index : f.indices) {
            hull.face_vertex_indices.push_back(VertexRef::of(index));
        }
    }
    append_triangle_edges(hull);
    hull.face_groups = face_groups_of(hull, faces);
    hull.surface_area = surface_area;
    hull.volume = std::fabs(signed_volume);
    ConvexHullConstructState state = ConvexHullConstructState::Success;
    if (std::fabs(signed_volume) > kEpsilon) {
        // Each tetrahedron's centroid is sum / 4, as its fourth corner is the origin. With corners
        // at the origin and the three unit axis points, only the slanted face counts: volume 1/6
        // and moment 1/6 per axis give 1.5 * 1/6 = 0.25.
        hull.center = (1.0f / (4.0f * signed_volume)) * moment;
    } else {
        // A flat hull is still returned; the mean replaces a division by a volume near zero, and
        // the state tells the caller.
        hull.center = mean;
        state = ConvexHullConstructState::VolumeTooSmall;
    }
    append_face_patches(hull);
    return std::make_pair(std::move(hull), state);
}

float hull_scale(const ConvexHull& hull) {
    // Averages the per-axis distances from the centre to the first point alone, so the result
    // depends on point order. For a cube of side 1 any corner gives 0.5.
    const Vec3 p0 = hull.point(0);
    const Vec3& m = hull.center;
    return (std::fabs(p0[0] - m[0]) + std::fabs(p0[1] - m[1]) + std::fabs(p0[2] - m[2])) * 0.33333334f;
}

}  // namespace phys_collision
