/*
 * Turns each violated joint limit into one unilateral row, for single dofs first and then for ball
 * joints. Building measures a signed violation x, marks the limit's record active and pushes a row
 * whose impulse bounds follow the sign of x. After the solve, the same records are walked in the
 * same order to take back their impulses. The active flags and that shared order are the link
 * between the two steps, so a change to one loop must be matched in the other.
 */
#include "velorin_core/pipeline/constraints/joint_limit.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/joint/limit_data.hpp"
#include "velorin_core/pipeline/constraints/joint_rows.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"

namespace velorin_core::pipeline::constraints {

namespace {

using joint::ConstraintLambda;
using joint::limit::JointLimitData;

constexpr float kMinViolation = 1e-8f;

std::span<const float, 7> coefficients(const model::ForceDesc& force) { return std::span<const float, 7>(force.coeff); }

bool is_hard(const model::ForceDesc& force) { return force.force_type == static_cast<int32_t>(model::ForceType::Hard); }

// Violation of a range [lower, upper] at q moving with v; a violated hard
// limit already moving back needs no row.
float violation(float lower, float upper, bool hard, float q, float v) {
    // The sign of the result tells which side is violated: with lower = -1 and q = -1.2 it is
    // -0.2. At v = 0.5 a hard limit yields 0 there, while a soft one still yields -0.2.
    if (q < lower && (!hard || v <= 0.0f)) return q - lower;
    if (q > upper && (!hard || v >= 0.0f)) return q - upper;
    return 0.0f;
}

float range_violation(const model::DofLimit& limit, float q, float v) {
    return violation(limit.lower, limit.upper, is_hard(limit.force), q, v);
}

// A ball joint's limit is the range [−limit, limit] of its rotation angle.
float cone_violation(const model::SphericalLimit& limit, float angle, float rate) {
    return violation(-limit.limit, limit.limit, is_hard(limit.force), angle, rate);
}

}  // namespace

bool BuildJointPosLimitConstraints::is_active(const model::Model& model) const {
    return !model.get<model::Options>().disable_limit;
}

void BuildJointPosLimitConstraints::build_constraint_island(union_::UnionContext& context) const { (void)context; }

void BuildJointPosLimitConstraints::build_constraints(plugin::ConstraintBuildContext& context) const {
    const auto& scene = context.model.get<model::LowPhyScene>();
    // A model without limits builds nothing; its records stay inactive.
    if (scene.dof_limits.empty() && scene.spherical_limits.empty()) return;
    const bool clamp = context.model.get<model::Options>().safty_damping_clamp;
    auto [kinematics, records] = context.data.query<const data::DofKinematics&, JointLimitData&>();

    const size_t num_dof_limits = std::min(scene.dof_limits.size(), records.dof_limits.size());
    for (size_t i = 0; i < num_dof_limits; ++i) {
        const model::DofLimit& limit = scene.dof_limits[i];
        ConstraintLambda& record = records.dof_limits[i];
        // Cleared before any early continue, since the walk after the solve visits this record
        // even when no row was built for it.
        record.active = false;
        // Most limits are not reached: the violation decides before the force's kind does.
        const float v = model::checked(kinematics.vel, limit.dof_vel_index);
        const float x = range_violation(limit, model::checked(kinematics.pos, limit.dof_pos_index), v);
        if (std::fabs(x) < kMinViolation) continue;
        // A spring kind without positive damping gets no row here, however far the limit is
        // exceeded.
        if (is_spring_limit(limit.force.force_type, coefficients(limit.force))) continue;
        record.active = true;
        // For x = -0.2 the bounds are [0, ∞), so the impulse can only push q up; for x = 0.2 they
        // are (-∞, 0].
        const auto params = ranged_force(limit.force, bounds_for_violation(x), clamp, x, v, context.dt);
        push_required(context.unilateral, buffer::SingleEntry{limit.dof_vel_index, 1.0f}, params, record.lambda);
    }

    // The smaller of the two sizes keeps the index inside both lists.
    const size_t num_cone_limits = std::min(scene.spherical_limits.size(), records.spherical_limits.size());
    for (size_t i = 0; i < num_cone_limits; ++i) {
        const model::SphericalLimit& limit = scene.spherical_limits[i];
        ConstraintLambda& record = records.spherical_limits[i];
        record.active = false;
        if (is_spring_limit(limit.force.force_type, coefficients(limit.force))) continue;
        const auto rotation =
            algorithm::forward_kinematics::get_spherical_pos_vel(kinematics, limit.dof_vel_index, limit.dof_pos_index);
        // Without a rotation there is no axis to build a row along; the record is already
        // inactive.
        if (!rotation.has_value()) continue;
        const float x = cone_violation(limit, rotation->angle, rotation->rate);
        if (std::fabs(x) < kMinViolation) continue;
        record.active = true;
        const auto params = ranged_force(limit.force, bounds_for_violation(x), clamp, x, rotation->rate, context.dt);
        const float axis[3] = {rotation->axis[0], rotation->axis[1], rotation->axis[2]};
        // The three entries cover consecutive velocity dofs from dof_vel_index, weighted by the
        // rotation axis, so one row limits the angle whatever the axis direction.
        push_required(context.unilateral, buffer::ConsecutiveRun{limit.dof_vel_index, axis}, params, record.lambda);
    }
}

void BuildJointPosLimitConstraints::post_constraint_solved(plugin::ConstraintSolvedContext& context) const {
    // Without rows this step no record takes an impulse.
    if (context.unilateral_rows.first >= context.unilateral_rows.second) return;
    auto& records = context.data.query<JointLimitData&>();
    RowLambdaWalk walk(context);
    // Dof limits come before spherical ones because their rows were pushed first; swapping the
    // lists would hand impulses to the wrong records.
    for (auto* list : {&records.dof_limits, &records.spherical_limits}) {
        for (ConstraintLambda& record : *list) {
            if (!walk.store_if_active(record)) return;
        }
    }
}

}  // namespace velorin_core::pipeline::constraints
