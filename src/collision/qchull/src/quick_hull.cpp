/*
 * Builds a convex hull by growing a starting tetrahedron one outside point at a time, then
 * flattens the mesh into vertex and index arrays. build_convex_face picks the tetrahedron, deals
 * the points beyond its faces out to them and calls add_one_point until no face has points left,
 * the face limit is reached or the construction fails. The half-edge mesh is the state shared
 * between steps, and PendingFaces says which face to expand next. Input that is too small or flat
 * ends with a state instead of a mesh; build_convex_hull then hulls a thickened bounding box and
 * reports that state.
 */
#include "qchull/quick_hull.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "velor_utils/fatal.hpp"

namespace qchull {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
// Compared with the length of a cross product, which is twice a triangle's area and not a
// distance. With a and b 1 apart, a third point 1e-9 off their line gives 1e-9 and is refused.
constexpr double kSimplexNormalEpsilon = 1e-8;

double squared_distance(const Vec3d& a, const Vec3d& b) { return dot(a - b, a - b); }

// Index of the new face with the smallest plane distance above the outside
// tolerance (the first such face on ties), if any.
template <class Faces>
std::optional<FaceKey> claiming_face(ConvexFinalFaces& mesh, const Faces& candidates, const Vec3d& p,
                                     double outside_tolerance) {
    // A point gets one owner at most. Distances of 0.3 and 0.1 above two faces give it to the
    // second; a point above none of them gets no owner and takes no further part.
    std::optional<FaceKey> best;
    double best_distance = 0.0;
    for (FaceKey key : candidates) {
        const Face& f = mesh.face(key);
        // A face can be merged away while the list of new faces still names it, so the mark has to
        // be checked before its plane is used.
        if (f.mark == FaceMark::Deleted) continue;
        const double distance = f.distance(p);
        if (distance > outside_tolerance && (!best || distance < best_distance)) {
            best = key;
            best_distance = distance;
        }
    }
    return best;
}

void link_twins(ConvexFinalFaces& mesh, HalfEdgeKey a, HalfEdgeKey b) {
    mesh.edge(a).twin = b;
    mesh.edge(b).twin = a;
}

// Splits a horizon that is not one closed loop into chains and keeps one;
// the faces beyond the other chains join the visible region.
void repair_horizon(ConvexFinalFaces& mesh, uint64_t eye, std::vector<HalfEdgeKey>& horizon) {
    const size_t n = horizon.size();
    if (n < 4) return;
    bool broken = false;
    for (size_t i = 0; i < n; ++i) {
        // Each edge must start where the one before it ended, and the modulo makes the last edge
        // close onto the first.
        if (mesh.edge(horizon[i]).head != mesh.edge(horizon[(i + 1) % n]).tail) broken = true;
    }
    if (!broken) return;
    std::vector<std::vector<HalfEdgeKey>> chains;
    std::vector<bool> labelled(n, false);
    for (size_t first = 0; first < n; ++first) {
        if (labelled[first]) continue;
        labelled[first] = true;
        std::vector<HalfEdgeKey> chain{horizon[first]};
        // Grows the chain from its last head until no unlabelled edge starts there. A closed loop
        // stops the same way, because its first edge is already labelled: A-B, B-C, C-A, D-E, E-F,
        // F-D give two chains of three.
        for (;;) {
            const uint64_t head = mesh.edge(chain.back()).head;
            size_t found = n;
            for (size_t j = 0; j < n; ++j) {
                if (!labelled[j] && mesh.edge(horizon[j]).tail == head) {
                    found = j;
                    break;
                }
            }
            if (found == n) break;
            labelled[found] = true;
            chain.push_back(horizon[found]);
        }
        chains.push_back(std::move(chain));
    }
    const Vec3d& e = mesh.point(eye);
    size_t chosen = chains.size();
    for (size_t c = 0; c < chains.size() && chosen == chains.size(); ++c) {
        const HalfEdge& first = mesh.edge(chains[c].front());
        const Vec3d t = mesh.point(first.tail) - e;
        const Vec3d h = mesh.point(first.head) - e;
        // Takes the first chain whose triangle from the eye over its first edge faces the same way
        // as the visible face owning that edge. The order head then tail matches the clockwise
        // rings of the mesh.
        if (dot(mesh.face(mesh.owner(chains[c].front())).normal, cross(h, t)) > 0.0) chosen = c;
    }
    if (chosen == chains.size()) {
        chosen = 0;
        for (size_t c = 0; c < chains.size(); ++c) {
            // With >= the later of two equally long chains wins: lengths 3, 5, 5 keep the third.
            if (chains[c].size() >= chains[chosen].size()) chosen = c;
        }
    }
    for (size_t c = 0; c < chains.size(); ++c) {
        if (c == chosen) continue;
        for (HalfEdgeKey key : chains[c]) {
            const FaceKey beyond = mesh.owner(mesh.twin(key));
            // Several edges of a chain can border the same face, and listing it again would delete
            // its edges a second time.
            if (std::find(mesh.visible_faces.begin(), mesh.visible_faces.end(), beyond) != mesh.visible_faces.end()) {
                continue;
            }
            mesh.visible_faces.push_back(beyond);
            const HalfEdgeKey start = mesh.face(beyond).he0;
            HalfEdgeKey edge = start;
            size_t guard = 0;
            // The next link is read after delete_edge, so that call has to leave the links of the
            // edge readable. The guard ends the walk if the ring never comes back to its start.
            do {
                mesh.delete_edge(edge);
                edge = mesh.next(edge);
            } while (edge != start && ++guard <= mesh.edges.len());
        }
    }
    horizon = chains[chosen];
}

// Faces that were given outside points, ordered by slot index: the top that
// is still live with a non-empty set is the first such face in slab order,
// found without scanning every slot.
class PendingFaces {
public:
    void push(FaceKey key) { heap_.push(key); }
    std::optional<FaceKey> first(ConvexFinalFaces& mesh) {
        // Entries are not taken out when a face dies or loses its points, so stale ones are
        // dropped here as they reach the top. The face returned stays queued.
        while (!heap_.empty()) {
            const Face* f = mesh.faces.get(heap_.top());
            if (f != nullptr && !f->outside.empty()) return heap_.top();
            heap_.pop();
        }
        return std::nullopt;
    }

private:
    struct LaterSlot {
        // std::priority_queue keeps the greatest element on top, so the comparison is reversed to
        // bring up the lowest slot index.
        bool operator()(FaceKey a, FaceKey b) const { return vslab::key_index(a) > vslab::key_index(b); }
    };
    std::priority_queue<FaceKey, std::vector<FaceKey>, LaterSlot> heap_;
};

void claim(ConvexFinalFaces& mesh, PendingFaces& pending, FaceKey key, uint32_t point) {
    Face& f = mesh.face(key);
    // A face is queued only when its set goes from empty to non-empty. Points have to be added
    // through this function: a face filled directly would not be seen by PendingFaces::first.
    if (f.outside.empty()) pending.push(key);
    f.outside.push_back(point);
}

// One addition of an eye point. False when the construction broke.
enum class Step { Continue, Finished, FaceLimit, Failed };

// Replaces the faces visible from one eye point by a fan of triangles to that point, merges faces
// where needed and deals the freed points out again. The three vectors are scratch storage kept
// between calls and cleared here before use.
Step add_one_point(ConvexFinalFaces& mesh, PendingFaces& pending, const Tolerances& tolerances, uint32_t max_faces,
                   std::vector<HalfEdgeKey>& horizon, std::vector<FaceKey>& new_faces,
                   std::vector<uint32_t>& unclaimed) {
    const std::optional<FaceKey> chosen = pending.first(mesh);
    if (!chosen) return Step::Finished;

    Face& face = mesh.face(*chosen);
    // Starting from the front keeps the eye a valid member of the set even if no comparison below
    // succeeds, as with NaN distances.
    uint32_t eye = face.outside.front();
    double eye_distance = -std::numeric_limits<double>::infinity();
    for (uint32_t candidate : face.outside) {
        const double distance = face.distance(mesh.point(candidate));
        // The farthest point wins, and the last one on ties: 0.2, 0.5, 0.5 choose the third.
        if (distance >= eye_distance) {
            eye = candidate;
            eye_distance = distance;
        }
    }
    // The eye becomes a vertex of the new triangles and must not be dealt out again. Losing one
    // outside point per step is also what makes the loop in build_convex_face end.
    std::erase(face.outside, eye);
    ++mesh.processed_eye_points;

    horizon.clear();
    mesh.visible_faces.clear();
    mesh.deleted_edges.clear();
    if (!mesh.get_horizon_edges(*chosen, eye, mesh.face(*chosen).he0, horizon, tolerances.distance)) {
        return Step::Failed;
    }
    // The visible faces still count, as they are removed only at the end of the step. With a limit
    // of 40, 36 faces and a horizon of 5 edges give 41 and stop. No triangle has been created yet,
    // so the mesh remains usable, without this eye.
    if (mesh.faces.len() + horizon.size() > max_faces) return Step::FaceLimit;
    repair_horizon(mesh, eye, horizon);
    if (horizon.empty()) velor_utils::fatal(kHorizonMustHaveEdge);
    if (horizon.size() < 2) velor_utils::fatal(kHorizonMustHaveEdge);

    new_faces.clear();
    std::optional<NewTriangle> first;
    std::optional<NewTriangle> previous;
    // Neighbouring triangles share the edge between the eye and a horizon vertex. For A-B then
    // B-C, the first triangle's B-to-eye edge is the twin of the second one's eye-to-B edge, which
    // is why the horizon must be in ring order.
    for (HalfEdgeKey h : horizon) {
        mesh.edge(h).in_visible_region = false;
        mesh.edge(mesh.twin(h)).in_visible_region = false;
        const NewTriangle created = mesh.create_triangle_face(eye, h);
        if (previous) link_twins(mesh, created.eye_to_tail, previous->head_to_eye);
        if (!first) first = created;
        previous = created;
        new_faces.push_back(created.face);
    }
    // Closes the fan by joining the last triangle to the first.
    link_twins(mesh, first->eye_to_tail, previous->head_to_eye);

    const struct {
        FaceMark mark;
        MergeType type;
    } passes[2] = {{FaceMark::Visible, MergeType::Convexity}, {FaceMark::NonConvex, MergeType::NonConvex}};
    for (const auto& pass : passes) {
        for (FaceKey key : new_faces) {
            // The mark is read when the face's turn comes, so a face marked NonConvex during the
            // first pass is picked up by the second, and one deleted by an earlier merge is passed
            // over.
            if (mesh.face(key).mark != pass.mark) continue;
            // A merge gives the face new neighbours, so it is tried again until nothing more
            // merges.
            for (;;) {
                MergeResult merged = MergeResult::BrokenTopology;
                // Round-off on near-coincident points can leave the merge an
                // edge it already removed: the construction fails (callers
                // fall back to the points' bounds) rather than the process.
                try {
                    merged = mesh.do_adjacent_merge(key, pass.type, tolerances.distance);
                } catch (const velor_utils::FatalError&) {
                    return Step::Failed;
                }
                if (merged == MergeResult::BrokenTopology) return Step::Failed;
                if (merged == MergeResult::None) break;
            }
        }
    }

    unclaimed.clear();
    for (FaceKey key : mesh.visible_faces) {
        Face* f = mesh.faces.get_mut(key);
        if (f == nullptr) continue;
        unclaimed.insert(unclaimed.end(), f->outside.begin(), f->outside.end());
        // Emptying the set keeps a face that is listed twice from handing over its points twice.
        f->outside.clear();
    }
    // Points are dealt out after the merges, because merging can change or delete the faces whose
    // planes are measured here.
    for (uint32_t p : unclaimed) {
        if (auto key = claiming_face(mesh, new_faces, mesh.point(p), tolerances.outside)) {
            claim(mesh, pending, *key, p);
        }
    }
    // Removal waits until here, since the lookups above still use these keys.
    for (FaceKey key : mesh.visible_faces) mesh.faces.remove(key);
    for (HalfEdgeKey key : mesh.deleted_edges) mesh.edges.remove(key);
    mesh.visible_faces.clear();
    mesh.deleted_edges.clear();
    // A closed solid with flat faces has at least four of them.
    if (mesh.faces.len() < 4) return Step::Failed;
    return Step::Continue;
}

ConvexHull extract(ConvexFinalFaces& mesh, std::span<const Vec3d> points, ConvexHullConstructState state) {
    ConvexHull hull;
    hull.state = state;
    // Points that no remaining face touches, such as earlier eyes buried by later steps, are left
    // out of the hull.
    std::vector<bool> used(points.size(), false);
    mesh.faces.for_each([&](FaceKey, const Face& f) {
        HalfEdgeKey e = f.he0;
        size_t guard = 0;
        do {
            const HalfEdge& edge = mesh.edge(e);
            used[edge.tail] = true;
            used[edge.head] = true;
            e = mesh.next(e);
        } while (e != f.he0 && ++guard <= mesh.edges.len());
    });
    std::vector<uint32_t> new_index(points.size(), 0);
    for (size_t i = 0; i < points.size(); ++i) {
        if (!used[i]) continue;
        // Kept vertices stay in input order: if points 0 and 2 of three are used, they become 0
        // and 1.
        new_index[i] = static_cast<uint32_t>(hull.vertices.size());
        hull.vertices.push_back(points[i]);
    }
    Vec3d moment;
    mesh.faces.for_each([&](FaceKey, const Face& f) {
        // Written as a negation so that a NaN area is skipped too. Returning before the first push
        // keeps the per-face arrays the same length.
        if (!(f.area > 0.0)) return;
        hull.face_offsets.push_back(static_cast<uint32_t>(hull.face_indices.size()));
        const Vec3d q = points[mesh.edge(f.he0).head];
        HalfEdgeKey e = f.he0;
        bool first = true;
        size_t guard = 0;
        // The mesh rings run clockwise seen from outside, so walking them through prev writes the
        // indices counter-clockwise. The first edge only supplies q, the apex of the triangle fan.
        do {
            const HalfEdge& edge = mesh.edge(e);
            hull.face_indices.push_back(new_index[edge.head]);
            if (!first) {
                const Vec3d& p = points[edge.tail];
                const Vec3d& r = points[edge.head];
                // Signed volume of the tetrahedron from the origin to triangle q, p, r; the minus
                // sign offsets the clockwise order. Faces turned towards the origin count
                // negative, so the sum holds wherever the hull lies.
                const double volume = -dot(cross(q, p), r) / 6.0;
                hull.volume += volume;
                moment += volume * (q + p + r);
            }
            first = false;
            e = mesh.prev(e);
        } while (e != f.he0 && ++guard <= mesh.edges.len());
        hull.face_normals.push_back(f.normal);
        hull.face_plane_constants.push_back(dot(f.normal, q));
        // The area field holds twice the face's area: a cube of side 2 has a surface of 24 and
        // sums to 48.
        hull.face_area_sum += f.area;
    });
    // A tetrahedron's centroid is a quarter of its corner sum, and the origin adds nothing to that
    // sum. For corners (0,0,0), (1,0,0), (0,2,0), (0,0,3) only the slanted face counts: volume 1,
    // moment (1,2,3), centroid (0.25,0.5,0.75).
    hull.centroid = (1.0 / (4.0 * hull.volume)) * moment;
    return hull;
}

}  // namespace

