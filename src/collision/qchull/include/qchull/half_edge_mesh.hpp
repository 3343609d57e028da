#pragma once
// The half-edge mesh of a hull under construction.
//
// Faces and half-edges live in two generational slabs addressed by keys. A
// loop a → b → c (following next) has the outward normal (c − a) × (b − a),
// so loops run clockwise seen from outside. Deletions are deferred to the end
// of each step (edges waiting for deletion carry the in-visible-region flag)
// so that keys held by the horizon and merge code stay valid meanwhile.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qchull/vec3d.hpp"
#include "vslab/slab.hpp"

namespace qchull {

inline constexpr std::string_view kIndexNotFound = "index not found";
inline constexpr std::string_view kEdgeMustExist = "edge must exist";
inline constexpr std::string_view kOwnerFaceMustBeSet = "owner_face must be set";
inline constexpr std::string_view kTwinMustBeSet = "twin must be set";
inline constexpr std::string_view kNextMustBeSet = "next must be set";
inline constexpr std::string_view kPrevMustBeSet = "prev must be set";
inline constexpr std::string_view kIndexMustExist = "index must exist";
inline constexpr std::string_view kHorizonMustHaveEdge = "horizon_edges must have edge";

using FaceKey = uint64_t;
using HalfEdgeKey = uint64_t;

struct HalfEdge {
    std::optional<HalfEdgeKey> twin;
    std::optional<FaceKey> owner;
    std::optional<HalfEdgeKey> prev;
    std::optional<HalfEdgeKey> next;
    uint64_t tail = 0;
    uint64_t head = 0;
    bool in_visible_region = false;
};

enum class FaceMark : uint8_t { Visible = 0, NonConvex = 1, Deleted = 2 };

struct Face {
    HalfEdgeKey he0 = 0;
    Vec3d normal;
    Vec3d centre;
    double area = 0.0;  // twice the geometric area; 0 when at most 1e-8
    std::vector<uint32_t> outside;
    double max_outside_distance = 0.0;
    uint32_t vertex_count = 0;
    FaceMark mark = FaceMark::Visible;
    bool visited = false;

    double distance(const Vec3d& p) const { return dot(normal, p - centre); }
};

enum class MergeResult : int { None = 0, Merged = 1, BrokenTopology = 2 };
enum class MergeType : int { Convexity = 0, NonConvex = 1 };

struct NewTriangle {
    FaceKey face;
    HalfEdgeKey eye_to_tail;
    HalfEdgeKey head_to_eye;
};

class ConvexFinalFaces {
public:
    explicit ConvexFinalFaces(std::span<const Vec3d> points) : points_(points) {}

    vslab::Slab<FaceKey, Face> faces;
    vslab::Slab<HalfEdgeKey, HalfEdge> edges;
    std::vector<HalfEdgeKey> deleted_edges;
    std::vector<FaceKey> visible_faces;
    uint64_t processed_eye_points = 0;

    Face& face(FaceKey key);
    HalfEdge& edge(HalfEdgeKey key);
    HalfEdgeKey twin(HalfEdgeKey key);
    HalfEdgeKey next(HalfEdgeKey key);
    HalfEdgeKey prev(HalfEdgeKey key);
    FaceKey owner(HalfEdgeKey key);
    const Vec3d& point(uint64_t index) const { return points_[index]; }

    FaceKey init_triangle_face(uint64_t a, uint64_t b, uint64_t c);
    NewTriangle create_triangle_face(uint64_t eye, HalfEdgeKey horizon_edge);
    bool get_horizon_edges(FaceKey face, uint64_t eye, HalfEdgeKey start, std::vector<HalfEdgeKey>& horizon,
                           double tolerance);
    MergeResult do_adjacent_merge(FaceKey face, MergeType type, double tolerance);
    double opp_face_distance(HalfEdgeKey edge);
    void update_normal_and_center(FaceKey face);
    // Flags the edge for removal at the end of the step.
    void delete_edge(HalfEdgeKey edge);

private:
    struct Connected {
        std::optional<FaceKey> discarded;
        bool edges_moved = false;
    };
    // Closes three edges into the loop of a triangle face.
    void link_loop(FaceKey face, const std::array<HalfEdgeKey, 3>& loop);
    void merge_across(FaceKey face, HalfEdgeKey shared);
    Connected connect_half_edges(FaceKey merged, HalfEdgeKey& prev, HalfEdgeKey& edge);
    bool try_horizon(FaceKey face, uint64_t eye, HalfEdgeKey start, std::vector<HalfEdgeKey>& horizon,
                     double tolerance);

    std::span<const Vec3d> points_;
};

}  // namespace qchull
