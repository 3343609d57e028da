/*
 * Gives access to the links, bodies, joints and geometries of a model and reads or changes their
 * state in one world. SceneTreeViewer finds the model's three tables once and hands out light
 * views made of the viewer and an index. Reads combine the world's kinematics with the offset a
 * merged link has on the low link that carries it. Overrides copy on first write: world_copy puts
 * the model's table into the world and in_world prefers that copy, so the model stays unchanged.
 * Poses are those last stored, so written dof positions don't show in them before the next
 * forward-kinematics pass.
 */
#include "velorin_hl/model/view/scene_tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <Eigen/Eigenvalues>

#include "velor_utils/format.hpp"
#include "velorin_core/anyset/any_set.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/constraint.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_hl/model/inverse_weight.hpp"
#include "velorin_hl/model/link_transforms.hpp"
#include "velorin_hl/model/view/geometry.hpp"

namespace velorin_hl::model::view {

namespace {

using apparent::LowLinkMap;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::RigidBodyInertia;
using velorin_core::data::DofKinematics;
using velorin_core::data::kinematics::GlobalTransforms;
using velorin_core::data::kinematics::LinkKinematics;
using velorin_core::model::Model;

// 2^-16: the slack of the triangle rule, relative to the largest value.
constexpr float kTriangleSlack = 0.000015258789f;

// Turns a missing component into an error naming its type path; the pointer returned is borrowed
// from the model.
template <class T>
velor_utils::Result<const T*> find_component(const Model& model) {
    if (const T* found = model.try_get<T>()) return found;
    return velor_utils::error(fmt::format(velorin_core::anyset::kTypeNotFound, T::kTypePath));
}

// The world's own copy of an overridable model component, made on first use.
template <class T>
T& world_copy(const Model& model, InstanceState& data) {
    // Call it only once a change is certain: the copy stays in the world, and in_world prefers it
    // to the model's table from then on.
    if (T* own = data.try_get_mut<T>()) return *own;
    return data.insert(T(model.modules().query_ref<T>()));
}

// The world's own table, else the model's.
template <class T>
const T& in_world(const Model& model, const InstanceState& data) {
    if (const T* own = data.try_get<T>()) return *own;
    return model.modules().query_ref<T>();
}

// a + b, where a sum that only rounding keeps from zero is zero: a point mass moved onto
// its joint's axis leaves that joint no inertia, not a trace of it.
float cancelled_sum(float a, float b) {
    const float sum = a + b;
    // The tolerance is about 1.9e-6 of the summed magnitudes, so 1 + (-0.999999), which leaves
    // 1e-6, becomes exactly 0, while 1 + (-0.99999) stays near 1e-5.
    return std::fabs(sum) <= 16.0f * std::numeric_limits<float>::epsilon() * (std::fabs(a) + std::fabs(b)) ? 0.0f
                                                                                                            : sum;
}

RigidBodyInertia plus_change(const RigidBodyInertia& body, const RigidBodyInertia& change) {
    RigidBodyInertia out = body;
    out.mass = cancelled_sum(body.mass, change.mass);
    for (size_t i = 0; i < 3; ++i) out.first_moment[i] = cancelled_sum(body.first_moment[i], change.first_moment[i]);
    for (size_t i = 0; i < 6; ++i) out.inertia.data[i] = cancelled_sum(body.inertia.data[i], change.inertia.data[i]);
    return out;
}

bool unit_quaternion(std::span<const float> q) {
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return std::fabs(length - 1.0f) < kUnitTolerance;
}

bool valid_length(float x) { return std::isfinite(x) && x > 0.0f; }

// A rigid body has no principal moment above the sum of the other two. Moments 1, 1, 2 just pass;
// 1, 1, 2.1 fail with a slack of 2^-16 times 2.1.
bool triangle_rule(float a, float b, float c, float slack) {
    return a + b + slack >= c && a + c + slack >= b && b + c + slack >= a;
}

// The result is a change rather than a body: its mass may be zero or negative, so it has no
// meaningful centre of mass.
RigidBodyInertia difference(const RigidBodyInertia& a, const RigidBodyInertia& b) {
    RigidBodyInertia out = a;
    for (size_t i = 0; i < 6; ++i) out.inertia.data[i] -= b.inertia.data[i];
    out.mass -= b.mass;
    out.first_moment = out.first_moment - b.first_moment;
    return out;
}

}  // namespace

Quat pose_quat(const Mat3& m) {
    const Quat q = korvane_math::quat_from_rotation(m);
    // q and -q are the same rotation, so only the sign is settled here: a half turn about z has
    // trace -1 and comes out negated.
    if (m(0, 0) + m(1, 1) + m(2, 2) > 0.0f) return q;
    return {-q.x, -q.y, -q.z, -q.w};
}

// ---- the viewer ----------------------------------------------------------

velor_utils::Result<SceneTreeViewer> SceneTreeViewer::create(const Model& model) {
    // Fails at the first missing component. The viewer keeps raw pointers, so the model must
    // outlive it and the views it hands out.
    SceneTreeViewer viewer;
    viewer.model_ = &model;
    auto scene = find_component<velorin_core::model::LowPhyScene>(model);
    if (!scene) return velor_utils::error(scene.error());
    auto apparent = find_component<apparent::ApparentModel>(model);
    if (!apparent) return velor_utils::error(apparent.error());
    auto sets = find_component<apparent::MeshVariantSets>(model);
    if (!sets) return velor_utils::error(sets.error());
    viewer.scene_ = *scene;
    viewer.apparent_ = *apparent;
    viewer.variant_sets_ = *sets;
    return viewer;
}

velor_utils::Result<LinkView> SceneTreeViewer::get_link_by_name(std::string_view name) const {
    const auto found = apparent_->link_by_name.find(std::string(name));
    if (found == apparent_->link_by_name.end()) return velor_utils::error(fmt::format(kLinkNotFound, name));
    return link(found->second);
}

velor_utils::Result<JointView> SceneTreeViewer::get_joint_by_name(std::string_view name) const {
    const auto found = apparent_->joint_by_name.find(std::string(name));
    if (found == apparent_->joint_by_name.end()) {
        return velor_utils::error(fmt::format(apparent::kJointNotFound, name));
    }
    return joint(found->second);
}

velor_utils::Result<geometry::GeometryView> SceneTreeViewer::get_geom_by_name(std::string_view name) const {
    const auto found = apparent_->geometry_by_name.find(std::string(name));
    if (found == apparent_->geometry_by_name.end()) {
        return velor_utils::error(fmt::format(geometry::kGeomNotFound, name));
    }
    return geometry::GeometryView(*this, found->second);
}

LinkView SceneTreeViewer::link(uint64_t index) const { return {*this, index}; }
BodyView SceneTreeViewer::body(uint64_t index) const { return {*this, index}; }
JointView SceneTreeViewer::joint(uint64_t index) const { return {*this, index}; }

// ---- links ---------------------------------------------------------------

uint64_t LinkView::low_index() const { return apparent::low_slot(low_map(), viewer_.low_scene().links.size()); }

PluckerTransform LinkView::get_transform_from_low(const InstanceState& data) const {
    return apparent::link_transform(low_map(), data.get<GlobalTransforms>().transforms,
                                    viewer_.low_scene().links.size());
}

Pose LinkView::get_pose(const InstanceState& data) const {
    const PluckerTransform t = get_transform_from_low(data);
    return {pose_quat(t.rotation), t.position};
}

// Only the position moves to the centre of mass; the orientation stays that of the link, not of
// its principal axes.
Pose LinkView::get_com_pose(const InstanceState& data) const {
    const PluckerTransform t = get_transform_from_low(data);
    const auto& inertias = velorin_core::model::overridable<apparent::ApparentLinkInertias>(viewer_.model(), data);
    const Vec3 com = inertias.values[index_].center_of_mass();
    return {pose_quat(t.rotation), t.position + t.rotation * com};
}

std::array<float, 6> LinkView::get_vel(const InstanceState& data) const {
    // Returns zeros for a mocap link ahead of the std::get below, which throws when the target
    // isn't a Link.
    if (is_mocap()) return {};
    const uint64_t low = low_index();
    const auto& velocity = data.get<LinkKinematics>().velocities[low];
    const Mat3& r = data.get<GlobalTransforms>().transforms[low].rotation;
    // The stored velocity is in the low link's own axes; r turns both parts to world axes.
    const Vec3 w = r * velocity.angular;
    Vec3 v = r * velocity.linear;
    // A merged link turns with its carrier, so its origin gains the cross product of w and the
    // offset: a spin of 2 about z with offset (0.5, 0, 0) adds (0, 1, 0).
    if (const auto& offset = std::get<LowLinkMap::Link>(low_map().target).offset) {
        v = v + korvane_math::cross(w, r * offset->translation);
    }
    return {w[0], w[1], w[2], v[0], v[1], v[2]};
}

velor_utils::Result<void> LinkView::set_pose_unchecked(InstanceState& data, const Pose& pose) const {
    if (!is_mocap()) return velor_utils::error(std::string(kNotMocap));
    // Goes straight into the stored world transforms, with the quaternion taken as given. Other
    // links are refused above, as forward kinematics computes their poses.
    auto& slot = data.get_mut<GlobalTransforms>().transforms[low_index()];
    slot.rotation = pose.rotation.rotation_matrix();
    slot.position = pose.translation;
    return {};
}

// A force or torque in world axes waits in the world's dynamics for the
// rotation of the next forward-kinematics pass: the stored poses may be older
// than the positions (a fresh world, a reset, written positions).
void LinkView::add_external_force(InstanceState& data, const ExternalForce& applied) const {
    if (is_mocap()) return;
    const uint64_t low = low_index();
    const auto& offset = std::get<LowLinkMap::Link>(low_map().target).offset;
    // The point is in the link's frame; without one the force acts through
    // the link's own origin, which a merged link has away from its carrier's.
    const Vec3 point = applied.point.value_or(Vec3::zero());
    const Vec3 p = offset ? offset->rotation * point + offset->translation : point;
    auto& dynamics = data.get_mut<velorin_core::data::DynamicsData>();
    if (!applied.local) {
        dynamics.add_world_force(low, applied.force, p);
        return;
    }
    const Vec3 f = offset ? offset->rotation * applied.force : applied.force;
    // The moment is taken about the carrier's origin: f = (1, 0, 0) at p = (0, 0, 1) gives (0, 1,
    // 0).
    dynamics.add_external_force(low, ForceVector{korvane_math::cross(p, f), f});
}

void LinkView::add_external_torque(InstanceState& data, const Vec3& torque, bool local) const {
    if (is_mocap()) return;
    const uint64_t low = low_index();
    auto& dynamics = data.get_mut<velorin_core::data::DynamicsData>();
    if (!local) {
        dynamics.add_world_torque(low, torque);
        return;
    }
    // A torque has no point of action, so a merged link needs just the rotation of its offset and
    // not the translation.
    const auto& offset = std::get<LowLinkMap::Link>(low_map().target).offset;
    const Vec3 moment = offset ? offset->rotation * torque : torque;
    dynamics.add_external_force(low, ForceVector{moment, Vec3::zero()});
}

// Centre of mass and inertia about it are kept, so a heavier link doesn't gain rotational inertia
// about its centre.
bool LinkView::override_mass(InstanceState& data, float mass) const {
    return override_mass_properties(data, mass, std::nullopt, std::nullopt);
}

bool LinkView::override_center_of_mass(InstanceState& data, const Vec3& com) const {
    return override_mass_properties(data, std::nullopt, com, std::nullopt);
}

// t lists xx, yy, zz, xy, xz, yz about the centre of mass. The tensor passes only if it is finite,
// positive definite and obeys the triangle rule, as a real body's does.
bool LinkView::override_inertia(InstanceState& data, const std::array<float, 6>& t) const {
    if (!std::all_of(t.begin(), t.end(), [](float x) { return std::isfinite(x); })) return false;
    Eigen::Matrix3f m;
    m << t[0], t[3], t[4], t[3], t[1], t[5], t[4], t[5], t[2];
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> solver(m, Eigen::EigenvaluesOnly);
    const Eigen::Vector3f lambda = solver.eigenvalues();
    for (int i = 0; i < 3; ++i) {
        // isnormal drops zero, subnormal, infinite and NaN values; the sign test drops the
        // negative ones.
        if (!(std::isnormal(lambda[i]) && lambda[i] > 0.0f)) return false;
    }
    float largest = 0.0f;
    for (float x : t) largest = std::max(largest, std::fabs(x));
    if (!triangle_rule(lambda[0], lambda[1], lambda[2], largest * kTriangleSlack)) return false;
    // SymMat3 takes the upper triangle row by row, hence the reordering to xx, xy, xz, yy, yz, zz.
    return override_mass_properties(data, std::nullopt, std::nullopt, SymMat3{{t[0], t[3], t[4], t[1], t[5], t[2]}});
}

bool LinkView::override_principal_inertia(InstanceState& data, const Vec3& moments, const Quat& rotation) const {
    float largest = 0.0f;
    for (size_t i = 0; i < 3; ++i) {
        if (!valid_length(moments[i])) return false;
        largest = std::max(largest, moments[i]);
    }
    if (!triangle_rule(moments[0], moments[1], moments[2], largest * kTriangleSlack)) return false;
    const Mat3 r = rotation.rotation_matrix();
    // Scaling column j of r by moment j forms r * diag(moments), and the product with the
    // transpose gives the tensor of those principal moments turned by rotation.
    Mat3 scaled = r;
    for (size_t row = 0; row < 3; ++row) {
        for (size_t col = 0; col < 3; ++col) scaled(row, col) *= moments[col];
    }
    const Mat3 tensor = scaled * korvane_math::transpose(r);
    return override_inertia(data, {tensor(0, 0), tensor(1, 1), tensor(2, 2), tensor(0, 1), tensor(0, 2), tensor(1, 2)});
}

// Applies whichever values are given and keeps the rest from the world's current state, so
// successive overrides add up. The checks precede the first write: false means nothing changed.
bool LinkView::override_mass_properties(InstanceState& data, std::optional<float> mass, std::optional<Vec3> com,
                                        std::optional<SymMat3> about_com) const {
    if (!mass && !com && !about_com) return true;
    const auto* span = std::get_if<LowLinkMap::Link>(&low_map().target);
    if (span == nullptr || span->start == 0) return false;
    if (mass && !valid_length(*mass)) return false;
    if (com && !std::all_of(com->data, com->data + 3, [](float x) { return std::isfinite(x); })) return false;

    const Model& model = viewer_.model();
    const auto& inertias = in_world<apparent::ApparentLinkInertias>(model, data);
    const RigidBodyInertia old = inertias.values[index_];
    const Vec3 old_com = old.center_of_mass();
    const float new_mass = mass.value_or(old.mass);
    const Vec3 new_com = com.value_or(old_com);
    const SymMat3 new_about_com = about_com.value_or(inertias.about_center(index_));
    const RigidBodyInertia updated = RigidBodyInertia::from_com(new_mass, new_com, new_about_com);

    // The low body may hold several merged links, so it gets a change, not a new value: raising
    // this link from 2 to 3 turns a low mass of 10 into 11.
    RigidBodyInertia change = difference(updated, old);
    if (span->offset) {
        const PluckerTransform placement{span->offset->rotation, span->offset->translation};
        // Each state is moved to the carrier's frame before subtracting, since a bare difference
        // can have zero mass, which leaves it no centre of mass.
        change = difference(placement.transform_rigid_to_parent(updated), placement.transform_rigid_to_parent(old));
    }
    const auto& low_now = in_world<velorin_core::model::LinkInertias>(model, data).values;
    // A point mass moved onto its joint's axis leaves a dof without inertia, which the loader
    // refuses for such a body: so is the override.
    if (com && gives_a_dof_no_inertia(data, low_now, change)) return false;
    RigidBodyInertia& low_body = world_copy<velorin_core::model::LinkInertias>(model, data).values[low_index()];
    low_body = plus_change(low_body, change);
    // Both tables are updated together, because the next override takes its old values from this
    // one and applies the difference to the low one.
    world_copy<apparent::ApparentLinkInertias>(model, data).set(index_, updated, new_about_com);
    return true;
}

bool LinkView::gives_a_dof_no_inertia(const InstanceState& data, const std::vector<RigidBodyInertia>& bodies,
                                      const RigidBodyInertia& change) const {
    const auto& scene = viewer_.low_scene();
    const auto& armatures = in_world<velorin_core::model::joint::JointArmatures>(viewer_.model(), data).values;
    std::vector<RigidBodyInertia> changed = bodies;
    changed[low_index()] = plus_change(changed[low_index()], change);
    // Held to the entries the dofs had: a point mass moved onto its joint takes
    // its dof's entry down with its pivot, to rounding, at every point of the axis.
    const std::vector<double> entries = dof_entry_scales(scene, bodies, armatures);
    std::vector<uint64_t> after = degenerate_links(scene, changed, armatures, entries);
    if (after.empty()) return false;
    // Links that were degenerate before don't count against the change; only newly degenerate ones
    // do. This second search runs only if the first finds something.
    const std::vector<uint64_t> before = degenerate_links(scene, bodies, armatures);
    return std::any_of(after.begin(), after.end(), [&](uint64_t link) {
        return std::find(before.begin(), before.end(), link) == before.end();
    });
}

std::optional<LinkView> DescendentLinksIter::next() {
    const auto& links = viewer_.apparent().links;
    while (!done_) {
        const auto& children = links[current_].children;
        if (position_ < children.size()) return viewer_.link(children[position_++]);
        const auto& parent = links[current_].parent;
        // The stop test comes before the climb, so the walk doesn't rise above stop_; done_ then
        // makes later calls return nothing.
        if (current_ == stop_ || !parent) {
            done_ = true;
            break;
        }
        const auto& siblings = links[*parent].children;
        // Resumes at the parent just behind the link being left: leaving 5 among siblings {3, 5,
        // 8} sets the position to 2, so 8 comes next.
        position_ = size_t(std::find(siblings.begin(), siblings.end(), current_) - siblings.begin()) + 1;
        current_ = *parent;
    }
    return std::nullopt;
}

// ---- bodies --------------------------------------------------------------

const apparent::FloatingBase* BodyView::floating_base() const {
    const auto& kind = body().kind;
    if (kind.tag != apparent::ApparentBodyKind::Tag::Free) return nullptr;
    return &viewer_.apparent().floating_bases[kind.floating_base];
}

// Spans from the first to the last dof, which takes the base and the joints of a body to lie back
// to back. A free base with six one-dof joints from 0 on has positions {0, 13} and velocities {0,
// 12}.
DofRange BodyView::range(bool positions, bool with_base) const {
    const auto& joints = viewer_.low_scene().joints;
    auto first_of = [&](uint64_t low) { return positions ? joints[low].dof_pos_index : joints[low].dof_vel_index; };
    auto end_of = [&](uint64_t low) {
        return first_of(low) + (positions ? joints[low].coordinate_count() : joints[low].dof_count());
    };
    const apparent::FloatingBase* base = with_base ? floating_base() : nullptr;
    const auto& b = body();
    const auto& apparent_joints = viewer_.apparent().joints;
    std::optional<uint64_t> first, end;
    if (base) {
        first = first_of(base->low_joint);
        end = end_of(base->low_joint + 1);  // translation, then rotation
    }
    // The test also keeps joint_count - 1 from wrapping; with neither base nor joints the range is
    // empty.
    if (b.joint_count > 0) {
        if (!first) first = first_of(apparent_joints[b.joint_start].low_joint);
        end = end_of(apparent_joints[b.joint_start + b.joint_count - 1].low_joint);
    }
    if (!first) return {};
    return {*first, *end - *first};
}

DofRange BodyView::dof_pos_indices() const { return range(true, true); }
DofRange BodyView::dof_vel_indices() const { return range(false, true); }
DofRange BodyView::joint_dof_pos_indices() const { return range(true, false); }
DofRange BodyView::joint_dof_vel_indices() const { return range(false, false); }

// Walks the values in the layout of the dof positions: three for the base position and four for
// its quaternion, then four per ball joint and one per other joint. Values too short to hold a
// quaternion skip its test, as the length is checked in set_dof_pos_unchecked.
velor_utils::Result<void> BodyView::check_dof_pos(std::span<const float> values, bool include_floating_base) const {
    size_t offset = 0;
    if (floating_base() && include_floating_base) {
        if (values.size() >= 7 && !unit_quaternion(values.subspan(3, 4))) {
            return velor_utils::error(
                fmt::format(kBaseQuaternionInvalid, velor_utils::format::debug(values.subspan(3, 4))));
        }
        offset = 7;
    }
    const auto& b = body();
    for (uint64_t j = b.joint_start; j < b.joint_start + b.joint_count; ++j) {
        const auto& joint = viewer_.apparent().joints[j].joint;
        if (joint.type_ != korvane_scene_descriptor::multibody::joint::JointType::Ball) {
            offset += 1;
            continue;
        }
        if (offset + 4 <= values.size() && !unit_quaternion(values.subspan(offset, 4))) {
            return velor_utils::error(fmt::format(kJointQuaternionInvalid, joint.name.value_or(""),
                                                  velor_utils::format::debug(values.subspan(offset, 4))));
        }
        offset += 4;
    }
    // Runs last, so a NaN inside a quaternion is reported as an invalid quaternion.
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            return velor_utils::error(fmt::format(velorin_core::data::kDofPosNotFinite, i, values[i]));
        }
    }
    return {};
}

