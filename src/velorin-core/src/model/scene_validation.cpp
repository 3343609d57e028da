/*
 * Checks a finished scene and the model's options, and returns the first problem found as a
 * formatted message, or an empty optional when every check passes. The references between tables
 * come first, because the later steps index those tables with no bounds check of their own. Each
 * link is then flattened into a LinkValues and passed through an ordered list of value checks,
 * followed by the mocaps and colliders. A single walk over the links then gives the articulation
 * sizes that the depth and mass matrix checks share. The options come last, if the model has them.
 */
#include "velorin_core/model/scene_validation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "velor_utils/slice.hpp"
#include "velorin_core/model/asset/convex.hpp"
#include "velorin_core/model/asset/sdf.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/model/inertia_resolution.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_core::model::scene_validation {

namespace {

using korvane_math::Mat3;
using korvane_math::Quat;
using korvane_math::Vec3;
using Error = std::optional<std::string>;

// Returns an engaged optional, so callers can write `return refuse(...)` while nullopt stands for
// a pass. The message is a runtime format string: its placeholders are matched with the arguments
// when it is formatted, not at compile time.
template <class... Args>
Error refuse(std::string_view message, const Args&... args) {
    return fmt::format(fmt::runtime(message), args...);
}

bool finite(float value) { return std::isfinite(value); }
bool finite(const Vec3& v) { return finite(v[0]) && finite(v[1]) && finite(v[2]); }
bool finite(const Mat3& m) {
    for (const float value : m.data) {
        if (!finite(value)) return false;
    }
    return true;
}

std::string text(const Vec3& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }
std::string text(const Mat3& m) { return fmt::format("[{}]", fmt::join(m.data, ", ")); }

// Tests that the rows are orthonormal within kUnitTolerance, then that the determinant is
// positive. The second test is needed because a reflection such as diag(1, 1, -1) passes every dot
// product but has determinant -1.
bool is_rotation(const Mat3& r) {
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            float dot = 0.0f;
            for (size_t k = 0; k < 3; ++k) dot += r(i, k) * r(j, k);
            if (std::fabs(dot - (i == j ? 1.0f : 0.0f)) > kUnitTolerance) return false;
        }
    }
    const float det = r(0, 0) * (r(1, 1) * r(2, 2) - r(1, 2) * r(2, 1)) -
                      r(0, 1) * (r(1, 0) * r(2, 2) - r(1, 2) * r(2, 0)) +
                      r(0, 2) * (r(1, 0) * r(2, 1) - r(1, 1) * r(2, 0));
    return det > 0.0f;
}

// The tolerance applies to the length, not to its square. A zero vector is refused as long as
// kUnitTolerance is below 1.
bool is_unit(const Vec3& v) {
    return finite(v) && std::fabs(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - 1.0f) <= kUnitTolerance;
}

// Infinity and NaN fail the finite test; both zeros pass.
bool non_negative(float value) { return finite(value) && value >= 0.0f; }

// How far from zero a diagonal entry of the inertia about the centre of mass
// may lie below: the float32 rounding of the terms it is rebuilt from. A
// tensor turned into the link's frame mixes every entry's rounding into each
// diagonal one, so the bound is the whole tensor's size.
double rounding(const korvane_math::spatial::RigidBodyInertia& inertia) {
    // The mass is a divisor below, so inertia_error calls this only after it has refused masses
    // that are not positive and finite.
    const double m = inertia.mass;
    double size = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        // Each axis adds its diagonal entry and the parallel-axis term first_moment² / m. With
        // mass 2, first moment (4, 0, 0) and diagonal (1, 1, 1) the size is 3 + 16 / 2 = 11.
        size += std::fabs(inertia.inertia(k, k)) +
                static_cast<double>(inertia.first_moment[k]) * inertia.first_moment[k] / m;
    }
    return kInertiaRoundings * std::numeric_limits<float>::epsilon() * size;
}

