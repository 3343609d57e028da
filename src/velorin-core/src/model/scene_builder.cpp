/*
 * Assembles a scene link by link and installs it, with its side tables, into a model. Each added
 * link brings exactly one joint and appends to parallel arrays, so links, joints, dofs and
 * inertias stay aligned by index. Link 0 is the world and has no joint, which puts the joint of
 * link i at index i - 1. Materials must be pushed before the colliders that use them, and parents
 * before their children. The install step validates the whole scene, derives the articulations and
 * dof tables, and then moves everything out of the builder.
 */
#include "velorin_core/model/scene_builder.hpp"

#include <cmath>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/inertia_resolution.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene_validation.hpp"
#include "velorin_core/model/subtree.hpp"

namespace velorin_core::model::scene_builder {

namespace {

using joint::JointType;

// The motion-subspace columns of a joint type, (angular; linear) in the link frame.
void append_subspace_columns(std::vector<float>& axes, JointType type, const Vec3& axis) {
    // Each column takes six floats, so a hinge about z appends 0, 0, 1, 0, 0, 0, and a slide along
    // z appends 0, 0, 0, 0, 0, 1.
    auto column = [&axes](const Vec3& angular, const Vec3& linear) {
        axes.insert(axes.end(), {angular[0], angular[1], angular[2], linear[0], linear[1], linear[2]});
    };
    switch (type) {
        case JointType::Hinge:
            column(axis, Vec3::zero());
            break;
        case JointType::Slide:
            column(Vec3::zero(), axis);
            break;
        case JointType::R3:
            for (size_t k = 0; k < 3; ++k) column(Vec3::unit(k), Vec3::zero());
            break;
        case JointType::T3:
            for (size_t k = 0; k < 3; ++k) column(Vec3::zero(), Vec3::unit(k));
            break;
    }
}

// k when the axis is exactly the unit vector e_k, else -1.
int8_t principal_axis(const Vec3& axis) {
    for (size_t k = 0; k < 3; ++k) {
        // The comparison is exact: a reversed axis or one off by a rounding gives -1.
        if (axis == Vec3::unit(k)) return static_cast<int8_t>(k);
    }
    return -1;
}

}  // namespace

// The world gets a zero inertia so that link_inertias_ can be indexed by link from the start.
LowPhySceneBuilder::LowPhySceneBuilder(uint64_t options_head) {
    scene_.options_head = options_head;
    scene_.links.push_back(scene::Link{});
    link_inertias_.push_back(RigidBodyInertia::zero());
}

// Tests a link against the builder's present state without changing it. The new link will get the
// index links.size(), so a parent must be smaller, which rules out cycles and self-parenting.
std::optional<std::string> LowPhySceneBuilder::description_error(const LowLinkDesc& description) const {
    const uint64_t link = scene_.links.size();
    if (description.parent >= link) {
        return fmt::format(kInvalidParentLink, description.parent);
    }
    scene_validation::LinkValues values;
    values.link = link;
    values.joint_type = static_cast<uint8_t>(description.type);
    values.axis = description.axis;
    values.local_transform = description.local_transform;
    values.inertia = description.inertia;
    // One finite bound is enough to make a limit; two infinite ones mean the joint is free.
    const bool limited = std::isfinite(description.lower) || std::isfinite(description.upper);
    if (limited && (description.type == JointType::Hinge || description.type == JointType::Slide)) {
        values.lower = description.lower;
        values.upper = description.upper;
    }
    if (limited) values.force_type = description.force.force_type;
    values.stiffness = description.stiffness;
    values.damping = description.damping;
    values.armature = description.armature;
    values.frictionloss = description.frictionloss;
    values.frictionloss_damping = description.frictionloss_damping;
    values.frictionloss_impedance = description.frictionloss_impedance;
    return scene_validation::link_error(values);
}

// Returns the error as a value where add_link ends in a fatal error; both share the check and
// leave the builder untouched on refusal.
velor_utils::Result<uint64_t> LowPhySceneBuilder::try_add_link(const LowLinkDesc& description) {
    if (std::optional<std::string> error = description_error(description)) return velor_utils::error(std::move(*error));
    return add_checked_link(description);
}

uint64_t LowPhySceneBuilder::add_link(const LowLinkDesc& description) {
    if (std::optional<std::string> error = description_error(description)) velor_utils::fatal(*error);
    return add_checked_link(description);
}

// Expects a description that description_error has accepted. The position and velocity counters
// still hold the totals before this joint while springs, limits and the joint itself are recorded,
// so they serve as its start indices.
uint64_t LowPhySceneBuilder::add_checked_link(const LowLinkDesc& description) {
    scene::LowPhyScene& s = scene_;
    friction_losses_.push_back(description.frictionloss);

    const JointType type = description.type;
    const uint64_t dofs = joint::dof_count(type);
    const bool one_dof = type == JointType::Hinge || type == JointType::Slide;
    // A ball joint's damper acts on each of its three dofs; it has no spring.
    const bool damped_ball = type == JointType::R3 && description.mode != SpringMode::None;
    // Every branch appends one joint_force_dampings entry per joint and one dof_acc_dampings entry
    // per dof. Skipping either would shift the values of all later joints.
    if ((one_dof || damped_ball) && description.mode != SpringMode::None) {
        const bool acceleration = description.mode == SpringMode::Acceleration;
        if (acceleration) {
            // Acceleration damping is kept per dof and force damping per joint, with zero written
            // to the one not in use.
            s.dof_acc_dampings.insert(s.dof_acc_dampings.end(), dofs, std::max(description.damping, 0.0f));
            s.joint_force_dampings.push_back(0.0f);
        } else {
            s.dof_acc_dampings.insert(s.dof_acc_dampings.end(), dofs, 0.0f);
            s.joint_force_dampings.push_back(description.damping > 0.0f ? description.damping : 0.0f);
        }
        if (one_dof) {
            s.dof_springs.push_back(joint::DofSpring{s.num_dof_pos, s.num_dof_vel, description.stiffness,
                                                     description.target_pos, acceleration});
        }
    } else {
        s.joint_force_dampings.push_back(0.0f);
        s.dof_acc_dampings.insert(s.dof_acc_dampings.end(), dofs, 0.0f);
    }

    // The index refers to dof_limits for a hinge or slide and to spherical_limits for a ball, so
    // it must be read together with the joint type.
    uint64_t limit = kNoIndex;
    const bool limited = std::isfinite(description.lower) || std::isfinite(description.upper);
    if (limited && one_dof) {
        limit = s.dof_limits.size();
        s.dof_limits.push_back(
            joint::DofLimit{description.force, s.num_dof_vel, s.num_dof_pos, description.lower, description.upper});
    } else if (limited && type == JointType::R3) {
        limit = s.spherical_limits.size();
        // A ball's limit keeps the upper bound alone.
        s.spherical_limits.push_back(
            joint::SphericalLimit{description.force, s.num_dof_vel, s.num_dof_pos, description.upper});
    }

    const uint64_t link_index = s.links.size();
    const uint64_t joint_index = s.joints.size();
    s.joints.joints.push_back(joint::Joint{s.num_dof_pos, s.num_dof_vel, limit, link_index,
                                           description.frictionloss_damping, description.frictionloss_impedance,
                                           description.axis, description.carried_value, type});
    armatures_.push_back(description.armature);
    append_subspace_columns(s.subspace_axes, type, description.axis);
    // Advanced after all uses above. Positions and velocities drift apart at a ball, which has 4
    // coordinates but 3 dofs: hinge, ball, hinge start at positions 0, 1, 5 and velocities 0, 1,
    // 4.
    s.num_dof_pos += joint::coordinate_count(type);
    s.num_dof_vel += dofs;

    scene::Link link;
    link.parent = description.parent;
    link.local_transform = description.local_transform;
    link.joint = joint_index;
    link.is_virtual = !description.inertia.has_value();
    // A link without inertia starts as pass-through; push_collider clears the flag if it receives
    // a collider.
    link.pass_through = link.is_virtual;
    // Exact comparison, so a rotation that is merely close to identity counts as rotated.
    link.unrotated = description.local_transform.rotation == korvane_math::Mat3::identity();
    link.hinge_axis = type == JointType::Hinge ? principal_axis(description.axis) : int8_t{-1};
    s.links.push_back(std::move(link));
    // Kept where float32 resolves it about the centre of mass (a tiny moment far out).
    link_inertias_.push_back(description.inertia ? inertia_resolution::resolvable(*description.inertia)
                                                 : RigidBodyInertia::zero());
    s.links[description.parent].children.push_back(link_index);
    return link_index;
}

uint64_t LowPhySceneBuilder::add_mocap(const PluckerTransform& pose) {
    scene_.mocaps.push_back(scene::Mocap{{}, pose});
    return scene_.mocaps.size() - 1;
}

uint64_t LowPhySceneBuilder::push_material(const collider::PhysMaterial& material) {
    materials_.push_back(material);
    return materials_.size() - 1;
}

// Returns the collider's scene index, which is also recorded with its owner, be it a link or a
// mocap. The material index and the owner index are both checked before the collider is stored.
uint64_t LowPhySceneBuilder::push_collider(const collider::Collider& collider) {
    if (collider.material >= materials_.size()) {
        velor_utils::fatal(fmt::format(kMaterialOutOfRange, collider.material, materials_.size()));
    }
    const uint64_t index = scene_.colliders.size();
    if (collider.owner.is_link()) {
        scene::Link& link = checked(scene_.links, collider.owner.index);
        link.colliders.push_back(index);
        link.pass_through = false;  // a link with colliders is a body of its own
    } else {
        checked(scene_.mocaps, collider.owner.index).colliders.push_back(index);
    }
    scene_.colliders.push_back(collider);
    return index;
}

// Finds for each link the nearest ancestor that is not pass-through, then moves the scene out.
// Call it after the colliders are in, since they change pass_through, and after the compute steps,
// which need the scene in place.
scene::LowPhyScene LowPhySceneBuilder::take_scene() {
    std::vector<scene::Link>& links = scene_.links;
    // Parents have smaller indices: a parent's own body parent is known before its children's.
    for (scene::Link& link : links) {
        link.body_parent = link.parent;
        // If link 2 is pass-through under link 1, a child of 2 gets body parent 1. A longer run of
        // pass-through links resolves the same way, one step per link.
        if (link.parent && links[*link.parent].pass_through) link.body_parent = links[*link.parent].body_parent;
    }
    return std::move(scene_);
}

std::optional<std::string> LowPhySceneBuilder::scene_error(const Model& model) const {
    return scene_validation::scene_error(scene_, model, link_inertias_, armatures_, friction_losses_,
                                         materials_.size());
}

// Groups links into articulations, one for each link attached directly to the world plus its
// descendants. A group must occupy a contiguous range of link indices, so a subtree has to be
// finished before the next root is added. Earlier results are cleared first, so a repeated call
// starts afresh.
void LowPhySceneBuilder::compute_articulations() {
    scene::LowPhyScene& s = scene_;
    articulation::ArticulationSet& set = s.articulations;
    set.articulations.clear();
    // The world belongs to no articulation and keeps kNoIndex.
    set.link_to_articulation.assign(s.links.size(), kNoIndex);
    set.mass_matrix_size = 0;

    struct Open {
        uint64_t link_start;
        uint64_t link_count;
        bool has_acceleration_damping;
    };
    // The group being collected; it is built when the next root appears or the links run out.
    std::optional<Open> open;
    uint64_t running_offset = 0;

    auto build = [&](const Open& o) {
        articulation::Articulation a;
        a.link_start = o.link_start;
        a.link_count = o.link_count;
        a.joint_start = s.links[o.link_start].joint;
        // Holds because each link has its own joint, added in the same order.
        a.joint_count = o.link_count;
        a.dof_start = s.joints[a.joint_start].dof_vel_index;
        a.has_acceleration_damping = o.has_acceleration_damping;
        for (uint64_t link = o.link_start; link < o.link_start + o.link_count; ++link) {
            const joint::Joint& j = s.joints[s.links[link].joint];
            const uint64_t start = j.dof_vel_index - a.dof_start;
            const uint64_t end = start + j.dof_count();
            a.link_dof_ranges.emplace_back(start, end);
            const uint64_t parent = *s.links[link].parent;
            int64_t parent_dof = -1;
            if (parent != 0) {
                // The first dof of a link hangs on the last dof of its parent link. Ranges are
                // relative to the articulation, and the parent's range is already there because
                // parents come first.
                parent_dof = static_cast<int64_t>(a.link_dof_ranges[parent - o.link_start].second) - 1;
            }
            for (uint64_t d = start; d < end; ++d) {
                // Further dofs of the same joint chain onto each other: a hinge followed by a ball
                // gives -1, 0, 1, 2.
                a.dof_parents.push_back(d == start ? parent_dof : static_cast<int64_t>(d) - 1);
            }
            a.dof_count = end;
        }
        a.single_chain = true;
        for (uint64_t d = 0; d < a.dof_parents.size(); ++d) {
            // True while each dof's parent is the one just before it. Two hinges on the same
            // parent hinge give -1, 0, 0, and the last entry breaks the chain.
            a.single_chain = a.single_chain && a.dof_parents[d] == static_cast<int64_t>(d) - 1;
        }
        // Each articulation owns a dense square block, laid end to end: 2 and 3 dofs give offsets
        // 0 and 4 and a total size of 13.
        a.mass_matrix_offset = running_offset;
        running_offset += a.dof_count * a.dof_count;
        set.mass_matrix_size += a.dof_count * a.dof_count;
        const uint64_t index = set.articulations.size();
        for (uint64_t link = o.link_start; link < o.link_start + o.link_count; ++link) {
            set.link_to_articulation[link] = index;
        }
        set.articulations.push_back(std::move(a));
    };

    for (uint64_t link = 1; link < s.links.size(); ++link) {
        const std::optional<uint64_t>& parent = s.links[link].parent;
        if (!parent) velor_utils::fatal(kParentMustExistForNonBase);
        if (*parent == 0) {
            if (open) build(*open);
            open = Open{link, 1, false};
        } else {
            if (!open) velor_utils::fatal(kBuilderMustExist);
            // With links 1 and 2 in one group and 3 starting another, a link 4 under 2 would split
            // the first range, so it is fatal.
            if (*parent < open->link_start) velor_utils::fatal(kParentBeforeArticulation);
            ++open->link_count;
        }
        const joint::Joint& j = s.joints[s.links[link].joint];
        for (uint64_t d = j.dof_vel_index; d < j.dof_vel_index + j.dof_count(); ++d) {
            // One damped dof is enough to mark the whole articulation.
            if (s.dof_acc_dampings[d] > 0.0f) open->has_acceleration_damping = true;
        }
    }
    // The last group has no following root to close it.
    if (open) build(*open);
}

// Maps each velocity dof to its link, and detects scenes in which positions and velocities share
// one numbering.
void LowPhySceneBuilder::compute_dof_to_link() {
    scene::LowPhyScene& s = scene_;
    s.dof_to_link.assign(s.num_dof_vel, 0);
    uint64_t run = 0;
    bool euclidean = true;
    for (uint64_t link = 1; link < s.links.size(); ++link) {
        const joint::Joint& j = s.joints[s.links[link].joint];
        for (uint64_t d = j.dof_vel_index; d < j.dof_vel_index + j.dof_count(); ++d) s.dof_to_link[d] = link;
        euclidean = euclidean && j.type != JointType::R3 && j.dof_pos_index == run && j.dof_vel_index == run;
        run += j.dof_count();
    }
    // The run is the full dof count or zero: a hinge and a T3 joint give 4, while a single ball
    // anywhere gives 0.
    s.joints.euclidean_run = euclidean && run == s.num_dof_pos && run == s.num_dof_vel ? run : 0;
}

}  // namespace velorin_core::model::scene_builder

namespace velorin_core::model {

// Consumes the builder. A refused scene returns its error before any module is added, so the model
// stays as it was.
velor_utils::Result<void> install_scene(Model& model, LowPhySceneBuilder&& builder) {
    // Nothing is computed from, or stored of, a scene that is refused.
    if (std::optional<std::string> error = builder.scene_error(model)) return velor_utils::error(std::move(*error));
    // Both steps write into the builder's scene, so they must come before take_scene moves it
    // away.
    builder.compute_articulations();
    builder.compute_dof_to_link();
    const scene::LowPhyScene& scene = model.add_module(builder.take_scene());
    const link::LinkInertias& inertias = model.add_module(builder.take_link_inertias());
    model.add_module(builder.take_armatures());
    model.add_module(builder.take_friction_losses());
    model.add_module(builder.take_materials());
    // Built last, from the scene and inertias as the model now holds them, since the builder's own
    // have been moved out.
    model.add_module(subtree::SubtreeModel(scene, inertias));
    return {};
}

}  // namespace velorin_core::model