ExtremePoints extreme_points(std::span<const Vec3d> points) {
    ExtremePoints extremes;
    // Point 0 is the starting extreme on each axis, and strict comparisons keep the smallest index
    // on ties. For an empty span the returned indices refer to no point.
    for (size_t i = 1; i < points.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            if (points[i][axis] < points[extremes.min[axis]][axis]) extremes.min[axis] = i;
            if (points[i][axis] > points[extremes.max[axis]][axis]) extremes.max[axis] = i;
        }
    }
    return extremes;
}

std::string_view name(ConvexHullConstructState state) {
    // Indexed by the enum's value, so the order here has to follow the enum and a new state needs
    // its name added.
    constexpr std::string_view kNames[] = {"Success",           "PointCountLessThanFour", "VolumeTooSmall",
                                           "FaceCountLimitHit", "InvalidResolution",      "InvalidHeightsLength",
                                           "InvalidCellSize"};
    return kNames[static_cast<size_t>(state)];
}

double auto_tolerance(const Vec3d& m) {
    const double largest = std::max({m.x, m.y, m.z});
    const double sum = m.x + m.y + m.z;
    // Magnitudes (1,1,1) give (1 + 1.732 * 3.03) * kEpsilon, about 1.39e-15. The floor of kEpsilon
    // keeps the result above zero for points at the origin.
    return std::max((largest + std::min(largest * 1.7320508075688772, sum) * 3.0 * 1.01) * kEpsilon, kEpsilon);
}