velor_utils::Result<void> BodyView::set_dof_pos(InstanceState& data, std::span<const float> values,
                                                bool include_floating_base) const {
    if (auto checked = check_dof_pos(values, include_floating_base); !checked) return checked;
    return set_dof_pos_unchecked(data, values, include_floating_base);
}

velor_utils::Result<void> BodyView::set_dof_pos_unchecked(InstanceState& data, std::span<const float> values,
                                                          bool include_floating_base) const {
    // Without the base the values start at the first joint, so the expected length is shorter by 7
    // on a free body.
    const DofRange target = floating_base() && include_floating_base ? dof_pos_indices() : joint_dof_pos_indices();
    if (values.size() != target.length) {
        return velor_utils::error(fmt::format(velorin_core::data::kDofPosLength, target.length, values.size()));
    }
    data.get_mut<DofKinematics>().set_pos(target.first, values);
    return {};
}

// ---- joints --------------------------------------------------------------

void JointView::set_armature_override(InstanceState& data, float value) const {
    // A negative or non-finite value is ignored without a report, and before the table is copied
    // into the world.
    if (!std::isfinite(value) || value < 0.0f) return;
    world_copy<velorin_core::model::joint::JointArmatures>(viewer_.model(), data).values[joint().low_joint] = value;
}

void JointView::set_frictionloss_override(InstanceState& data, float value) const {
    if (!std::isfinite(value) || value < 0.0f) return;
    world_copy<velorin_core::model::constraint::JointFrictionLosses>(viewer_.model(), data).values[joint().low_joint] =
        value;
}

}  // namespace velorin_hl::model::view
