#pragma once
// The runtime convex hull: points and face planes stored four at a time so
// that support searches, plane tests and ray casts handle four per step.
//
// Point i lives in bundle i / 4, lane i mod 4; the last bundle repeats the
// last point. Face f's plane lives in bundle f / 4, lane f mod 4; the last
// bundle's missing lanes are filler planes (zero vectors, offset −FLT_MAX) that
// lose every distance and support test.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane_math/wide.hpp"
#include "phys_collision/shapes/container/shape_set.hpp"
#include "qchull/config.hpp"

namespace phys_collision {

using korvane_math::F32x4;
using qchull::ConvexHullConstructState;

inline constexpr float kFillerPlaneOffset = -std::numeric_limits<float>::max();
inline constexpr std::string_view kPlanesMustExist = "assertion failed: !self.bounding_planes.is_empty()";
inline constexpr std::string_view kFaceNeedsThreeRefs = "assertion failed: face_vertex_indices.len() >= 3";
inline constexpr std::string_view kRaycastNormalMissing = "error occurs in convex hull raycast.";

struct PointBundle {
    F32x4 x, y, z;
};

// Four faces' planes: what the face pick streams through for every face, so nothing else (64 bytes).
struct PlaneBundle {
    F32x4 normal_x, normal_y, normal_z;
    F32x4 offset;
};

// A point by bundle and lane (point index = bundle·4 + lane).
struct VertexRef {
    uint16_t bundle;
    uint16_t lane;
    uint32_t index() const { return uint32_t{bundle} * 4 + lane; }
    static VertexRef of(uint32_t index) {
        return VertexRef{static_cast<uint16_t>(index / 4), static_cast<uint16_t>(index % 4)};
    }
};

// The edges of the four triangle faces of a plane bundle, as the containment test reads them:
// lane j holds face 4·bundle + j (the last face again past the face count); edge k runs from the
// face's vertex k − 1 (the last vertex for k = 0) to vertex k, and `outward` is that edge crossed
// with the face's normal (pointing out of the face).
struct TriangleEdgeBundle {
    std::array<PointBundle, 3> start;
    std::array<PointBundle, 3> outward;
};

// The cooked form a hull is built from: points and triangles.
struct ConvexMesh {
    std::vector<Vec3> points;
    std::vector<uint32_t> indices;  // three per triangle
};

struct SupportPoint {
    uint64_t index;
    Vec3 point;
};

struct RepresentativeFace {
    uint64_t face;
    Vec3 normal;
};

struct FacePlane {
    Vec3 normal;
    float offset;
};

// The hull's points again, in an order that keeps near points together, a group of
// kSupportGroupBundles bundles (4 · kSupportGroupBundles points, each coordinate contiguous) with
// its box: a support query passes over every group whose box cannot hold the largest product.
// Each point carries its tie key (its lane in the stored order, then its bundle, which names the
// point: support_tie_key), kept beside the coordinates.
// The last group is filled up with copies of its last bundle (the same points and keys, so the
// same answers), so that every group is read in one fixed run. The boxes are stored
// kSupportBoxLanes groups to a bundle (group g in bundle g / kSupportBoxLanes, lane g mod
// kSupportBoxLanes), so that a query bounds that many groups at once: four with four-lane
// vectors, sixteen with AVX-512; the last bundle's missing lanes are empty boxes that no query
// reaches.
inline constexpr size_t kSupportGroupBundles = 6;
inline constexpr size_t kSupportGroupPoints = 4 * kSupportGroupBundles;
struct alignas(64) SupportGroupPoints {
    float x[kSupportGroupPoints], y[kSupportGroupPoints], z[kSupportGroupPoints];
    uint32_t key[kSupportGroupPoints];
};
#if defined(__AVX512F__) && defined(__AVX512VL__)
using SupportBoxLanes = float __attribute__((vector_size(64)));
inline constexpr size_t kSupportBoxLanes = 16;
using SupportBoxMask = uint32_t;  // lane bits
#else
using SupportBoxLanes = F32x4;
inline constexpr size_t kSupportBoxLanes = 4;
using SupportBoxMask = korvane_math::Mask4;
#endif
struct SupportBoxBundle {
    SupportBoxLanes min_x, min_y, min_z;
    SupportBoxLanes max_x, max_y, max_z;
};
// A point's tie key (the lowest wins a tie) and the point index it names back.
inline uint32_t support_tie_key(uint32_t index) { return (index % 4) << 24 | (index / 4); }
inline uint32_t support_key_index(uint32_t key) { return (key & 0xffffffu) * 4 + (key >> 24); }
struct SupportGroups {
    std::vector<SupportGroupPoints> points;  // one a group
    std::vector<SupportBoxBundle> boxes;
    size_t group_count = 0;
    SupportBoxMask last_box_lanes{};  // the lanes of the last box bundle that hold a group
    float largest_coordinate = 0.0f;  // of all points, in magnitude
};

// The face planes again, in groups of faces with near normals (kFaceGroupFaces faces a group,
// each coordinate contiguous, each with its face index; the last group filled up with copies of
// its last face), and per group a box of its normals and the range of n · c − offset over its
// faces, c the group's centre: for a point p, n · p − offset = n · (p − c) + (n · c − offset), so
// the box bounds every face's distance from below. The face pick measures only the groups that
// may hold a face near the point. The boxes are stored kFaceBoxLanes groups to a bundle (four
// with four-lane vectors, sixteen with AVX-512); the last bundle's missing lanes bound nothing
// below +infinity.
inline constexpr size_t kFaceGroupFaces = 16;
struct alignas(64) FaceGroupPlanes {
    float normal_x[kFaceGroupFaces], normal_y[kFaceGroupFaces], normal_z[kFaceGroupFaces], offset[kFaceGroupFaces];
    uint32_t face[kFaceGroupFaces];
};
using FaceBoxLanes = SupportBoxLanes;
inline constexpr size_t kFaceBoxLanes = kSupportBoxLanes;
struct FaceGroupBoxBundle {
    FaceBoxLanes low_x, low_y, low_z;
    FaceBoxLanes high_x, high_y, high_z;
    FaceBoxLanes centre_x, centre_y, centre_z;
    FaceBoxLanes reach_low, reach_high;  // the range of n · c − offset
};
struct FaceGroups {
    std::vector<FaceGroupPlanes> planes;  // one a group
    std::vector<FaceGroupBoxBundle> boxes;
    size_t group_count = 0;
    float largest_magnitude = 0.0f;  // of the offsets and centre coordinates
};

class ConvexHull {
public:
    std::vector<PointBundle> points;
    SupportGroups support_groups;  // empty where a point is not finite
    std::vector<PlaneBundle> bounding_planes;
    std::vector<VertexRef> face_vertex_indices;
    std::vector<uint32_t> face_indices_start;
    // The containment test's edges of triangle faces, one bundle a plane bundle (empty for a hull
    // not built from a mesh, which computes them on the way).
    std::vector<TriangleEdgeBundle> triangle_edges;
    FaceGroups face_groups;     // empty for a hull not built from a mesh or with a plane not finite
    // Per face, the flat face of the solid it lies in: the coplanar triangles of one polygon of
    // the cooked hull joined again, their outline counter-clockwise seen from outside. The face
    // testers clip that whole polygon (a cube's square, not half of it). Empty for a hull not
    // built from a mesh, whose faces are their own.
    std::vector<uint32_t> face_patch_of;
    std::vector<VertexRef> patch_vertex_indices;
    std::vector<uint32_t> patch_indices_start;
    std::optional<Vec3> shift;  // stored point s stands for s + shift
    Vec3 center = Vec3::zero();
    float volume = 0.0f;
    float surface_area = 0.0f;