Tolerances tolerances_for(std::span<const Vec3d> points, const QuickHullConfig& options) {
    if (!options.auto_tolerance) {
        return Tolerances{options.distance_tolerance, options.coplanar_tolerance, options.outside_tolerance};
    }
    Vec3d magnitudes;
    if (!points.empty()) {
        const ExtremePoints extremes = extreme_points(points);
        for (int axis = 0; axis < 3; ++axis) {
            // The largest absolute coordinate on an axis is found at its minimum or its maximum,
            // so these two points suffice.
            magnitudes[axis] =
                std::max(std::fabs(points[extremes.max[axis]][axis]), std::fabs(points[extremes.min[axis]][axis]));
        }
    }
    const double tolerance = auto_tolerance(magnitudes);
    return Tolerances{tolerance, 100.0 * tolerance, 2.0 * tolerance};
}

HullResult<FaceBuild> build_convex_face(std::span<const Vec3d> points, const QuickHullConfig& options) {
    if (points.size() < 4) return FaceBuild(ConvexHullConstructState::PointCountLessThanFour);
    const Tolerances tolerances = tolerances_for(points, options);
    const ExtremePoints x = extreme_points(points);
    const size_t pairs[15][2] = {
        {x.max[0], x.min[0]}, {x.min[1], x.min[0]}, {x.min[1], x.max[0]}, {x.max[1], x.min[0]}, {x.max[1], x.max[0]},
        {x.max[1], x.min[1]}, {x.min[2], x.min[0]}, {x.min[2], x.max[0]}, {x.min[2], x.min[1]}, {x.min[2], x.max[1]},
        {x.max[2], x.min[0]}, {x.max[2], x.max[0]}, {x.max[2], x.min[1]}, {x.max[2], x.max[1]}, {x.max[2], x.min[2]},
    };
    size_t a = pairs[0][0];
    size_t b = pairs[0][1];
    double farthest = 0.0;
    for (const auto& pair : pairs) {
        const double distance = squared_distance(points[pair[0]], points[pair[1]]);
        // Ties keep the earlier pair, so the order of the table affects which tetrahedron is
        // built. If the points all coincide, farthest stays 0 and the build stops below.
        if (distance > farthest) {
            farthest = distance;
            a = pair[0];
            b = pair[1];
        }
    }
    if (a == b || farthest == 0.0) return FaceBuild(ConvexHullConstructState::VolumeTooSmall);

    const Vec3d& pa = points[a];
    const Vec3d direction = (1.0 / norm(points[b] - pa)) * (points[b] - pa);
    size_t c = 0;
    double c_distance = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec3d offset = points[i] - pa;
        const double along = dot(offset, direction);
        // Squared distance from the line a-b by Pythagoras: offset (3,4,0) along the x axis gives
        // 25 - 9 = 16. If no point is off the line, c stays 0 and the cross product below comes
        // out too short.
        const double distance = dot(offset, offset) - along * along;
        if (distance > c_distance) {
            c_distance = distance;
            c = i;
        }
    }
    const Vec3d unnormalised = cross(points[c] - pa, points[b] - pa);
    const double length = norm(unnormalised);
    if (length < kSimplexNormalEpsilon) return FaceBuild(ConvexHullConstructState::VolumeTooSmall);
    const Vec3d n = (1.0 / length) * unnormalised;

    const double plane = dot(n, pa);
    std::optional<size_t> d;
    double d_distance = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == a || i == b || i == c) continue;
        const double distance = std::fabs(dot(n, points[i]) - plane);
        // Measured on both sides of the plane. The first candidate is taken even at distance 0, so
        // a flat set reaches the coplanar test with d set.
        if (!d || distance > d_distance) {
            d = i;
            d_distance = distance;
        }
    }
    if (!d || d_distance < tolerances.coplanar) return FaceBuild(ConvexHullConstructState::VolumeTooSmall);

    BuiltFaces built{ConvexFinalFaces(points), ConvexHullConstructState::Success};
    ConvexFinalFaces& mesh = built.mesh;
    const double side = dot(n, points[*d]) - plane;
    // The sign of side picks the table that makes the four rings clockwise seen from outside. With
    // d on the side n points to, a, c, b turns counter-clockwise about n, and the outside of that
    // face is the opposite side.
    const size_t corners[4][3] = {{a, c, b}, {a, *d, c}, {a, b, *d}, {b, c, *d}};
    const size_t flipped[4][3] = {{a, b, c}, {a, *d, b}, {a, c, *d}, {c, b, *d}};
    std::vector<FaceKey> simplex;
    for (const auto& corner : side > 0.0 ? corners : flipped) {
        simplex.push_back(mesh.init_triangle_face(corner[0], corner[1], corner[2]));
    }
    // Twins: every edge of one face meets the reversed edge of another.
    std::vector<HalfEdgeKey> simplex_edges;
    for (FaceKey key : simplex) {
        HalfEdgeKey e = mesh.face(key).he0;
        for (int k = 0; k < 3; ++k, e = mesh.next(e)) simplex_edges.push_back(e);
    }
    for (HalfEdgeKey e : simplex_edges) {
        for (HalfEdgeKey other : simplex_edges) {
            if (mesh.edge(e).tail == mesh.edge(other).head && mesh.edge(e).head == mesh.edge(other).tail) {
                mesh.edge(e).twin = other;
            }
        }
    }
    // The planes must be ready before claiming_face measures distances to them.
    for (FaceKey key : simplex) mesh.update_normal_and_center(key);

    PendingFaces pending;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == a || i == b || i == c || i == *d) continue;
        if (auto key = claiming_face(mesh, simplex, points[i], tolerances.outside)) {
            claim(mesh, pending, *key, static_cast<uint32_t>(i));
        }
    }

    std::vector<HalfEdgeKey> horizon;
    std::vector<FaceKey> new_faces;
    std::vector<uint32_t> unclaimed;
    for (;;) {
        const Step step = add_one_point(mesh, pending, tolerances, options.max_faces, horizon, new_faces, unclaimed);
        if (step == Step::Continue) continue;
        // A broken construction is an error, while degenerate input is returned above as a state,
        // which lets build_convex_hull tell the two apart.
        if (step == Step::Failed) return velor_utils::error(QuickHullFailure{});
        built.state =
            step == Step::FaceLimit ? ConvexHullConstructState::FaceCountLimitHit : ConvexHullConstructState::Success;
        return FaceBuild(std::move(built));
    }
}