Error inertia_error(uint64_t link, const korvane_math::spatial::RigidBodyInertia& inertia) {
    // Written as a negated conjunction so that a NaN mass is refused as well. It has to come
    // first, since rounding() divides by the mass.
    if (!(finite(inertia.mass) && inertia.mass > 0.0f)) return refuse(kMass, link, inertia.mass);
    // In double: with the centre far out the parallel-axis terms nearly cancel.
    const inertia_resolution::Sym3 i = inertia_resolution::about_com(inertia);
    // The stored values are tested as well as the derived tensor, and the results are gathered in
    // one flag so that all failures share the message below.
    bool valid = finite(inertia.first_moment);
    for (const float value : inertia.inertia.data) valid = valid && finite(value);
    for (size_t r = 0; r < 3; ++r) {
        // The tensor is symmetric, so the upper triangle (k from r) covers all six distinct
        // entries.
        for (size_t k = r; k < 3; ++k) valid = valid && std::isfinite(i[r][k]);
        // Only a diagonal below what the float32 storage can round away is refused.
        valid = valid && i[r][r] >= -rounding(inertia);
    }
    if (!valid) {
        // The message shows the tensor about the centre of mass, not the stored one, as its upper
        // triangle row by row: 00, 01, 02, 11, 12, 22.
        return refuse(kInertia, link,
                      fmt::format("[{}, {}, {}, {}, {}, {}]", static_cast<float>(i[0][0]), static_cast<float>(i[0][1]),
                                  static_cast<float>(i[0][2]), static_cast<float>(i[1][1]), static_cast<float>(i[1][2]),
                                  static_cast<float>(i[2][2])));
    }
    return std::nullopt;
}

// The checks of one link, in the order they are reported.
using LinkCheck = Error (*)(const LinkValues&);
// link_error stops at the first entry that fails, so the order here decides which message a link
// with several faults gets. The joint type leads, as the axis check further down branches on it.
constexpr LinkCheck kLinkChecks[] = {
    [](const LinkValues& v) -> Error {
        if (v.joint_type > static_cast<uint8_t>(joint::JointType::T3)) return refuse(kJointType, v.link, v.joint_type);
        return std::nullopt;
    },
    [](const LinkValues& v) -> Error { return transform_error(v.link, v.local_transform); },
    [](const LinkValues& v) -> Error {
        // Only hinge and slide joints have their axis tested; for the other types any axis value
        // passes.
        const bool axial = v.joint_type == static_cast<uint8_t>(joint::JointType::Hinge) ||
                           v.joint_type == static_cast<uint8_t>(joint::JointType::Slide);
        if (axial && !is_unit(v.axis)) return refuse(kAxisNotUnit, v.link, text(v.axis), kUnitTolerance);
        return std::nullopt;
    },
    [](const LinkValues& v) -> Error { return v.inertia ? inertia_error(v.link, *v.inertia) : std::nullopt; },
    [](const LinkValues& v) -> Error {
        // Either bound may be infinite (one-sided limits); NaN orders with nothing.
        if (v.lower && v.upper && !(*v.lower <= *v.upper)) return refuse(kLimitOrder, v.link, *v.lower, *v.upper);
        // The force type is held as a signed integer, so both ends of the range are tested before
        // the value can be taken for a ForceType.
        if (v.force_type && (*v.force_type < 0 || *v.force_type > static_cast<int32_t>(ForceType::ImpedanceSpring))) {
            return refuse(kForceType, v.link, *v.force_type);
        }
        return std::nullopt;
    },
    [](const LinkValues& v) -> Error {
        const std::pair<std::string_view, float> non_negatives[] = {
            {"damping", v.damping},
            {"armature", v.armature},
            {"frictionloss", v.frictionloss},
            {"frictionloss_damping", v.frictionloss_damping},
            {"frictionloss_impedance", v.frictionloss_impedance},
        };
        // The first value that fails is reported under its name in the table above.
        for (const auto& [name, value] : non_negatives) {
            if (!non_negative(value)) return refuse(kNonNegative, v.link, name, value);
        }
        // Stiffness may be negative; it only has to be finite.
        if (!finite(v.stiffness)) return refuse(kFinite, v.link, "stiffness", v.stiffness);
        return std::nullopt;
    },
};

