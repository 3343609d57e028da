/*
 * Builds and edits the half-edge mesh while points are added to a hull. For a new eye point,
 * get_horizon_edges collects the visible faces and their border, create_triangle_face puts a
 * triangle on each border edge, and do_adjacent_merge later joins faces that are not clearly
 * convex. Twins of new edges are left to the caller and must be set before merging, since the
 * merge code reads them through accessors that end in a fatal error when a link is absent. Nothing
 * here erases from the slabs: removed edges are flagged and queued in deleted_edges, and visited
 * or absorbed faces are listed in visible_faces.
 */
#include "qchull/half_edge_mesh.hpp"

#include <algorithm>

#include "velor_utils/fatal.hpp"

namespace qchull {
namespace {

// Compared with the length of a cross product, which is twice a triangle's area. It is an absolute
// limit and does not scale with the size of the hull.
constexpr double kAreaEpsilon = 1e-8;

// Unwraps a link that has to exist at this stage; an empty one means a broken mesh and is fatal.
template <class T>
T must(const std::optional<T>& value, std::string_view message) {
    if (!value) velor_utils::fatal(message);
    return *value;
}

}  // namespace

Face& ConvexFinalFaces::face(FaceKey key) {
    Face* found = faces.get_mut(key);
    if (found == nullptr) velor_utils::fatal(kIndexNotFound);
    return *found;
}
HalfEdge& ConvexFinalFaces::edge(HalfEdgeKey key) {
    HalfEdge* found = edges.get_mut(key);
    if (found == nullptr) velor_utils::fatal(kEdgeMustExist);
    return *found;
}
HalfEdgeKey ConvexFinalFaces::twin(HalfEdgeKey key) { return must(edge(key).twin, kTwinMustBeSet); }
HalfEdgeKey ConvexFinalFaces::next(HalfEdgeKey key) { return must(edge(key).next, kNextMustBeSet); }
HalfEdgeKey ConvexFinalFaces::prev(HalfEdgeKey key) { return must(edge(key).prev, kPrevMustBeSet); }
FaceKey ConvexFinalFaces::owner(HalfEdgeKey key) { return must(edge(key).owner, kOwnerFaceMustBeSet); }

void ConvexFinalFaces::delete_edge(HalfEdgeKey key) {
    // Only the flag and the queue change. The edge keeps its links, and the merge code relies on
    // that when it steps on from an edge it has just deleted.
    edge(key).in_visible_region = true;
    deleted_edges.push_back(key);
}

void ConvexFinalFaces::link_loop(FaceKey face_key, const std::array<HalfEdgeKey, 3>& loop) {
    for (size_t i = 0; i < 3; ++i) {
        HalfEdge& e = edge(loop[i]);
        // Entry i + 2 modulo 3 is the predecessor. Twins are not touched, so a horizon edge keeps
        // its link to the face beyond it.
        e.next = loop[(i + 1) % 3];
        e.prev = loop[(i + 2) % 3];
        e.owner = face_key;
    }
}

FaceKey ConvexFinalFaces::init_triangle_face(uint64_t a, uint64_t b, uint64_t c) {
    const HalfEdgeKey ab = edges.insert(HalfEdge{std::nullopt, std::nullopt, std::nullopt, std::nullopt, a, b, false});
    const HalfEdgeKey bc = edges.insert(HalfEdge{std::nullopt, std::nullopt, std::nullopt, std::nullopt, b, c, false});
    const HalfEdgeKey ca = edges.insert(HalfEdge{std::nullopt, std::nullopt, std::nullopt, std::nullopt, c, a, false});
    const Vec3d& pa = point(a);
    const Vec3d& pb = point(b);
    const Vec3d& pc = point(c);
    // For a = (0,0,0), b = (1,0,0), c = (0,1,0) this is (0,0,-1): the normal points to the side
    // from which a, b, c run clockwise. Its length 1 is twice the area.
    const Vec3d n = cross(pc - pa, pb - pa);
    const double length = norm(n);
    Face f;
    f.he0 = ab;
    f.normal = length > 0.0 ? (1.0 / length) * n : n;
    f.centre = (1.0 / 3.0) * (pa + pb + pc);
    f.area = length;
    f.vertex_count = 3;
    const FaceKey key = faces.insert(std::move(f));
    // The loop can be closed only now, because the edges need the key of the inserted face. Their
    // twins are still empty.
    link_loop(key, {ab, bc, ca});
    return key;
}

NewTriangle ConvexFinalFaces::create_triangle_face(uint64_t eye, HalfEdgeKey horizon_edge) {
    const uint64_t tail = edge(horizon_edge).tail;
    const uint64_t head = edge(horizon_edge).head;
    // Must be read before link_loop hands the horizon edge over to the new face.
    const FaceKey previous_owner = owner(horizon_edge);
    const HalfEdgeKey eye_to_tail =
        edges.insert(HalfEdge{std::nullopt, std::nullopt, std::nullopt, std::nullopt, eye, tail, false});
    const HalfEdgeKey head_to_eye =
        edges.insert(HalfEdge{std::nullopt, std::nullopt, std::nullopt, std::nullopt, head, eye, false});
    const Vec3d& pe = point(eye);
    const Vec3d n = cross(point(head) - pe, point(tail) - pe);
    const double length = norm(n);
    Face f;
    f.he0 = eye_to_tail;
    if (length > kAreaEpsilon) {
        f.normal = (1.0 / length) * n;
        f.area = length;
    } else {
        // A sliver has no reliable normal of its own, so it borrows that of the visible face it
        // replaces. update_normal_and_center below keeps this normal, as it overwrites only above
        // the same limit.
        f.normal = face(previous_owner).normal;
        f.area = 0.0;
    }
    f.centre = (1.0 / 3.0) * (pe + point(tail) + point(head));
    f.vertex_count = 3;
    const FaceKey key = faces.insert(std::move(f));
    // The horizon edge itself is reused as the middle side, which rewrites its next and prev. The
    // old face can no longer be walked afterwards, so the whole horizon must be collected before
    // the first triangle is made.
    link_loop(key, {eye_to_tail, horizon_edge, head_to_eye});
    update_normal_and_center(key);
    return NewTriangle{key, eye_to_tail, head_to_eye};
}

void ConvexFinalFaces::update_normal_and_center(FaceKey key) {
    Face& f = face(key);
    if (f.mark == FaceMark::Deleted) return;
    const Vec3d a = point(edge(f.he0).tail);
    Vec3d sum;
    Vec3d centre;
    uint32_t count = 0;
    HalfEdgeKey e = f.he0;
    std::optional<Vec3d> previous_head;
    do {
        const HalfEdge& current = edge(e);
        const Vec3d h = point(current.head);
        // Sums the fan of triangles around a. For the square (0,0), (1,0), (1,1), (0,1) in the z =
        // 0 plane the two real triangles give z = -1 each, so the normal is (0,0,-1) and the area
        // 2. The closing edge ends at a and adds nothing.
        if (previous_head) sum += cross(h - a, *previous_head - a);
        previous_head = h;
        centre += point(current.tail);
        ++count;
        e = must(current.next, kNextMustBeSet);
    } while (e != f.he0 && count <= edges.len());
    const double length = norm(sum);
    if (length > kAreaEpsilon) {
        f.normal = (1.0 / length) * sum;
        f.area = length;
    } else {
        // The normal is kept as it was, so a collapsed face still has a usable plane direction.
        f.area = 0.0;
    }
    // The mean of the loop's vertices, not the centroid of its area; Face::distance measures from
    // here.
    f.centre = (1.0 / static_cast<double>(count)) * centre;
    f.vertex_count = count;
}

double ConvexFinalFaces::opp_face_distance(HalfEdgeKey key) {
    const Face& own = face(owner(key));
    const Face& neighbour = face(owner(twin(key)));
    // The signed height of the neighbour's centre over this face's plane: negative when the edge
    // is convex. The two sides of an edge can give different values, so callers ask for both the
    // edge and its twin.
    return dot(own.normal, neighbour.centre - own.centre);
}

bool ConvexFinalFaces::get_horizon_edges(FaceKey face_key, uint64_t eye, HalfEdgeKey start,
                                         std::vector<HalfEdgeKey>& horizon, double tolerance) {
    return try_horizon(face_key, eye, start, horizon, tolerance);
}

bool ConvexFinalFaces::try_horizon(FaceKey face_key, uint64_t eye, HalfEdgeKey start, std::vector<HalfEdgeKey>& horizon,
                                   double tolerance) {
    // The first face is not tested against the eye, so the caller must pass one the eye sees.
    // Broken links return false here instead of being fatal, with flags and lists left partly
    // filled.
    Face* f = faces.get_mut(face_key);
    if (f == nullptr) return false;
    if (f->visited) return true;
    visible_faces.push_back(face_key);
    // Set before the walk, so that a face reached again through another edge ends the recursion at
    // once.
    f->visited = true;
    HalfEdgeKey e = start;
    size_t steps = 0;
    do {
        HalfEdge* current = edges.get_mut(e);
        if (current == nullptr || !current->next) return false;
        const HalfEdgeKey following = *current->next;
        // Flagged edges were already crossed from one side or the other, including the twin
        // through which this face was entered.
        if (!current->in_visible_region) {
            if (!current->twin) return false;
            const HalfEdgeKey twin_key = *current->twin;
            HalfEdge* twin_edge = edges.get_mut(twin_key);
            if (twin_edge == nullptr || !twin_edge->owner) return false;
            const Face* neighbour = faces.get(*twin_edge->owner);
            if (neighbour == nullptr) return false;
            if (neighbour->distance(point(eye)) > tolerance) {
                current->in_visible_region = true;
                twin_edge->in_visible_region = true;
                deleted_edges.push_back(e);
                deleted_edges.push_back(twin_key);
                // Starting at the twin continues the border where this loop left it, so horizon
                // edges are gathered in order around the visible region.
                if (!try_horizon(*twin_edge->owner, eye, twin_key, horizon, tolerance)) return false;
            } else {
                // The stored edge belongs to the visible side; its twin lies on the face that
                // stays.
                horizon.push_back(e);
            }
        }
        e = following;
        // Stops a damaged loop that never returns to its start.
        if (++steps > edges.len()) return false;
    } while (e != start);
    return true;
}

MergeResult ConvexFinalFaces::do_adjacent_merge(FaceKey face_key, MergeType type, double tolerance) {
    const HalfEdgeKey start = face(face_key).he0;
    HalfEdgeKey e = start;
    size_t count = 0;
    bool convex = true;
    do {
        if (++count > edges.len()) return MergeResult::BrokenTopology;
        const HalfEdge& current = edge(e);
        const HalfEdgeKey following = must(current.next, kNextMustBeSet);
        if (!current.in_visible_region) {
            const HalfEdgeKey twin_key = twin(e);
            const FaceKey neighbour_key = owner(twin_key);
            const Face& own = face(face_key);
            const Face& neighbour = face(neighbour_key);
            if (neighbour_key != face_key && neighbour.mark != FaceMark::Deleted) {
                // The tolerance grows with the larger face but stays between 1 and 100 times the
                // base: a stored area of 4 gives 4 times, 0.01 gives 1 time and 10000 would give
                // 200 but is capped at 100.
                const double t = std::min(
                    tolerance * std::max(2.0 * std::sqrt(std::max(own.area, neighbour.area)), 1.0), 100.0 * tolerance);
                bool merge = false;
                if (type == MergeType::NonConvex) {
                    // Either side failing to see the other clearly below its plane is enough in
                    // this pass.
                    merge = opp_face_distance(e) > -t || opp_face_distance(twin_key) > -t;
                } else {
                    // The larger face is the more dependable reference, so its view alone decides
                    // the merge. If only the smaller one objects, the face is marked NonConvex
                    // after the walk. Equal areas take the neighbour's view first.
                    const bool own_larger = own.area > neighbour.area;
                    const HalfEdgeKey first = own_larger ? e : twin_key;
                    const HalfEdgeKey second = own_larger ? twin_key : e;
                    if (opp_face_distance(first) > -t) {
                        merge = true;
                    } else if (opp_face_distance(second) > -t) {
                        convex = false;
                    }
                }
                if (merge) {
                    merge_across(face_key, e);
                    update_normal_and_center(face_key);
                    // The loop has just been rewired, so the walk cannot go on. At most one
                    // neighbour is absorbed through this call's edge, and a caller wanting more
                    // must call again.
                    return MergeResult::Merged;
                }
            }
        }
        e = following;
    } while (e != start);
    if (type == MergeType::Convexity && !convex) face(face_key).mark = FaceMark::NonConvex;
    return MergeResult::None;
}

// Absorbs the face across `shared` (and every further edge that borders it
// consecutively) into `face_key`.
void ConvexFinalFaces::merge_across(FaceKey face_key, HalfEdgeKey shared) {
    const HalfEdgeKey opposite = twin(shared);
    const FaceKey absorbed = owner(opposite);
    face(absorbed).mark = FaceMark::Deleted;
    visible_faces.push_back(absorbed);

    HalfEdgeKey adj_prev = prev(shared);
    HalfEdgeKey adj_next = next(shared);
    HalfEdgeKey opp_prev = prev(opposite);
    HalfEdgeKey opp_next = next(opposite);
    delete_edge(shared);
    delete_edge(opposite);
    size_t guard = 0;
    // The two loops run in opposite directions along the common border, so a step back in this
    // face pairs with a step forward in the absorbed one.
    while (owner(twin(adj_prev)) == absorbed && ++guard <= edges.len()) {
        delete_edge(adj_prev);
        delete_edge(twin(adj_prev));
        adj_prev = prev(adj_prev);
        opp_next = next(opp_next);
    }
    while (owner(twin(adj_next)) == absorbed && ++guard <= edges.len()) {
        delete_edge(adj_next);
        delete_edge(twin(adj_next));
        opp_prev = prev(opp_prev);
        adj_next = next(adj_next);
    }
    // The surviving edges must change owner before connect_half_edges runs, because it compares
    // owners with the merged face.
    for (HalfEdgeKey h = opp_next;; h = next(h)) {
        edge(h).owner = face_key;
        if (h == opp_prev || ++guard > edges.len()) break;
    }

    std::vector<FaceKey> discarded;
    // The head end of the joined boundary, then the tail end.
    Connected head_end = connect_half_edges(face_key, opp_prev, adj_next);
    if (head_end.discarded) discarded.push_back(*head_end.discarded);
    // he0 may have been on the removed spur; adj_next was passed by reference and already points
    // past it.
    if (head_end.edges_moved) face(face_key).he0 = adj_next;
    Connected tail_end = connect_half_edges(face_key, adj_prev, opp_next);
    if (tail_end.discarded) discarded.push_back(*tail_end.discarded);
    if (tail_end.edges_moved) face(face_key).he0 = opp_next;

    // Repair the loop: he0 on a live edge, links around deleted edges.
    Face& merged = face(face_key);
    if (edge(merged.he0).in_visible_region) merged.he0 = adj_next;
    HalfEdgeKey e = merged.he0;
    guard = 0;
    do {
        // Passes over flagged edges: a loop A, X, Y, B with X and Y flagged is relinked as A, B in
        // both directions.
        HalfEdgeKey following = next(e);
        while (edge(following).in_visible_region && ++guard <= edges.len()) following = next(following);
        edge(e).next = following;
        edge(following).prev = e;
        e = following;
    } while (e != merged.he0 && ++guard <= edges.len());
    for (FaceKey key : discarded) {
        // connect_half_edges handles edges bordering the merged face before it discards anything,
        // so meeting that face here means the mesh is broken.
        if (key == face_key) velor_utils::fatal(kIndexMustExist);
        visible_faces.push_back(key);
    }
}

// Joins prev_edge to edge_key at one end of the merged border. Both keys are in-out and may move
// on to later edges. vertex_count of the merged face is stale until update_normal_and_center runs.
ConvexFinalFaces::Connected ConvexFinalFaces::connect_half_edges(FaceKey merged, HalfEdgeKey& prev_edge,
                                                                 HalfEdgeKey& edge_key) {
    Connected result;
    const FaceKey across_prev = owner(twin(prev_edge));
    const FaceKey across_edge = owner(twin(edge_key));
    if (across_prev == merged && across_edge == merged) {
        // Both edges border the merged face itself: drop the dangling spur.
        size_t guard = 0;
        do {
            delete_edge(prev_edge);
            delete_edge(edge_key);
            prev_edge = prev(prev_edge);
            edge_key = next(edge_key);
        } while (owner(twin(prev_edge)) == merged && owner(twin(edge_key)) == merged && ++guard <= edges.len());
        result.edges_moved = true;
        edge(prev_edge).next = edge_key;
        edge(edge_key).prev = prev_edge;
        return result;
    }
    if (across_prev == across_edge) {
        Face& neighbour = face(across_prev);
        if (neighbour.vertex_count == 3) {
            // The neighbour triangle shrinks to a sliver between the two
            // edges: discard it and let edge take over its third side.
            const HalfEdgeKey third = prev(twin(edge_key));
            const HalfEdgeKey o = twin(third);
            Face& m = face(merged);
            // prev_edge is about to be deleted and must not remain the face's entry into its loop.
            if (m.he0 == prev_edge) m.he0 = edge_key;
            const HalfEdgeKey before = prev(prev_edge);
            delete_edge(prev_edge);
            const HalfEdgeKey neighbour_edges[3] = {twin(prev_edge), twin(edge_key), third};
            for (HalfEdgeKey k : neighbour_edges) delete_edge(k);
            face(across_prev).mark = FaceMark::Deleted;
            result.discarded = across_prev;
            HalfEdge& e = edge(edge_key);
            e.prev = before;
            e.tail = edge(before).head;
            e.twin = o;
            edge(before).next = edge_key;
            // The link is set from both sides; otherwise the outer face would still point at the
            // deleted third side.
            edge(o).twin = edge_key;
            return result;
        }
    }
    // The ordinary case, also taken when one larger neighbour borders both edges: nothing is
    // removed and the two are only linked.
    edge(prev_edge).next = edge_key;
    edge(edge_key).prev = prev_edge;
    return result;
}

}  // namespace qchull
