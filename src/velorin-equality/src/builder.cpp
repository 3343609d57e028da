/*
 * Turns the scene's named links, sites and joints into low-level indices, anchors and rotations
 * that the constraint plug-in can use without any lookup by name. For each scene record, build
 * calls connect, weld or joint; the first two go through a Resolver, which maps a link or site to
 * its entity and carries points and rotations into that entity's low frame. Once the records are
 * compiled, weigh fills in the inverse weights, and only then does the finished model enter the
 * context. Errors travel back as results, and the first one ends the build.
 */
#include "velorin_equality/builder.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "velor_utils/format.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"
#include "velorin_equality/constraints.hpp"
#include "velorin_hl/model/inverse_weight.hpp"
#include "velorin_equality/model.hpp"
#include "velorin_hl/compile/force.hpp"
#include "velorin_hl/compile/linktree.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/link_or_world.hpp"
#include "velorin_sites/builder/compile_sites.hpp"
#include "velorin_sites/model/site.hpp"

namespace velorin_equality {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace apparent = velorin_hl::model::apparent;
using apparent::LinkOrWorld;
using velorin_hl::compile::CompileError;

using velorin_hl::compile::CompileResult;
using velorin_hl::compile::scene_error;

Vec3 rotate(const Quat& q, const Vec3& p) { return q.rotation_matrix() * p; }
// This is the inverse rotation only for a unit quaternion, so callers normalize first where the
// length is not assured.
Quat conjugate(const Quat& q) { return Quat{-q.x, -q.y, -q.z, q.w}; }
// Divides by the norm, so q must not be zero.
Quat normalized(const Quat& q) {
    const float n = q.norm();
    return Quat{q.x / n, q.y / n, q.z / n, q.w / n};
}
Vec3 to_world(const apparent::Pose& pose, const Vec3& p) { return rotate(pose.rotation, p) + pose.translation; }
// Undoes to_world; the transpose of a rotation matrix is its inverse. With no rotation and
// translation (1, 0, 0), the world point (3, 0, 0) becomes (2, 0, 0).
Vec3 to_local(const apparent::Pose& pose, const Vec3& w) {
    return korvane_math::transpose_mul(pose.rotation.rotation_matrix(), w - pose.translation);
}

// An anchored point: the entity it rides on, the point in the entity's low
// frame, and the apparent link's initial world pose (identity for the world).
struct Anchor {
    EntityRef entity;
    Vec3 point = Vec3::zero();
    // Read only when a weld is placed; a connect has no orientation to hold.
    Quat to_low = Quat::identity();  // the link's frame in the entity's
};

// Holds references into the model's modules rather than copies, so it must not outlive the model,
// and all three modules must be present when it is constructed.
class Resolver {
public:
    explicit Resolver(const velorin_core::model::Model& model)
        : sites_(model.get<velorin_sites::model::SiteModel>()),
          apparent_(model.get<apparent::ApparentModel>()),
          poses_(model.get<apparent::InitialLinkWorldPoses>().poses) {}

    // A link, or the world where the name says "world".
    CompileResult<LinkOrWorld> link(const std::string& name) const {
        const auto found = apparent::find_link_or_world(apparent_, name);
        if (!found) return scene_error(fmt::format(fmt::runtime(kInvalidLinkName), name));
        return *found;
    }

    // An empty link means the world, which is low link 0. The overloads below treat it alike: its
    // points stay unchanged and its rotation is the identity.
    EntityRef entity(const LinkOrWorld& side) const {
        if (!side.link) return {EntityRef::Kind::Link, 0};
        return entity(*side.link);
    }
    Vec3 to_low(const LinkOrWorld& side, const Vec3& p) const { return side.link ? to_low(*side.link, p) : p; }
    apparent::Pose pose(const LinkOrWorld& side) const { return side.link ? pose(*side.link) : apparent::Pose{}; }
    Quat to_low_rotation(const LinkOrWorld& side) const {
        return side.link ? to_low_rotation(*side.link) : Quat::identity();
    }

    // Several low links can stand for one apparent link, and the last of them is the entity: start
    // 4 and count 3 give 6. A count of 0 is raised to 1 so that the result is start itself; with
    // start 0 the plain subtraction would wrap around.
    EntityRef entity(uint64_t link) const {
        const apparent::LowLinkMap& map = apparent_.link_low_maps.at(link);
        if (const auto* mocap = std::get_if<apparent::LowLinkMap::Mocap>(&map.target)) {
            return {EntityRef::Kind::Mocap, mocap->index};
        }
        const auto& span = std::get<apparent::LowLinkMap::Link>(map.target);
        return {EntityRef::Kind::Link, span.start + std::max<uint64_t>(span.count, 1) - 1};
    }