    size_t face_count() const { return face_indices_start.size(); }
    Vec3 point(size_t i) const;
    FacePlane plane(size_t f) const;
    std::span<const VertexRef> face(size_t f) const;
    // The outline of the flat face that face f belongs to (face f itself without patches).
    std::span<const VertexRef> face_patch(size_t f) const;
    // One past the highest point index any face refers to.
    size_t referenced_point_count() const;

    // Queries in the stored frame (without shift).
    SupportPoint support_point_local_narrow(const Vec3& direction) const;
    // The index alone, the direction's x, y and z each in every lane (the depth search asks for
    // it at every iteration, from lanes of its own).
    uint64_t support_index_local(F32x4 dx, F32x4 dy, F32x4 dz) const;
    bool is_in_face_scalar(const Vec3& point, uint32_t face) const;
    // `is_in_face_scalar` for the four faces of plane bundle `bundle` at once (the last face again
    // past the face count), the point's x, y and z each in every lane; only where
    // `triangle_edges` is kept.
    korvane_math::Mask4 in_triangle_faces(size_t bundle, F32x4 px, F32x4 py, F32x4 pz) const;
    RepresentativeFace pick_representative_face(const Vec3& direction, const Vec3& point, float tolerance) const;

    // Shape-set queries.
    Aabb3 compute_aabb() const;
    RadiusAndExpansion max_radius_and_max_angular_expansion() const { return {0.0f, 0.0f}; }
    phys_raycast::RayResult raycast(const phys_raycast::Ray& ray, bool skip_inside, float max_distance) const;
    std::optional<PointContainment> contains_point_with_threshold(const Vec3& point, float threshold) const;
    // The normal of the face whose plane the point lies farthest in front of (for a point
    // inside, the nearest face); (0, 1, 0) for a hull without faces or a point not finite.
    Vec3 outermost_face_normal(const Vec3& point) const;
    // Not answered for hulls.
    std::optional<float> signed_distance_to_point(const Vec3&) const { return std::nullopt; }
    float compute_volume() const { return volume; }

