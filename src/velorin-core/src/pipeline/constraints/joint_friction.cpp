#include "velorin_core/pipeline/constraints/joint_friction.hpp"

#include <algorithm>

#include "korvane_math/lane_arrays.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/constraint.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/joint/frictionloss_lambdas.hpp"
#include "velorin_core/pipeline/constraints/joint_rows.hpp"

namespace velorin_core::pipeline::constraints {

namespace {

using joint::ConstraintLambda;
using joint::frictionloss::FrictionLossLambdas;

// Dry friction bounded by ±F·dt; soft when the joint has friction damping
// b_f > 0 and impedance d_f ≥ 0.
UnilateralForceParams friction_params(const model::Joint& joint, float bound, float v, float dt) {
    UnilateralForceParams params;
    params.lambda_lower_bound = -bound * dt;
    params.lambda_upper_bound = bound * dt;
    const float b = joint.frictionloss_damping;
    const float d = joint.frictionloss_impedance;
    if (b > 0.0f && d >= 0.0f) {
        const float denominator = d + dt * b;
        params.force.inv_eff_mass_scale = 1.0f + (1.0f - d) / denominator;
        params.force.position_error = -(d * v) / denominator;
    }
    return params;
}

// Kept out of line, so that a step without friction returns without setting up its frame.
[[gnu::noinline]] void push_friction_rows(plugin::ConstraintBuildContext& context, const std::vector<float>& losses) {
    const auto& scene = context.model.get<model::LowPhyScene>();
    auto [kinematics, records] = context.data.query<const data::DofKinematics&, FrictionLossLambdas&>();
    const size_t num_joints = std::min(losses.size(), scene.joints.size());
    for (size_t i = 0; i < num_joints; ++i) {
        const model::Joint& joint = scene.joints[i];
        const float bound = losses[i];
        for (uint64_t k = 0; k < joint.dof_count(); ++k) {
            const uint64_t dof = joint.dof_vel_index + k;
            ConstraintLambda& record = model::checked(records.lambdas, dof);
            record.active = bound > 0.0f;
            if (!record.active) continue;
            const auto params = friction_params(joint, bound, model::checked(kinematics.vel, dof), context.dt);
            push_required(context.unilateral, buffer::SingleEntry{dof, 1.0f}, params, record.lambda);
        }
    }
}

}  // namespace

bool BuildJointFriction::is_active(const model::Model& model) const {
    return !model.get<model::Options>().disable_frictionloss;
}

void BuildJointFriction::build_constraint_island(union_::UnionContext& context) const { (void)context; }

void BuildJointFriction::build_constraints(plugin::ConstraintBuildContext& context) const {
    const auto& losses = model::overridable<model::JointFrictionLosses>(context.model, context.data).values;
    // Without friction on any joint there are no rows; the records are read only after a
    // step that built rows, which writes them afresh.
    if (!korvane_math::lane_arrays::any_entry([](korvane_math::F32x4 bound) { return bound > 0.0f; }, losses)) return;
    push_friction_rows(context, losses);
}

void BuildJointFriction::post_constraint_solved(plugin::ConstraintSolvedContext& context) const {
    // Without rows this step no record takes an impulse.
    if (context.unilateral_rows.first >= context.unilateral_rows.second) return;
    auto& records = context.data.query<FrictionLossLambdas&>();
    RowLambdaWalk walk(context);
    for (ConstraintLambda& record : records.lambdas) {
        if (!walk.store_if_active(record)) return;
    }
}

}  // namespace velorin_core::pipeline::constraints