std::vector<Vec3d> fallback_box_corners(std::span<const Vec3d> points, const QuickHullConfig& options) {
    Vec3d lo;
    Vec3d hi;
    bool any = false;
    for (const Vec3d& p : points) {
        for (int axis = 0; axis < 3; ++axis) {
            if (std::isnan(p[axis])) continue;
            if (!any || p[axis] < lo[axis]) lo[axis] = p[axis];
            if (!any || p[axis] > hi[axis]) hi[axis] = p[axis];
        }
        any = true;
    }
    // Tolerance of the box's own corner coordinates.
    Vec3d magnitudes;
    for (int axis = 0; axis < 3; ++axis) magnitudes[axis] = std::max(std::fabs(lo[axis]), std::fabs(hi[axis]));
    const double tolerance = options.auto_tolerance ? auto_tolerance(magnitudes) : options.distance_tolerance;

    std::optional<double> smallest;
    for (int axis = 0; axis < 3; ++axis) {
        const double extent = hi[axis] - lo[axis];
        // Looks for the smallest extent that is not flat; a flat or infinite axis must not set the
        // thickness.
        if (std::isfinite(extent) && extent > 1e-6 && (!smallest || extent < *smallest)) smallest = extent;
    }
    if (smallest) {
        // For extents 1, 0.2 and 0 the width is 0.02; for 0.05, 0.05 and 0 the floor gives 0.01.
        // With automatic tolerances, 200 times the tolerance is twice the coplanar limit, so the
        // box is not refused as flat in its turn.
        const double width = std::max(std::max(0.1 * *smallest, 0.01), 200.0 * tolerance);
        for (int axis = 0; axis < 3; ++axis) {
            if (hi[axis] - lo[axis] < width) {
                const double centre = 0.5 * (lo[axis] + hi[axis]);
                lo[axis] = centre - 0.5 * width;
                hi[axis] = centre + 0.5 * width;
            }
        }
    } else {
        // No axis has a usable extent, so a cube is put around the centre: a single point gives
        // sides of 0.02.
        const double half = std::isfinite(100.0 * tolerance) ? std::max(100.0 * tolerance, 0.01) : 0.01;
        for (int axis = 0; axis < 3; ++axis) {
            const double centre = 0.5 * (lo[axis] + hi[axis]);
            lo[axis] = centre - half;
            hi[axis] = centre + half;
        }
    }
    std::vector<Vec3d> corners;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i select the high x, y and z: i = 5 is high x, low y, high z.
        corners.push_back(Vec3d{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    }
    return corners;
}

HullResult<ConvexHull> build_convex_hull(std::span<const Vec3d> points, const QuickHullConfig& options) {
    HullResult<FaceBuild> built = build_convex_face(points, options);
    if (!built) return velor_utils::error(built.error());
    if (auto* faces = std::get_if<BuiltFaces>(&*built)) return extract(faces->mesh, points, faces->state);

    // The state of the first attempt is kept, so a caller gets a box and still learns that the
    // input was, say, VolumeTooSmall.
    const ConvexHullConstructState early = std::get<ConvexHullConstructState>(*built);
    const std::vector<Vec3d> corners = fallback_box_corners(points, options);
    HullResult<FaceBuild> rebuilt = build_convex_face(corners, options);
    if (!rebuilt) return velor_utils::error(rebuilt.error());
    auto* faces = std::get_if<BuiltFaces>(&*rebuilt);
    if (faces == nullptr) return velor_utils::error(QuickHullFailure{});
    // The mesh indexes into corners here, so extract has to be given those and not the caller's
    // points.
    return extract(faces->mesh, corners, early);
}

}  // namespace qchull