    // Fan triangles of every face: (v0, vk, vk−1), so a triangle face
    // (a, b, c) comes out as (a, c, b).
    template <class Visit>
    void for_each_triangle(Visit&& visit) const {
        for (size_t f = 0; f < face_count(); ++f) {
            const std::span<const VertexRef> refs = face(f);
            for (size_t k = 2; k < refs.size(); ++k) {
                visit(std::array<Vec3, 3>{point(refs[0].index()), point(refs[k].index()), point(refs[k - 1].index())});
            }
        }
    }
};

// Several support queries at once: query i asks hulls[i] for its index along (x[i], y[i], z[i]).
inline constexpr size_t kSupportBatchLimit = 8;
struct SupportBatch {
    const ConvexHull* hulls[kSupportBatchLimit];
    float x[kSupportBatchLimit], y[kSupportBatchLimit], z[kSupportBatchLimit];
    size_t count = 0;
};
// Each query's index, the one support_index_local answers. With AVX-512 the grouped queries
// take each step side by side and measure their groups without a branch on the products, so
// that the queries' chains overlap; other builds ask them one after another.
void support_indices_local(const SupportBatch& batch, uint64_t (&indices)[kSupportBatchLimit]);
// Whether a batch of two queries of such a hull beats asking them one after the other: only
// where the batch takes its steps side by side, for hulls whose query bounds its groups.
inline bool pays_in_pair_batch(const ConvexHull& hull) {
#if defined(__AVX512F__) && defined(__AVX512VL__)
    constexpr size_t kBoundedGroupsLeast = 12;  // fewer: the query alone measures every group
    return hull.support_groups.group_count >= kBoundedGroupsLeast;
#else
    (void)hull;
    return false;
#endif
}

// Inline: the support query and the face clipping read a point at every step.
inline Vec3 ConvexHull::point(size_t i) const {
    const PointBundle& b = points[i / 4];
    const size_t lane = i % 4;
    return Vec3{{b.x[lane], b.y[lane], b.z[lane]}};
}

inline SupportPoint ConvexHull::support_point_local_narrow(const Vec3& direction) const {
    using korvane_math::splat;
    const uint64_t index = support_index_local(splat(direction[0]), splat(direction[1]), splat(direction[2]));
    return SupportPoint{index, point(index)};
}

inline FacePlane ConvexHull::plane(size_t f) const {
    const PlaneBundle& b = bounding_planes[f / 4];
    const size_t lane = f % 4;
    return FacePlane{Vec3{{b.normal_x[lane], b.normal_y[lane], b.normal_z[lane]}}, b.offset[lane]};
}

// Inline: the face pick's containment tests and the clipping read a face's references each time.
inline std::span<const VertexRef> ConvexHull::face(size_t f) const {
    const size_t begin = face_indices_start[f];
    const size_t end = f + 1 < face_indices_start.size() ? face_indices_start[f + 1] : face_vertex_indices.size();
    return std::span<const VertexRef>(face_vertex_indices).subspan(begin, end - begin);
}

inline std::span<const VertexRef> ConvexHull::face_patch(size_t f) const {
    if (f >= face_patch_of.size()) return face(f);
    const size_t patch = face_patch_of[f];
    const size_t begin = patch_indices_start[patch];
    const size_t end =
        patch + 1 < patch_indices_start.size() ? patch_indices_start[patch + 1] : patch_vertex_indices.size();
    return std::span<const VertexRef>(patch_vertex_indices).subspan(begin, end - begin);
}

inline korvane_math::Mask4 ConvexHull::in_triangle_faces(size_t bundle, F32x4 px, F32x4 py, F32x4 pz) const {
    const TriangleEdgeBundle& edges = triangle_edges[bundle];
    korvane_math::Mask4 outside{};
    for (size_t k = 0; k < 3; ++k) {
        const PointBundle& a = edges.start[k];
        const PointBundle& e = edges.outward[k];
        outside |= (px - a.x) * e.x + (py - a.y) * e.y + (pz - a.z) * e.z > 0.0f;
    }
    return ~outside;
}

// The size measure the hull testers scale their tolerances by.
float hull_scale(const ConvexHull& hull);

// None for meshes with fewer than 4 points or 12 indices, an index count not
// divisible by 3, an index out of range or only degenerate triangles.
std::optional<std::pair<ConvexHull, ConvexHullConstructState>> build_hull_from_convex_mesh(const ConvexMesh& mesh);

}  // namespace phys_collision
