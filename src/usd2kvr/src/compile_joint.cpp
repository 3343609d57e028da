// The joint phase: USD joints are undirected in effect, so every connected
// group of bodies gets a root (the world when the group touches it) and
// every joint is oriented away from it. Excluded fixed joints become welds.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "compile_joint_types.hpp"

namespace usd2kvr::compile {

inline constexpr const char kWorldWorld[] = "{}: joint {} has world/world endpoints";
inline constexpr const char kNotABody[] = "{}: joint {} target {} is not a collected rigid body";
inline constexpr const char kIdenticalEndpoints[] = "{}: joint {} has identical endpoints {}";
inline constexpr const char kExcluded[] = "{}: enabled excluded joint {}\" must be PhysicsFixedJoint, found {}";
inline constexpr const char kResidualCycle[] = "{}: joint {} forms a residual non-excluded cycle";
inline constexpr const char kUnusableRotation[] = "{}: joint {} has a local rotation of zero or non-finite length";

namespace {

using korvane_usd_scene::fail;
using korvane_usd_scene::Result;
using graph::schema::joint::UsdPhysicsJoint;
using Tag = graph::schema::joint::UsdPhysicsJointKindTag;
using kvr::multibody::joint::JointType;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct JointCandidate {
    // Points into the sorted joints vector in compile_joints, which must not be reordered or
    // resized while candidates are in use.
    const UsdPhysicsJoint* joint;
    std::optional<JointType> type;  // none: fixed
};

// The empty string stands for the world and matches the node of that name in JointGraph.
std::string node_of(const std::optional<std::string>& body) { return body.value_or(std::string()); }

// Divides without checking the length. compile_joints has already rejected joints whose rotations
// fail usable_rotation wherever this result is used.
std::array<float, 4> normalized(const std::array<float, 4>& q) {
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

// v' = e + 2w(u×e) + 2u×(u×e) for q = (w, u).
kvr::Vec3 rotate_wxyz(const std::array<float, 4>& q, const kvr::Vec3& e) {
    // The formula holds for unit quaternions only, so callers normalise first. With q = (0.7071,
    // 0, 0, 0.7071), a 90 degree turn about Z, and e = X: u×e is (0, 0.7071, 0) and u×(u×e) is
    // (-0.5, 0, 0), which adds up to (0, 1, 0).
    const float w = q[0];
    const kvr::Vec3 u{{q[1], q[2], q[3]}};
    auto cross = [](const kvr::Vec3& a, const kvr::Vec3& b) {
        return kvr::Vec3{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
    };
    const kvr::Vec3 ue = cross(u, e);
    const kvr::Vec3 uue = cross(u, ue);
    return kvr::Vec3{{e[0] + 2 * w * ue[0] + 2 * uue[0], e[1] + 2 * w * ue[1] + 2 * uue[1], e[2] + 2 * w * ue[2] + 2 * uue[2]}};
}

// Normalising needs a length: a zero or non-finite quaternion would turn the
// joint's axis or weld pose into NaN.
bool usable_rotation(const std::array<float, 4>& q) {
    // A NaN or infinite component carries through to n. Finite components whose squares overflow
    // or all vanish in float are rejected as well, since normalized would hit the same length.
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return std::isfinite(n) && n > 0.0f;
}

std::optional<float> usable(const std::optional<float>& v) {
    // Infinite, NaN and huge values fail this comparison and turn into an absent limit.
    if (v && std::fabs(*v) < 1e29f) return v;
    return std::nullopt;
}

// A ball joint takes one symmetric limit, so the tighter of the two cone angles is used. Negative,
// non-finite and 360 degree or larger angles are skipped; if neither is left there is no limit.
// Cones of 30 and 45 degrees give 0.5236 rad.
std::optional<float> spherical_joint_half_limit(const UsdPhysicsJoint& joint) {
    std::optional<float> out;
    for (const auto& cone : {joint.cone_angle0_limit, joint.cone_angle1_limit}) {
        if (!cone || !std::isfinite(*cone) || *cone < 0.0f || *cone >= 360.0f) continue;
        const float radians = *cone * kDegreesToRadians;
        if (!out || radians < *out) out = radians;
    }
    return out;
}

void record_unconsumed_joint_api_diagnostics(const UsdPhysicsJoint& joint, const std::string& source,
                                             diagnostic::ConverterDiagnostics& diagnostics) {
    for (const auto& drive : joint.drives) {
        // Only a drive that acts along the joint's own motion is used: angular on a revolute
        // joint, linear on a prismatic one. Others get one record for the instance and one for
        // each authored value, so a linear drive with stiffness and damping on a revolute joint
        // yields three.
        const bool consumed = (joint.kind.tag == Tag::Revolute && drive.name == "angular") ||
                              (joint.kind.tag == Tag::Prismatic && drive.name == "linear");
        if (consumed) continue;
        diagnostics.record_unsupported_path(source, joint.path, fmt::format("PhysicsDriveAPI:{}", drive.name),
                                            "drive instance is not converted for this joint kind");
        const std::pair<bool, const char*> values[] = {
            {drive.drive_type.has_value(), "type"},           {drive.max_force.has_value(), "maxForce"},
            {drive.target_position.has_value(), "targetPosition"}, {drive.target_velocity.has_value(), "targetVelocity"},
            {drive.damping.has_value(), "damping"},           {drive.stiffness.has_value(), "stiffness"},
        };
        for (const auto& [authored, name] : values) {
            if (authored)
                diagnostics.record_unsupported_path(source, joint.path, fmt::format("drive:{}:physics:{}", drive.name, name),
                                                    std::nullopt);
        }
    }
    for (const auto& limit : joint.limits) {
        diagnostics.record_unsupported_path(source, joint.path, fmt::format("PhysicsLimitAPI:{}", limit.name),
                                            "multiple-apply joint limits are not converted");
        if (limit.low)
            diagnostics.record_unsupported_path(source, joint.path, fmt::format("limit:{}:physics:low", limit.name), std::nullopt);
        if (limit.high)
            diagnostics.record_unsupported_path(source, joint.path, fmt::format("limit:{}:physics:high", limit.name), std::nullopt);
    }
}

// Needs at least one body and usable rotations on both sides; compile_joints checks both before
// calling. When body0 is the world the two sides swap, so link_a always names a body and an empty
// link_b means the world.
kvr::constraint::EqualityWeld weld_of(const UsdPhysicsJoint& j) {
    const bool a_is_body0 = j.body0.has_value();
    const std::string link_a = a_is_body0 ? *j.body0 : *j.body1;
    const std::optional<std::string> link_b = a_is_body0 ? j.body1 : std::optional<std::string>();
    // Positions and rotations must swap together with the links, or each frame would be applied to
    // the wrong body.
    const auto& pa = a_is_body0 ? j.local_pos0 : j.local_pos1;
    const auto& pb = a_is_body0 ? j.local_pos1 : j.local_pos0;
    const auto ra = normalized(a_is_body0 ? j.local_rot0.wxyz : j.local_rot1.wxyz);
    const auto rb = normalized(a_is_body0 ? j.local_rot1.wxyz : j.local_rot0.wxyz);
    // rA ⊗ conj(rB) = (wA wB + vA·vB, wB vA − wA vB − vA × vB)
    const float wa = ra[0], wb = rb[0];
    const kvr::Vec3 va{{ra[1], ra[2], ra[3]}}, vb{{rb[1], rb[2], rb[3]}};
    const kvr::Vec3 c{{va[1] * vb[2] - va[2] * vb[1], va[2] * vb[0] - va[0] * vb[2], va[0] * vb[1] - va[1] * vb[0]}};
    kvr::constraint::EqualityWeld weld;
    weld.name = j.path;
    weld.active = true;
    weld.spring = kvr::force::ImpedanceSpring{kvr::force::StiffnessDamping{2500.0f, 100.0f},
                                              kvr::force::Impedance{1.0f, 1.0f, 0.001f, 0.5f, 2.0f}};
    kvr::constraint::WeldLinkAnchor anchor;
    anchor.link_a = link_a;
    anchor.link_b = link_b;
    anchor.anchor = kvr::Vec3{{pb[0], pb[1], pb[2]}};
    // Position of the frame on side a, followed by the relative rotation with the scalar first.
    // Equal local rotations on both sides give (1, 0, 0, 0).
    anchor.relative_pose = std::array<float, 7>{pa[0], pa[1], pa[2], wa * wb + va[0] * vb[0] + va[1] * vb[1] + va[2] * vb[2],
                                                wb * va[0] - wa * vb[0] - c[0], wb * va[1] - wa * vb[1] - c[1],
                                                wb * va[2] - wa * vb[2] - c[2]};
    anchor.torque_scale = 1.0f;
    weld.weld_type = anchor;
    return weld;
}

struct JointGraph {
    std::map<std::string, std::vector<std::size_t>> nodes;  // body path ("" the world) -> candidates
};

// Walks the joint graph from a chosen root and writes parent edges and child lists into the
// context. The visited set is shared by successive calls, so compile_joints can tell which bodies
// are already placed. The constructor arguments are held by reference and must outlive the object.
class Orienter {
public:
    Orienter(const std::vector<JointCandidate>& candidates, JointGraph& graph, std::set<std::string>& visited,
             const std::string& source, CompileContext& context)
        : candidates_(candidates), graph_(graph), visited_(visited), source_(source), context_(context) {}

    Result<void> orient(const std::string& root) {
        visited_.insert(root);
        // Each entry remembers the joint through which its node was reached; the root has none.
        std::vector<std::pair<std::string, std::optional<std::size_t>>> stack{{root, std::nullopt}};
        while (!stack.empty()) {
            auto [node, incoming] = std::move(stack.back());
            stack.pop_back();
            for (const std::size_t i : graph_.nodes[node]) {
                // Skips the joint just crossed by index, not by neighbour, so a second joint
                // between the same two bodies is still seen and fails as a cycle.
                if (incoming == i) continue;
                const JointCandidate& c = candidates_[i];
                const UsdPhysicsJoint& j = *c.joint;
                // True when the walk runs from body1 to body0. A joint from /A to /B reached at /B
                // makes /B the parent and /A the child.
                const bool reversed = node != node_of(j.body0);
                const std::string child = reversed ? node_of(j.body0) : node_of(j.body1);
                // In a tree each node is reached once, so meeting a visited child through another
                // joint means a loop. Excluded fixed joints never get here and may close loops as
                // welds.
                if (!visited_.insert(child).second) return fail(fmt::format(kResidualCycle, source_, j.path));
                JointEdge edge;
                // A child of the world keeps an empty parent and appears in no child list. A fixed
                // joint leaves edge.joint empty.
                if (!node.empty()) edge.parent = node;
                if (c.type) edge.joint = movable(c, reversed);
                context_.joint_parents[child] = std::move(edge);
                if (!node.empty()) context_.link_children[node].push_back(child);
                stack.emplace_back(child, i);
            }
        }
        return {};
    }

private:
    // Fills a MovableJoint that is handed to compile_movable_joint and, from the same data, the
    // descriptor joint returned for the tree edge.
    kvr::multibody::joint::Joint movable(const JointCandidate& c, bool reversed) {
        const UsdPhysicsJoint& j = *c.joint;
        MovableJoint m;
        m.name = j.path;
        m.joint_type = *c.type;
        if (*c.type == JointType::Ball) {
            // Without a usable cone limit both bounds stay empty and the ball joint is unlimited.
            if (const auto half = spherical_joint_half_limit(j)) {
                m.lower = -*half;
                m.upper = *half;
            }
        } else {
            using graph::schema::joint::JointAxis;
            const JointAxis axis = j.axis.value_or(JointAxis::X);
            const kvr::Vec3 e = kvr::Vec3::unit(static_cast<std::size_t>(axis));
            // The axis is expressed in the child's frame: through the body1 rotation normally,
            // through the body0 rotation when the walk made body0 the child.
            m.axis = rotate_wxyz(normalized(reversed ? j.local_rot0.wxyz : j.local_rot1.wxyz), e);
            // Revolute limits are authored in degrees, so 90 becomes 1.5708, while prismatic
            // limits pass through unchanged.
            const float factor = *c.type == JointType::Revolute ? kDegreesToRadians : 1.0f;
            if (j.lower_limit) m.lower = usable(*j.lower_limit * factor);
            if (j.upper_limit) m.upper = usable(*j.upper_limit * factor);
            const char* wanted = *c.type == JointType::Revolute ? "angular" : "linear";
            for (const auto& drive : j.drives) {
                // The first drive with the wanted name is taken and the search stops.
                if (drive.name == wanted) {
                    m.drive = drive;
                    break;
                }
            }
        }
        kvr::multibody::joint::Joint out;
        out.name = j.path;  // every kind, so that a lookup by name finds a spherical joint too
        out.type_ = *c.type;
        // Swapping parent and child reverses the relative motion. Negating the axis cancels that,
        // so the limits keep their sign and order.
        out.axis = reversed ? kvr::Vec3{{-m.axis[0], -m.axis[1], -m.axis[2]}} : m.axis;
        out.pos = kvr::Vec3{{0, 0, 0}};
        float lower = m.lower.value_or(-kInf);
        float upper = m.upper.value_or(kInf);
        // Bounds that cross are read as no limit: 10 and -10 become the full infinite range. Equal
        // bounds are kept.
        if (m.lower && m.upper && lower > upper) {
            lower = -kInf;
            upper = kInf;
        }
        out.pos_limit = kvr::physics::Range{lower, upper};
        // Has to come before the next call, which moves m away together with its drive.
        if (m.drive) record_consumed_drive_diagnostics(source_, *m.drive, j.path, context_.diagnostics);
        compile_movable_joint(std::move(m), context_);
        return out;
    }

    const std::vector<JointCandidate>& candidates_;
    JointGraph& graph_;
    std::set<std::string>& visited_;
    const std::string& source_;
    CompileContext& context_;
};

}  // namespace

// Works in stages that build on each other: report fields that are not converted, sort, validate
// each enabled joint and sort it into welds, free joints or tree candidates, then build the graph
// and orient it from the world first and from a chosen body for each floating group.
Result<void> compile_joints(std::vector<UsdPhysicsJoint> joints, const graph::SceneGraph& graph, CompileContext& context) {
    const std::string source = graph.source();
    for (const UsdPhysicsJoint& j : joints) {
        if (!j.joint_enabled) continue;
        record_unconsumed_articulation_fields(j.articulation, source, context.diagnostics);
        if (j.articulation && j.articulation->filtered_pairs)
            context.diagnostics.record_unsupported_path(source, j.articulation->path, "PhysicsFilteredPairsAPI.filteredPairs",
                                                        "articulation-level filtered pairs cannot be represented by KVR link pairs");
        record_unconsumed_joint_api_diagnostics(j, source, context.diagnostics);
    }
    // Must precede the loop below, which stores pointers to the elements. Path order also makes
    // the choice of the first error and the order of welds independent of the input.
    std::sort(joints.begin(), joints.end(), [](const auto& a, const auto& b) { return a.path < b.path; });

    std::vector<JointCandidate> candidates;
    // Bodies named as body1 by some candidate. A body outside this set is a natural root for a
    // floating group.
    std::set<std::string> targets;
    for (const UsdPhysicsJoint& j : joints) {
        if (!j.joint_enabled) continue;
        if (!j.body0 && !j.body1) return fail(fmt::format(kWorldWorld, source, j.path));
        for (const auto& body : {j.body0, j.body1}) {
            // From here on each endpoint is known to be a collected body, so the graph gets no
            // nodes beyond those bodies and the world.
            if (body && !graph.bodies.contains(*body)) return fail(fmt::format(kNotABody, source, j.path, *body));
        }
        if (j.body0 && j.body1 && *j.body0 == *j.body1) return fail(fmt::format(kIdenticalEndpoints, source, j.path, *j.body0));
        if (j.articulation && j.body0 && j.body1)
            context.diagnostics.record_unsupported_path(source, j.path, "PhysicsArticulationRootAPI",
                                                        "joint articulation root must connect exactly one body to world");
        // Jointed bodies stop colliding unless the joint sets collision_enabled to true. This
        // covers every joint kind, including excluded and unsupported ones; a joint to the world
        // adds no pair.
        if (j.body0 && j.body1 && j.collision_enabled != true) context.add_collision_ignore_link_pair(*j.body0, *j.body1);
        if (j.exclude_from_articulation && j.kind.tag != Tag::Fixed)
            return fail(fmt::format(kExcluded, source, j.path, j.kind.type_name));
        // Only these kinds read the local rotations. A bad quaternion on a spherical joint or a
        // fixed joint inside the tree is therefore no error.
        const bool uses_rotations = j.kind.tag == Tag::Revolute || j.kind.tag == Tag::Prismatic ||
                                    (j.kind.tag == Tag::Fixed && j.exclude_from_articulation);
        if (uses_rotations && (!usable_rotation(j.local_rot0.wxyz) || !usable_rotation(j.local_rot1.wxyz)))
            return fail(fmt::format(kUnusableRotation, source, j.path));
        switch (j.kind.tag) {
            case Tag::Distance:
            case Tag::Unknown:
                context.diagnostics.record_unsupported_path(source, j.path, j.kind.type_name, "unsupported physics joint ignored");
                break;
            // Recorded by body, preferring body1, and not added as a tree edge, so the body can
            // still be the root of a floating group. If several free joints name one body, the
            // last path wins.
            case Tag::Free: context.free_joint_names[j.body1 ? *j.body1 : *j.body0] = j.path; break;
            case Tag::Fixed:
                if (j.exclude_from_articulation) {
                    // Kept out of the candidates, so a weld neither orients the tree nor counts
                    // towards a cycle.
                    context.welds.push_back(weld_of(j));
                    break;
                }
                // A fixed joint that is not excluded is a tree edge like the movable kinds, with
                // its type left empty.
                [[fallthrough]];
            case Tag::Revolute:
            case Tag::Prismatic:
            case Tag::Spherical: {
                std::optional<JointType> type;
                if (j.kind.tag == Tag::Revolute) type = JointType::Revolute;
                if (j.kind.tag == Tag::Prismatic) type = JointType::Slide;
                if (j.kind.tag == Tag::Spherical) type = JointType::Ball;
                candidates.push_back({&j, type});
                if (j.body1) targets.insert(*j.body1);
                break;
            }
        }
    }

    JointGraph joint_graph;
    joint_graph.nodes[""];
    // Bodies without joints get a node as well and end up as groups of one.
    for (const auto& [path, body] : graph.bodies) joint_graph.nodes[path];
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Each joint is listed at both ends so the walk can cross it either way. The endpoints
        // differ, as checked above, so no list holds an index twice.
        joint_graph.nodes[node_of(candidates[i].joint->body0)].push_back(i);
        joint_graph.nodes[node_of(candidates[i].joint->body1)].push_back(i);
    }
    for (auto& [node, list] : joint_graph.nodes) {
        // Keeps the visiting order, and with it the order of children, tied to joint paths.
        std::stable_sort(list.begin(), list.end(),
                         [&](std::size_t a, std::size_t b) { return candidates[a].joint->path < candidates[b].joint->path; });
    }
    std::set<std::string> visited;
    Orienter orienter(candidates, joint_graph, visited, source, context);
    // The world goes first so that every group touching it hangs from it. Bodies still unvisited
    // afterwards have no chain of candidate joints to the world.
    if (!joint_graph.nodes[""].empty()) {
        if (auto ok = orienter.orient(""); !ok) return ok;
    }
    std::vector<std::string> bodies;
    for (const auto& [path, body] : graph.bodies) bodies.push_back(path);
    std::sort(bodies.begin(), bodies.end());
    for (const std::string& start : bodies) {
        // Orienting a group marks all its bodies, so each floating group is handled once, starting
        // from its smallest path.
        if (visited.contains(start)) continue;
        // The component, never passing through the world.
        std::set<std::string> component{start};
        std::vector<std::string> pending{start};
        while (!pending.empty()) {
            const std::string node = pending.back();
            pending.pop_back();
            for (const std::size_t i : joint_graph.nodes[node]) {
                for (const auto& end : {candidates[i].joint->body0, candidates[i].joint->body1}) {
                    if (end && component.insert(*end).second) pending.push_back(*end);
                }
            }
        }
        std::vector<std::string> roots;
        // Keeps the bodies that no candidate names as body1. A chain /A to /B to /C leaves only
        // /A.
        for (const std::string& b : component) if (!targets.contains(b)) roots.push_back(b);
        // The set is ordered, so this is the smallest path, used when there are no natural roots
        // or several. Joints /A to /C and /B to /C leave both /A and /B: /A is chosen, and the
        // joint to /B is walked in reverse.
        std::string root = *component.begin();
        if (roots.size() == 1) {
            root = roots[0];
        } else {
            context.diagnostics.record_unsupported_path(source, root, "ambiguous floating joint root",
                                                        "selected deterministic minimum prim path");
        }
        // For a body without joints this only marks it visited and adds no parent entry.
        if (auto ok = orienter.orient(root); !ok) return ok;
    }
    return {};
}

}  // namespace usd2kvr::compile