    Vec3 to_low(uint64_t link, const Vec3& p) const {
        return apparent_.link_low_maps.at(link).transform_point_to_low(p);
    }
    const apparent::Pose& pose(uint64_t link) const { return poses_.at(link); }

    // The rotation from the link's apparent frame to the frame of its entity:
    // a link merged into the world or into an ancestor rides on a low frame
    // that is turned against its own.
    Quat to_low_rotation(uint64_t link) const {
        const auto* span = std::get_if<apparent::LowLinkMap::Link>(&apparent_.link_low_maps.at(link).target);
        // A mocap body has no link span, and a span without an offset has no turn to account for;
        // in both cases the rotation is the identity.
        if (span == nullptr || !span->offset) return Quat::identity();
        return korvane_math::quat_from_rotation(span->offset->rotation);
    }

    // A site's entity and its position carried into the entity's low frame.
    CompileResult<Anchor> site(const std::string& name) const {
        const auto found = sites_.names.find(name);
        if (found == sites_.names.end()) return scene_error(fmt::format(fmt::runtime(kSiteNotFound), name));
        const velorin_sites::model::Site& site = sites_.sites[found->second];
        // A site without a parent is fixed to the world, so its position is already in the frame
        // of low link 0 and to_low keeps its identity default.
        if (!site.parent) return Anchor{{EntityRef::Kind::Link, 0}, site.site.position};
        // Only the site's position is used. The rotation is that of the parent link, so the site's
        // own orientation does not enter a weld.
        return Anchor{entity(*site.parent), to_low(*site.parent, site.site.position), to_low_rotation(*site.parent)};
    }

private:
    const velorin_sites::model::SiteModel& sites_;
    const apparent::ApparentModel& apparent_;
    const std::vector<apparent::Pose>& poses_;
};

// Checks the impedance before converting the spring, so a bad value is reported with the
// constraint's kind and name. The fault's message is itself a format string: the inner call puts
// the value into it, and the outer call puts the result into kInvalidImpedance.
CompileResult<velorin_core::model::ForceDesc> force_model(const kvr::force::ImpedanceSpring& spring,
                                                          std::string_view kind,
                                                          const std::optional<std::string>& name) {
    const kvr::force::Impedance& i = spring.impedance;
    if (auto fault = velorin_core::pipeline::constraints::impedance_fault(i.d0, i.dmax, i.width, i.middle, i.power)) {
        return scene_error(
            fmt::format(fmt::runtime(kInvalidImpedance), kind, velorin_hl::compile::quoted_name(name),
                        fmt::format(fmt::runtime(fault->message), velor_utils::format::display(fault->value))));
    }
    return velorin_hl::compile::force::to_force_desc(kvr::force::ConstraintForceModel{spring});
}

// The entities and anchors of a constraint between two sites; a weld brings
// the sites' links (not the frames they ride on) to one orientation.
template <class Record>
CompileResult<void> place_sites(const Resolver& resolver, const std::string& site_a, const std::string& site_b,
                                Record& out) {
    // Both sites are resolved before out is written, so a failed lookup leaves its entities and
    // anchors untouched.
    auto a = resolver.site(site_a);
    if (!a) return velor_utils::error(a.error());
    auto b = resolver.site(site_b);
    if (!b) return velor_utils::error(b.error());
    out.entity_a = a->entity;
    out.anchor_a = a->point;
    out.entity_b = b->entity;
    out.anchor_b = b->point;
    // Chooses the weld case at compile time: EqualityWeld has a relative_rotation field and
    // EqualityConnect has none.
    if constexpr (requires { out.relative_rotation; }) {
        // The same rule as in weld, low_a ⊗ rel ⊗ conj(low_b), with rel the identity because the
        // two links are to end up aligned.
        out.relative_rotation = normalized(a->to_low * conjugate(b->to_low));
    }
    return {};
}

CompileResult<EqualityConnect> connect(const kvr::constraint::EqualityConnect& scene, const Resolver& resolver) {
    auto force = force_model(scene.spring, "connect", scene.name);
    if (!force) return velor_utils::error(force.error());
    EqualityConnect out;
    out.force_model = *force;
    out.active = scene.active;
    if (const auto* pair = std::get_if<kvr::constraint::ConnectSitePair>(&scene.connect_type)) {
        if (auto placed = place_sites(resolver, pair->site_a, pair->site_b, out); !placed) {
            return velor_utils::error(placed.error());
        }
        return out;
    }
    // The anchor is given in link_a's frame and carried through the initial world poses into
    // link_b's, so both anchors start at the same world point. With unrotated links, a at (1, 0,
    // 0) and anchor (0, 0, 0.5) give the world point (1, 0, 0.5); for b at (0, 0, 0.5) the anchor
    // is (1, 0, 0).
    const auto& anchored = std::get<kvr::constraint::ConnectLinkAnchor>(scene.connect_type);
    auto a = resolver.link(anchored.link_a);
    if (!a) return velor_utils::error(a.error());
    out.entity_a = resolver.entity(*a);
    out.anchor_a = resolver.to_low(*a, anchored.anchor);
    const Vec3 world_point = to_world(resolver.pose(*a), anchored.anchor);
    // Without a link_b, the default LinkOrWorld attaches the constraint to the world.
    auto b = anchored.link_b ? resolver.link(*anchored.link_b) : CompileResult<LinkOrWorld>(LinkOrWorld{});
    if (!b) return velor_utils::error(b.error());
    out.entity_b = resolver.entity(*b);
    out.anchor_b = resolver.to_low(*b, to_local(resolver.pose(*b), world_point));
    return out;
}

CompileResult<EqualityWeld> weld(const kvr::constraint::EqualityWeld& scene, const Resolver& resolver) {
    auto force = force_model(scene.spring, "weld", scene.name);
    if (!force) return velor_utils::error(force.error());
    EqualityWeld out;
    out.force_model = *force;
    out.active = scene.active;
    if (const auto* pair = std::get_if<kvr::constraint::WeldSitePair>(&scene.weld_type)) {
        if (auto placed = place_sites(resolver, pair->site_a, pair->site_b, out); !placed) {
            return velor_utils::error(placed.error());
        }
        out.torque_scale = pair->torque_scale;
        return out;
    }
    const auto& anchored = std::get<kvr::constraint::WeldLinkAnchor>(scene.weld_type);
    out.torque_scale = anchored.torque_scale;
    auto a = resolver.link(anchored.link_a);
    if (!a) return velor_utils::error(a.error());
    out.entity_a = resolver.entity(*a);
    auto b = anchored.link_b ? resolver.link(*anchored.link_b) : CompileResult<LinkOrWorld>(LinkOrWorld{});
    if (!b) return velor_utils::error(b.error());
    out.entity_b = resolver.entity(*b);
    // Unlike a connect's, a weld's anchor is given in link_b's frame, and the point on link_a is
    // derived from it or taken from relative_pose.
    out.anchor_b = resolver.to_low(*b, anchored.anchor);
    const apparent::Pose pose_b = resolver.pose(*b);
    const Quat low_b = resolver.to_low_rotation(*b);
    // The rows compare the entities' frames, so the apparent relative
    // rotation is carried into them: low_a ⊗ rel ⊗ conj(low_b).
    const Quat low_a = resolver.to_low_rotation(*a);
    Vec3 point_a;
    Quat relative;
    if (anchored.relative_pose) {
        const auto& r = *anchored.relative_pose;
        point_a = Vec3{{r[0], r[1], r[2]}};
        // The scene stores the quaternion with its scalar first, while Quat takes it last. The
        // pose (0, 0, 0.1, 1, 0, 0, 0) thus gives the point (0, 0, 0.1) and the identity rotation.
        relative = normalized(Quat{r[4], r[5], r[6], r[3]});
    } else {
        const apparent::Pose& pose_a = resolver.pose(*a);
        // With no pose given, the weld holds the initial one: the anchor's world point is
        // expressed in link_a's frame, and link_b's orientation is taken relative to link_a's.
        point_a = to_local(pose_a, to_world(pose_b, anchored.anchor));
        relative = conjugate(normalized(pose_a.rotation)) * normalized(pose_b.rotation);
    }
    out.relative_rotation = normalized(low_a * relative * conjugate(low_b));
    // point_a is in link_a's apparent frame in both branches, so one conversion to the low frame
    // serves both.
    out.anchor_a = resolver.to_low(*a, point_a);
    return out;
}

// Needs only the joint table, hence the ApparentModel instead of a Resolver. If the scene names no
// joint_b, the field stays empty. The coefficients are copied as they stand, constant term first:
// {0, 2, 0, 0, 0} makes joint_a's offset from its reference twice joint_b's.
CompileResult<EqualityJoint> joint(const kvr::constraint::EqualityJoint& scene, const apparent::ApparentModel& model) {
    auto force = force_model(scene.spring, "joint", scene.name);
    if (!force) return velor_utils::error(force.error());
    EqualityJoint out;
    out.force_model = *force;
    out.active = scene.active;
    auto a = model.get_joint_by_name(scene.joint_a);
    if (!a) return scene_error(a.error());
    out.joint_a = (*a)->low_joint;
    if (scene.joint_b) {
        auto b = model.get_joint_by_name(*scene.joint_b);
        if (!b) return scene_error(b.error());
        out.joint_b = (*b)->low_joint;
    }
    out.polycoeff = scene.polycoeff;
    return out;
}

// Each connect's and weld's weights: those of its two entities summed (a mocap
// body and the world weigh nothing).
void weigh(const velorin_core::model::Model& model, EqualityModel& out) {
    // Holds two entries per constraint, connects first and then welds. The loops that read the
    // weights must keep this order: with 2 connects and 1 weld, the weld's weights are at 4 and 5.
    std::vector<uint64_t> links;
    // A mocap index counts in another table than the low links, so it is replaced by the world's
    // 0. Pushing an entry even here keeps the pairs aligned.
    auto add = [&](const EntityRef& e) { links.push_back(e.kind == EntityRef::Kind::Link ? e.index : 0); };
    for (const EqualityConnect& c : out.connects) {
        add(c.entity_a);
        add(c.entity_b);
    }
    for (const EqualityWeld& w : out.welds) {
        add(w.entity_a);
        add(w.entity_b);
    }
    const std::vector<float> weights = velorin_hl::model::body_inverse_weights(model, links);
    size_t next = 0;
    for (EqualityConnect& c : out.connects) {
        c.inverse_weight = weights[next] + weights[next + 1];
        next += 2;
    }
    for (EqualityWeld& w : out.welds) {
        w.inverse_weight = weights[next] + weights[next + 1];
        next += 2;
    }
}

}  // namespace