// References between the tables, checked before any value is read through them.
Error reference_error(const scene::LowPhyScene& scene,
                      std::span<const korvane_math::spatial::RigidBodyInertia> inertias,
                      std::span<const float> armatures, std::span<const float> friction_losses) {
    const uint64_t joints = scene.joints.joints.size();
    // Link 0 is the base and needs neither parent nor joint here. Every other link must name a
    // parent with a lower index: link 3 may hang on link 2, but not on 3 or 5. walk_articulations
    // depends on this when it fills its arrays in one forward pass.
    for (uint64_t i = 1; i < scene.links.size(); ++i) {
        const scene::Link& link = scene.links[i];
        // A missing parent is reported as kNoIndex.
        if (!link.parent || *link.parent >= i) return refuse(kParentNotBefore, i, link.parent.value_or(kNoIndex));
        if (link.joint >= joints) return refuse(kJointOutside, i, link.joint, joints);
    }
    for (uint64_t j = 0; j < joints; ++j) {
        const joint::Joint& joint = scene.joints[j];
        // The coordinate and dof counts depend on the type, so they are not asked for when the
        // type is out of range. link_error refuses the type later for a link that uses this joint.
        if (static_cast<uint8_t>(joint.type) > static_cast<uint8_t>(joint::JointType::T3)) continue;  // a value error
        // The joint's whole run of coordinates must lie inside the scene's: a run of 4 starting at
        // 5 needs num_dof_pos to be at least 9. The dof run below follows the same rule.
        if (!velor_utils::slice::fits(joint.dof_pos_index, joint.coordinate_count(), scene.num_dof_pos)) {
            return refuse(kCoordinatesOutside, j, joint.coordinate_count(), joint.dof_pos_index, scene.num_dof_pos);
        }
        if (!velor_utils::slice::fits(joint.dof_vel_index, joint.dof_count(), scene.num_dof_vel)) {
            return refuse(kDofsOutside, j, joint.dof_count(), joint.dof_vel_index, scene.num_dof_vel);
        }
        // The limit index points into a different table for R3 joints than for the rest; values_of
        // makes the same choice when it reads the limit. kNoIndex means the joint has no limit.
        const bool ball = joint.type == joint::JointType::R3;
        const uint64_t limits = ball ? scene.spherical_limits.size() : scene.dof_limits.size();
        if (joint.limit != kNoIndex && joint.limit >= limits) return refuse(kLimitOutside, j, joint.limit, limits);
    }
    // Six floats per dof, so a scene of 7 dofs must hold 42.
    if (scene.subspace_axes.size() != 6 * scene.num_dof_vel) {
        return refuse(kSubspaceSize, scene.subspace_axes.size(), scene.num_dof_vel, 6 * scene.num_dof_vel);
    }
    // values_of reads these three tables at link.joint without a bounds check, so each must have
    // exactly one entry per joint.
    const std::pair<std::string_view, size_t> per_joint[] = {{"joint dampings", scene.joint_force_dampings.size()},
                                                             {"armatures", armatures.size()},
                                                             {"friction losses", friction_losses.size()}};
    for (const auto& [name, size] : per_joint) {
        if (size != joints) return refuse(kPerJointSize, size, name, joints);
    }
    if (scene.dof_acc_dampings.size() != scene.num_dof_vel) {
        return refuse(kPerDofSize, scene.dof_acc_dampings.size(), "acceleration dampings", scene.num_dof_vel);
    }
    // Indexed by link, not by joint, and link 0 has an entry too.
    if (inertias.size() != scene.links.size()) return refuse(kInertiasSize, inertias.size(), scene.links.size());
    return std::nullopt;
}

template <class Table>
uint64_t table_size(const Model& model) {
    const Table* table = model.try_get<Table>();
    if (table == nullptr) return kNoIndex;  // not installed yet: nothing to check against
    // Picks the member that holds one entry per asset at compile time: `assets` where the table
    // has it, otherwise `bounds`.
    if constexpr (requires { table->assets; }) {
        return table->assets.size();
    } else {
        return table->bounds.size();
    }
}

