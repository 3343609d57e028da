// The body phase: every rigid body into one link, posed relative to its
// parent body, with its mass properties, gravity compensation, self-collision
// switch and the geometries waiting for it; build_link assembles the trees.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "usd2kvr/compile_context.hpp"
#include "velor_log/log.hpp"

namespace usd2kvr::compile {

inline constexpr std::string_view kBodyLogTarget = "usd2kvr_rs::graph::compile::body";
inline constexpr const char kNonRigidLink[] =
    "ignoring non-rigid USD Link transform at {}#{}; scale, shear, and reflection cannot be represented by a rigid pose";
inline constexpr const char kMissingLink[] = "missing compiled link for rigid body {}";

namespace {

using korvane_usd_scene::fail;
using korvane_usd_scene::Result;
using graph::schema::physics::UsdPhysicsBody;
using Articulation = std::pair<std::string, std::optional<bool>>;

// Starts from the default inertia and overwrites only what the body states usably; a zero,
// negative or non-finite mass leaves the default mass in place.
kvr::physics::Inertia link_inertia(const UsdPhysicsBody& body) {
    kvr::physics::Inertia out;
    if (!body.mass) return out;
    const auto& m = *body.mass;
    if (m.mass && *m.mass > 0.0f && std::isfinite(*m.mass)) out.mass = *m.mass;
    if (m.center_of_mass) out.pos = kvr::Vec3{{(*m.center_of_mass)[0], (*m.center_of_mass)[1], (*m.center_of_mass)[2]}};
    // All three moments must be positive and finite. Otherwise the principal axes are ignored as
    // well, because they only orient these moments.
    if (m.diagonal_inertia &&
        std::all_of(m.diagonal_inertia->begin(), m.diagonal_inertia->end(), [](float v) { return v > 0.0f && std::isfinite(v); })) {
        out.diag_inertia = kvr::Vec3{{(*m.diagonal_inertia)[0], (*m.diagonal_inertia)[1], (*m.diagonal_inertia)[2]}};
        kvr::Quat q = kvr::Quat::identity();
        if (m.principal_axes) {
            auto [w, x, y, z] = m.principal_axes->wxyz;
            const float length = std::sqrt(w * w + x * x + y * y + z * z);
            // A zero quaternion, or one with NaN or infinite parts, cannot be normalised and
            // leaves the identity. The bound is 2^-23, about 1.2e-7.
            if (std::isfinite(length) && length > std::ldexp(1.0f, -23)) {
                w /= length, x /= length, y /= length, z /= length;
                // The second normalisation takes out rounding left by the first. The parts are
                // then reordered from w, x, y, z to x, y, z, w.
                const float again = std::sqrt(w * w + x * x + y * y + z * z);
                q = kvr::Quat{{x / again, y / again, z / again, w / again}};
            }
        }
        out.orientation = q;
    }
    return out;
}

// The separator check keeps siblings apart: /World/Arm is above /World/Arm/Hand but not above
// /World/Arm2.
bool is_ancestor_or_self(const std::string& root, const std::string& path) {
    return root == path || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// The articulation holding a body: its own root entry, else the longest root
// path above it, else its joint parent's. Answers are memoised: a chain's
// links share their walk up.
using ArticulationMemo = std::unordered_map<std::string, std::optional<Articulation>>;

// Looks at the body's own path only. decided tells the caller whether the answer is final; when
// false, the body's joint parent has to be asked.
std::optional<Articulation> own_articulation(const graph::SceneGraph& graph, const std::string& path, bool& decided) {
    decided = true;
    bool try_prefix = true;
    if (const auto it = graph.body_articulations.find(path); it != graph.body_articulations.end()) {
        if (graph.articulation_self_collisions.empty()) {
            try_prefix = false;
        } else if (const auto a = graph.articulation_self_collisions.find(it->second);
                   a != graph.articulation_self_collisions.end()) {
            return Articulation{a->first, a->second};
        }
    }
    if (try_prefix) {
        const std::pair<const std::string, std::optional<bool>>* best = nullptr;
        // The map has no fixed order, yet the result does: two different ancestors of one path
        // cannot have equal length, so the longest is unique.
        for (const auto& entry : graph.articulation_self_collisions) {
            if (is_ancestor_or_self(entry.first, path) && (!best || entry.first.size() > best->first.size())) best = &entry;
        }
        if (best) return Articulation{best->first, best->second};
    }
    decided = false;
    return std::nullopt;
}

// Climbs joint parents until a body settles the answer. If /R/hand is jointed to /R/base and the
// root is /R/base, the hand finds nothing by its own path, moves to the base, and both are
// memoised with /R/base. The climb ends at a memo hit, a decided body or one without a parent
// body, so parent edges must not form a loop.
std::optional<Articulation> compiled_articulation_for_link(const graph::SceneGraph& graph, const CompileContext& context,
                                                           const std::string& start, ArticulationMemo& memo) {
    if (graph.articulation_self_collisions.empty()) return std::nullopt;
    std::vector<std::string> walked;
    std::optional<Articulation> found;
    std::string path = start;
    while (true) {
        if (const auto m = memo.find(path); m != memo.end()) {
            found = m->second;
            break;
        }
        walked.push_back(path);
        bool decided = false;
        found = own_articulation(graph, path, decided);
        if (decided) break;
        const auto edge = context.joint_parents.find(path);
        if (edge == context.joint_parents.end() || !edge->second.parent) break;
        path = *edge->second.parent;
    }
    // Bodies passed on the way were undecided and inherit the final answer, including an empty
    // one.
    for (const std::string& p : walked) memo.emplace(p, found);
    return found;
}

// Only the link where an articulation begins can carry the switch: a link whose joint parent
// belongs to the same articulation returns false, even if self-collision is off there.
bool link_disables_self_collision(const graph::SceneGraph& graph, const CompileContext& context, const std::string& path,
                                  ArticulationMemo& memo) {
    const auto a = compiled_articulation_for_link(graph, context, path, memo);
    if (!a) return false;
    if (const auto edge = context.joint_parents.find(path); edge != context.joint_parents.end() && edge->second.parent) {
        const auto b = compiled_articulation_for_link(graph, context, *edge->second.parent, memo);
        if (b && b->first == a->first) return false;
    }
    // Compares an optional with false, so an unset switch does not disable self-collision.
    return a->second == false;
}

}  // namespace

// Needs the joint and geometry phases done first, since it reads joint_parents and claims
// pending_geometries. The links it leaves in the context are still flat; build_link nests them.
Result<void> compile_bodies(std::vector<std::pair<std::string, UsdPhysicsBody>> bodies, const graph::SceneGraph& graph,
                            CompileContext& context) {
    const std::string source = graph.source();
    for (const auto& [path, body] : bodies) {
        if (body.mass && body.mass->density)
            context.diagnostics.record_unsupported_path(source, path, "physics:density", "density-to-mass conversion is deferred");
        record_unconsumed_articulation_fields(body.articulation, source, context.diagnostics);
        if (body.articulation && body.articulation->filtered_pairs)
            context.diagnostics.record_unsupported_path(
                source, body.articulation->path, "PhysicsFilteredPairsAPI.filteredPairs",
                "filtered pairs on an articulation-root rigid body are only converted for the root link; filtering for "
                "descendant articulation links is unsupported");
    }
    // Sorting by path makes the order of ignore pairs, warnings and the first error independent of
    // the order in which the bodies arrive.
    std::sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ArticulationMemo memo;
    for (const auto& [path, body] : bodies) {
        if (body.filtered_pairs) {
            for (const std::string& target : body.filtered_pairs->targets) context.add_collision_ignore_link_pair(path, target);
        }
        // The parent comes from the joint edge, not from the prim hierarchy. It stays empty for a
        // body without an edge or one jointed to the world, and then no parent transform is passed
        // on.
        std::optional<std::string> parent;
        if (const auto edge = context.joint_parents.find(path); edge != context.joint_parents.end()) parent = edge->second.parent;
        KORVANE_USD_TRY(own, graph.world_transform(path));
        std::optional<util::WorldTransform> parent_world;
        if (parent) {
            KORVANE_USD_TRY(p, graph.world_transform(*parent));
            parent_world = *p;
        }
        KORVANE_USD_TRY(local, util::rigid_transform(*own, parent_world, path));
        // Not an error: the link keeps the rigid part of the pose and the rest is only warned
        // about.
        if (local.non_rigid) velor_log::warn(kBodyLogTarget, kNonRigidLink, source, path);
        kvr::multibody::link::Link link;
        link.name = path;
        link.local_translation = local.translation;
        link.local_rotation = local.rotation;
        link.inertial = link_inertia(body);
        // Full compensation only when gravity is explicitly disabled; an unset flag gives 0.
        link.gravcomp = body.disable_gravity == true ? 1.0f : 0.0f;
        link.disable_self_collision = link_disables_self_collision(graph, context, path, memo);
        // Geometries are moved out and their entry erased, so what remains in pending_geometries
        // belongs to no link compiled so far.
        if (auto it = context.pending_geometries.find(path); it != context.pending_geometries.end()) {
            link.geoms = std::move(it->second);
            context.pending_geometries.erase(it);
        }
        context.links.insert_or_assign(path, std::move(link));
    }
    return {};
}

// Consumes the context as it goes: the link, its joint edge and its child list are removed when
// taken. A body reached a second time, through a loop or two parents, therefore fails with
// kMissingLink instead of recursing forever. Run it after compile_bodies, which still needs the
// joint edges.
Result<kvr::multibody::link::Link> build_link(CompileContext& context, const std::string& root) {
    // Depth first with an explicit stack: a chain's depth comes from the file.
    struct Pending {
        kvr::multibody::link::Link link;
        std::vector<std::string> children;
        std::size_t next = 0;
    };
    auto take = [&](const std::string& path) -> Result<Pending> {
        auto it = context.links.find(path);
        if (it == context.links.end()) return fail(fmt::format(kMissingLink, path));
        Pending p{std::move(it->second), {}, 0};
        context.links.erase(it);
        if (auto edge = context.joint_parents.find(path); edge != context.joint_parents.end()) {
            // An edge without a joint is a rigid attachment, so the link is nested under its
            // parent with no joints.
            if (edge->second.joint) p.link.joints.push_back(std::move(*edge->second.joint));
            context.joint_parents.erase(edge);
        }
        if (auto children = context.link_children.find(path); children != context.link_children.end()) {
            p.children = std::move(children->second);
            context.link_children.erase(children);
        }
        return p;
    };
    std::vector<Pending> stack;
    KORVANE_USD_TRY(first, take(root));
    stack.push_back(std::move(first));
    while (true) {
        Pending& top = stack.back();
        if (top.next < top.children.size()) {
            // next is advanced before descending, so the parent resumes at the following sibling.
            // The push below may reallocate the stack and invalidate top, which is why the loop
            // fetches it afresh.
            const std::string child = top.children[top.next++];
            KORVANE_USD_TRY(next, take(child));
            stack.push_back(std::move(next));
            continue;
        }
        // All children are attached by now. For A with children B and C, B is finished and moved
        // into A, then C, and A is returned once the stack is empty; siblings keep the order of
        // link_children.
        kvr::multibody::link::Link done = std::move(top.link);
        stack.pop_back();
        if (stack.empty()) return done;
        stack.back().link.children.push_back(std::move(done));
    }
}

}  // namespace usd2kvr::compile