// The Resolver reads the site, apparent-link and initial-pose modules from the model, so the link
// tree and the sites must be compiled before this plug-in builds.
std::vector<velorin_hl::compile::PluginDep> EqualityConstraintsBuilder::deps() const {
    return {velorin_hl::compile::dependency<velorin_hl::compile::linktree::CompileLinkTree>(),
            velorin_hl::compile::dependency<velorin_sites::builder::CompileSites>()};
}

velor_utils::Result<void, CompileError> EqualityConstraintsBuilder::build(
    velorin_hl::compile::BuildContext& context) const {
    const kvr::constraint::EqualityConstraintSet& set = context.world.equality_constraint_set;
    EqualityModel model;
    // The empty model is still added, so later code can fetch the module in any scene, but the
    // constraint plug-in is not registered.
    if (set.connects.empty() && set.welds.empty() && set.joints.empty()) {
        context.model.add_module(std::move(model));
        return {};
    }
    // The option changes only this flag. The constraints are still compiled, so a wrong name fails
    // the build even when equality is disabled.
    model.enabled = !context.world.simulate_option.disable_equality;
    const Resolver resolver(context.model);
    for (const auto& scene : set.connects) {
        auto compiled = connect(scene, resolver);
        if (!compiled) return velor_utils::error(compiled.error());
        model.connects.push_back(*compiled);
    }
    for (const auto& scene : set.welds) {
        auto compiled = weld(scene, resolver);
        if (!compiled) return velor_utils::error(compiled.error());
        model.welds.push_back(*compiled);
    }
    const auto& apparent_model = context.model.get<apparent::ApparentModel>();
    for (const auto& scene : set.joints) {
        auto compiled = joint(scene, apparent_model);
        if (!compiled) return velor_utils::error(compiled.error());
        model.joints.push_back(*compiled);
    }
    // Must come after the loops, which fill in the entities it reads, and before the move below,
    // which gives the local model away.
    weigh(context.model, model);
    context.model.add_module(std::move(model));
    context.model.get_mut<velorin_core::pipeline::constraints::ConstraintPluginSet>().add(BuildEqualityConstraints());
    return {};
}

}  // namespace velorin_equality