Error mocap_error(const scene::LowPhyScene& scene) {
    for (uint64_t m = 0; m < scene.mocaps.size(); ++m) {
        const korvane_math::spatial::PluckerTransform& pose = scene.mocaps[m].pose;
        // Only finiteness is tested here; unlike a link's transform, the rotation is not checked
        // for orthonormality.
        if (!finite(pose.rotation) || !finite(pose.position)) {
            return refuse(kMocapPoseNotFinite, m, text(pose.rotation), text(pose.position));
        }
    }
    return std::nullopt;
}

Error collider_error(const scene::LowPhyScene& scene, const Model& model, uint64_t material_count) {
    for (uint64_t c = 0; c < scene.colliders.size(); ++c) {
        const collider::Collider& collider = scene.colliders[c];
        // The owner index counts into the links or the mocaps depending on its kind, so the bound
        // has to be chosen before the comparison.
        const bool link = collider.owner.is_link();
        const uint64_t owners = link ? scene.links.size() : scene.mocaps.size();
        if (collider.owner.index >= owners) {
            const std::string_view kind = link ? "link" : "mocap";
            return refuse(kColliderOwnerOutside, c, kind, collider.owner.index, owners, kind);
        }
        if (collider.material >= material_count) {
            return refuse(kColliderMaterialOutside, c, collider.material, material_count);
        }
        const Quat& q = collider.rotation;
        // The quaternion has to be finite, but its length is not tested.
        if (!finite(collider.translation) || !(finite(q.x) && finite(q.y) && finite(q.z) && finite(q.w))) {
            return refuse(kColliderPoseNotFinite, c, fmt::format("[{}, {}, {}, {}]", q.x, q.y, q.z, q.w),
                          text(collider.translation), link ? "link" : "mocap", collider.owner.index);
        }
        // A size of kNoIndex means the table is absent from the model, and then any index passes.
        // Otherwise a table of 3 assets accepts indices 0 to 2.
        const auto asset = [&](std::string_view name, uint64_t index, uint64_t size, std::string_view table) -> Error {
            if (size != kNoIndex && index >= size) return refuse(kColliderAssetOutside, c, name, index, size, table);
            return std::nullopt;
        };
        // Shapes other than the three below refer to no asset table and leave this empty.
        Error error;
        if (const auto* h = std::get_if<collider::shape::HField>(&collider.shape)) {
            error = asset("height field", h->index, table_size<hfield::HFieldAssets>(model), "height fields");
        } else if (const auto* hull = std::get_if<collider::shape::ConvexHull>(&collider.shape)) {
            error = asset("convex hull", hull->index, table_size<asset::convex::RuntimeConvexHullIndex>(model),
                          "convex hulls");
        } else if (const auto* sdf = std::get_if<collider::shape::Sdf>(&collider.shape)) {
            error = asset("signed distance field", sdf->index, table_size<asset::sdf::RuntimeSdfOctreeBounds>(model),
                          "signed distance fields");
        }
        if (error) return error;
    }
    return std::nullopt;
}

// A finished scene's link as LinkValues (references already checked).
LinkValues values_of(const scene::LowPhyScene& scene, uint64_t i,
                     std::span<const korvane_math::spatial::RigidBodyInertia> inertias,
                     std::span<const float> armatures, std::span<const float> friction_losses) {
    const scene::Link& link = scene.links[i];
    const joint::Joint& joint = scene.joints[link.joint];
    LinkValues v;
    v.link = i;
    v.joint_type = static_cast<uint8_t>(joint.type);
    v.axis = joint.axis;
    v.local_transform = link.local_transform;
    // A virtual link's entry in the inertia table is ignored, so its mass may be zero.
    if (!link.is_virtual) v.inertia = inertias[i];
    // Without a limit the bounds and the force type are not filled in, and the limit check has
    // nothing to compare. A spherical limit fills in only the force type, so the order test does
    // not apply to it.
    if (joint.limit != kNoIndex) {
        if (joint.type == joint::JointType::R3) {
            v.force_type = scene.spherical_limits[joint.limit].force.force_type;
        } else {
            const joint::DofLimit& limit = scene.dof_limits[joint.limit];
            v.lower = limit.lower;
            v.upper = limit.upper;
            v.force_type = limit.force.force_type;
        }
    }
    v.damping = scene.joint_force_dampings[link.joint];
    // reference_error skipped the dof range of joints with an unknown type, so their dofs must not
    // be read here.
    if (v.joint_type <= static_cast<uint8_t>(joint::JointType::T3)) {
        // A bad per-dof damping replaces the joint's damping, so the one "damping" check covers
        // both. With dofs 4 to 6 and -1 stored at dof 5, v.damping becomes -1 and the link is
        // refused with that value.
        for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
            if (!non_negative(scene.dof_acc_dampings[d])) v.damping = scene.dof_acc_dampings[d];
        }
    }
    v.armature = armatures[link.joint];
    v.frictionloss = friction_losses[link.joint];
    v.frictionloss_damping = joint.frictionloss_damping;
    v.frictionloss_impedance = joint.frictionloss_impedance;
    return v;
}

}  // namespace

std::optional<std::string> transform_error(uint64_t link, const korvane_math::spatial::PluckerTransform& transform) {
    // Finiteness is tested first so that NaN and infinity get their own message instead of being
    // reported as a bad rotation.
    if (!finite(transform.rotation) || !finite(transform.position)) {
        return refuse(kTransformNotFinite, link, text(transform.rotation) + " " + text(transform.position));
    }
    if (!is_rotation(transform.rotation)) return refuse(kNotRotation, link, text(transform.rotation), kUnitTolerance);
    return std::nullopt;
}

// Works on plain values rather than on a scene, so it needs no tables. Returns the first failure
// in the order of kLinkChecks.
std::optional<std::string> link_error(const LinkValues& values) {
    for (const LinkCheck check : kLinkChecks) {
        if (Error error = check(values)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> options_error(const options::Options& o) {
    // The negated form also refuses a NaN timestep; zero is refused too.
    if (!(finite(o.timestep) && o.timestep > 0.0f)) return refuse(kOptionTimestep, o.timestep);
    if (o.max_iterations < 1 || o.max_iterations > kMaxIterations) {
        return refuse(kOptionIterations, o.max_iterations, kMaxIterations);
    }
    if (!non_negative(o.tolerance)) return refuse(kOptionTolerance, o.tolerance);
    if (o.solver_type > 3) return refuse(kOptionSolver, o.solver_type);
    // One range for the dense and the sparse back ends alike.
    if (!(o.relaxation >= 0.0f && o.relaxation <= 2.0f)) return refuse(kOptionRelaxation, o.relaxation);
    if (!finite(o.gravity)) return refuse(kOptionGravity, text(o.gravity));
    if (o.collider_long_axis > 2) return refuse(kOptionLongAxis, o.collider_long_axis);
    return std::nullopt;
}

namespace {

// Per link: its depth in dofs and its articulation's root; per root: the deepest depth below
// it and the articulation's dof count. One walk over the links serves both checks below.
struct Articulations {
    std::vector<uint64_t> depth;
    std::vector<uint64_t> root;
    // Also sized by link, but only the entry at a root's own index is filled. The others stay 0,
    // which is how mass_matrix_error skips them.
    std::vector<uint64_t> deepest;
    std::vector<uint64_t> dofs;
};

Articulations walk_articulations(const scene::LowPhyScene& scene) {
    const size_t n = scene.links.size();
    Articulations a{std::vector<uint64_t>(n, 0), std::vector<uint64_t>(n, 0), std::vector<uint64_t>(n, 0),
                    std::vector<uint64_t>(n, 0)};
    // Parents come before children, so the parent's depth and root are final when a link is
    // reached. Take link 1 on the base with 6 dofs, and links 2 and 3 on link 1 with 1 and 2 dofs:
    // the depths are 6, 7 and 8, all three have root 1, deepest[1] is 8 and dofs[1] is 9.
    for (size_t i = 1; i < n; ++i) {
        // Dereferenced unchecked: reference_error has already refused links without a parent.
        const uint64_t parent = *scene.links[i].parent;
        const uint64_t dofs = scene.joints[scene.links[i].joint].dof_count();
        a.depth[i] = a.depth[parent] + dofs;
        // A link directly on link 0 starts its own articulation, so branches that meet only at the
        // base are measured separately.
        a.root[i] = parent == 0 ? i : a.root[parent];
        a.deepest[a.root[i]] = std::max(a.deepest[a.root[i]], a.depth[i]);
        a.dofs[a.root[i]] += dofs;
    }
    return a;
}

// The first joint with rows (a limit, friction loss) on an articulation deeper than kMaxDepthWithRows.
Error deep_rows_error(const scene::LowPhyScene& scene, const Articulations& articulations,
                      std::span<const float> friction_losses, const options::Options* options) {
    // A model without options is treated as having limits and friction loss enabled.
    // disable_constraints switches both off, whatever the individual flags say.
    const bool no_rows = options != nullptr && options->disable_constraints;
    const bool limits = !no_rows && (options == nullptr || !options->disable_limit);
    const bool friction = !no_rows && (options == nullptr || !options->disable_frictionloss);
    if (!limits && !friction) return std::nullopt;
    const size_t n = scene.links.size();
    const std::vector<uint64_t>& root = articulations.root;
    const std::vector<uint64_t>& deepest = articulations.deepest;
    for (size_t i = 1; i < n; ++i) {
        // The deepest path of the whole articulation counts, not the link's own depth: a limit on
        // a shallow link is refused if another branch goes too deep.
        if (deepest[root[i]] <= kMaxDepthWithRows) continue;
        const uint64_t joint = scene.links[i].joint;
        if (limits && scene.joints[joint].limit != kNoIndex) {
            return refuse(kRowsTooDeep, i, "limit", deepest[root[i]], kMaxDepthWithRows);
        }
        // Zero friction loss makes no rows, so such a joint is accepted at any depth.
        if (friction && friction_losses[joint] > 0.0f) {
            return refuse(kRowsTooDeep, i, "friction loss", deepest[root[i]], kMaxDepthWithRows);
        }
    }
    return std::nullopt;
}

// The root link of the first articulation whose dense mass matrix would not fit.
Error mass_matrix_error(const Articulations& articulations) {
    const std::vector<uint64_t>& dofs = articulations.dofs;
    const size_t n = dofs.size();
    for (size_t i = 1; i < n; ++i) {
        const uint64_t d = dofs[i];
        // d (d + 1) / 2 entries, compared without overflow: d is at most the scene's dof count.
        if (d > 0 && (d + 1) / 2 > kMaxMassMatrixEntries / d) {
            // The even one of d and d + 1 is halved before multiplying, so the division is exact:
            // d = 4 gives 2 * 5 = 10 and d = 5 gives 3 * 5 = 15.
            return refuse(kMassMatrixTooLarge, i, d, d % 2 == 0 ? d / 2 * (d + 1) : (d + 1) / 2 * d,
                          kMaxMassMatrixEntries);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> scene_error(const scene::LowPhyScene& scene, const Model& model,
                                       std::span<const korvane_math::spatial::RigidBodyInertia> inertias,
                                       std::span<const float> armatures, std::span<const float> friction_losses,
                                       uint64_t material_count) {
    // Must stay first: values_of, walk_articulations and deep_rows_error follow parent, joint and
    // limit indices without checking them.
    if (Error error = reference_error(scene, inertias, armatures, friction_losses)) return error;
    for (uint64_t i = 1; i < scene.links.size(); ++i) {
        if (Error error = link_error(values_of(scene, i, inertias, armatures, friction_losses))) return error;
    }
    if (Error error = mocap_error(scene)) return error;
    if (Error error = collider_error(scene, model, material_count)) return error;
    // May be null. deep_rows_error then assumes that nothing is disabled, and the options check at
    // the end is skipped.
    const auto* options = model.try_get<options::Options>();
    // Runs after the link checks because it asks each link's joint for its dof count, which needs
    // a known joint type.
    const Articulations articulations = walk_articulations(scene);
    if (Error error = deep_rows_error(scene, articulations, friction_losses, options)) return error;
    if (Error error = mass_matrix_error(articulations)) return error;
    if (options != nullptr) return options_error(*options);
    return std::nullopt;
}

}  // namespace velorin_core::model::scene_validation
