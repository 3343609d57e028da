/*
 * Turns the tendons of a TendonModel into forces, constraint rows and damping during a step.
 * UpdateTendonKinematics has to run first, because the spring and constraint builders read the
 * stored lengths and velocities instead of recomputing them. Constraint rows go limits first, then
 * friction, and post_constraint_solved walks them in that same order to give the solved
 * multipliers back. Those multipliers stay in TendonConstraintData and are passed to push again
 * when the row is next built. Builders that couple several dofs also unite the articulations
 * concerned, so that they are solved together.
 */
#include "velorin_tendon/plugin.hpp"

#include <algorithm>
#include <limits>

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"
#include "velorin_tendon/model.hpp"

namespace velorin_tendon::low::plugin {

namespace {

namespace constraints = velorin_core::pipeline::constraints;
using velorin_core::model::Options;

// The tendon's nodes as the row sources of the buffers: (dof, weight).
struct NodeEntries {
    // Borrowed from the tendon, so the model must outlive this view.
    std::span<const DofTendonNode> nodes;
    template <class Sink>
    void for_each(Sink&& sink) const {
        for (const DofTendonNode& node : nodes) sink(node.dof_vel_index, node.weight);
    }
};

void add_through_nodes(std::span<float> forces, const DofTendon& tendon, float force) {
    for (const DofTendonNode& node : tendon.nodes) {
        velorin_core::pipeline::explicit_force::add_to_dof(forces, node.dof_vel_index, force * node.weight);
    }
}

// Each spring's k·(nearest point of [lower, upper] − length), through its tendon's nodes.
void add_spring_forces(const TendonModel& model, std::span<const TendonSpring> springs,
                       const std::vector<float>& lengths, std::span<float> forces) {
    for (const TendonSpring& spring : springs) {
        const float length = lengths.at(spring.tendon_index);
        // Inside the band the nearest point is the length itself and the force is zero. With a
        // band of [-1, 1], stiffness 100 and length 1.5, the nearest point is 1 and the force is
        // 100·(1 − 1.5) = −50. A spring with a single rest length has lower equal to upper.
        const float nearest = length < spring.lower ? spring.lower : (length > spring.upper ? spring.upper : length);
        const float force = spring.stiffness * (nearest - length);
        if (force != 0.0f) add_through_nodes(forces, model.tendon(spring.tendon_index), force);
    }
}

// Unites the articulations of all of a tendon's dofs with the first one's.
template <class Unite>
void unite_nodes(const velorin_core::pipeline::union_::UnionContext& context, const DofTendon& tendon, Unite&& unite) {
    // A tendon without nodes has nothing to unite, and front() on an empty vector is undefined.
    if (tendon.nodes.empty()) return;
    const uint64_t first = context.articulation_of_dof(tendon.nodes.front().dof_vel_index);
    for (const DofTendonNode& node : tendon.nodes) unite(first, context.articulation_of_dof(node.dof_vel_index));
}

// Walks the rows in order; each pushed one takes the next solved multiplier.
class SolvedWalk {
public:
    explicit SolvedWalk(const constraints::plugin::ConstraintSolvedContext& context)
        : context_(context), next_(context.unilateral_rows.first) {}
    void store(RowLambda& row) {
        // An inactive row was not pushed, so it must not consume a multiplier; otherwise each
        // later row would receive its neighbour's value. The second bound is exclusive and ends
        // the range of rows that belongs to this plug-in.
        if (!row.active || next_ >= context_.unilateral_rows.second) return;
        // next_ counts rows in push order; the row map translates that into the place where the
        // solver left the multiplier.
        row.lambda = context_.unilateral_lambdas[context_.unilateral_row_map[next_]];
        ++next_;
    }

private:
    // Held by reference, so a walk must not outlive the context it was made from.
    const constraints::plugin::ConstraintSolvedContext& context_;
    uint64_t next_;
};

}  // namespace

void UpdateTendonKinematics::run(const velorin_core::pipeline::RunContext& context) {
    const auto& model = context.model.get<TendonModel>();
    const auto& dofs = context.data.get<velorin_core::data::DofKinematics>();
    auto& kinematics = context.data.get_mut<TendonKinematics>();
    for (size_t t = 0; t < model.dof_tendons.size(); ++t) {
        float length = 0.0f, velocity = 0.0f;
        for (const DofTendonNode& node : model.dof_tendons[t].nodes) {
            // Positions and velocities are looked up through separate indices, since a joint such
            // as a ball has more position than velocity coordinates and shifts the numbering of
            // those after it. A tendon without nodes gets length and velocity 0.
            length += node.weight * dofs.pos.at(node.dof_pos_index);
            velocity += node.weight * dofs.vel.at(node.dof_vel_index);
        }
        kinematics.lengths.at(t) = length;
        kinematics.velocities.at(t) = velocity;
    }
}

bool BuildTendonSpringForce::is_active(const velorin_core::model::Model& model) const {
    (void)model;
    return true;
}

void BuildTendonSpringForce::build_explicit_forces(
    velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const {
    const auto& model = context.model.get<TendonModel>();
    const auto& lengths = context.data.get<TendonKinematics>().lengths;
    add_spring_forces(model, model.tendon_springs, lengths, context.forces);
    // Springs that stand in for limits obey the limit switch, while the ordinary springs above are
    // applied regardless of it.
    if (context.model.get<Options>().disable_limit) return;
    add_spring_forces(model, model.tendon_limit_springs, lengths, context.forces);
}

bool BuildTendonConstraints::is_active(const velorin_core::model::Model& model) const {
    const Options& options = model.get<Options>();
    // One plug-in serves both kinds of row, so it drops out only when both are disabled. With just
    // one disabled it still runs, which is why the methods below test each option again.
    return !(options.disable_frictionloss && options.disable_limit);
}

void BuildTendonConstraints::build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const {
    const auto& model = context.model.get<TendonModel>();
    const Options& options = context.model.get<Options>();
    auto unite = [&](uint64_t a, uint64_t b) { context.dsu.unite_islands(a, b); };
    if (!options.disable_limit) {
        // Limits are united whether or not they are violated at the moment, as this pass does not
        // look at lengths. The option tests match those in build_constraints, so a row that can be
        // pushed there finds its articulations already in one island.
        for (const auto& limit : model.tendon_limits) unite_nodes(context, model.tendon(limit.tendon_index), unite);
    }
    if (!options.disable_frictionloss) {
        for (const auto& friction : model.tendon_frictionloss_constraints) {
            unite_nodes(context, model.tendon(friction.tendon_index), unite);
        }
    }
}

void BuildTendonConstraints::build_constraints(constraints::plugin::ConstraintBuildContext& context) const {
    const auto& model = context.model.get<TendonModel>();
    const Options& options = context.model.get<Options>();
    const auto& kinematics = context.data.get<TendonKinematics>();
    auto& rows = context.data.get_mut<TendonConstraintData>();
    const float dt = context.dt;

    const size_t limits = std::min(model.tendon_limits.size(), rows.limit_rows.size());
    for (size_t i = 0; i < limits; ++i) {
        RowLambda& row = rows.limit_rows[i];
        if (options.disable_limit) {
            // Resetting the whole row also drops the stored multiplier, so a limit that is enabled
            // again does not start from an old one.
            row = {};
            continue;
        }
        // Clears the flag alone: the multiplier of the last solve stays in the row and is handed
        // to push when the limit is next violated. The flag must be cleared before the range test,
        // which can leave the loop early.
        row.active = false;
        const TendonLimitConstraint& limit = model.tendon_limits[i];
        const float length = kinematics.lengths.at(limit.tendon_index);
        // Both bounds are inclusive, so a length exactly at a bound gets no row.
        if (length >= limit.lower && length <= limit.upper) continue;
        // The sign tells the side: with a range of [-0.5, 0.5], length 0.7 gives 0.2 and length
        // −0.7 gives −0.2. bounds_for_violation picks the permitted direction of the multiplier
        // from it.
        const float error = length - (length < limit.lower ? limit.lower : limit.upper);
        const auto params = constraints::ranged_force(limit.limit_force, constraints::bounds_for_violation(error),
                                                      options.safty_damping_clamp, error,
                                                      kinematics.velocities.at(limit.tendon_index), dt);
        // A tendon whose weights all vanish has no row; its flag stays clear so
        // the solved multipliers stay aligned with the pushed rows.
        row.active =
            context.unilateral.push(NodeEntries{model.tendon(limit.tendon_index).nodes}, params, row.lambda).pushed;
    }

    const size_t frictions = std::min(model.tendon_frictionloss_constraints.size(), rows.friction_rows.size());
    for (size_t i = 0; i < frictions; ++i) {
        RowLambda& row = rows.friction_rows[i];
        if (options.disable_frictionloss) {
            row = {};
            continue;
        }
        const TendonFrictionlossConstraint& friction = model.tendon_frictionloss_constraints[i];
        constraints::UnilateralForceParams params;
        // Multipliers are impulses, hence force times dt: a friction loss of 2 at dt 0.002 allows
        // ±0.004.
        params.lambda_lower_bound = -friction.frictionloss * dt;
        params.lambda_upper_bound = friction.frictionloss * dt;
        const float d = friction.damping, imp = friction.impedance;
        if (d > 0.0f && imp >= 0.0f) {
            // Without positive damping the default parameters stay in place and only the bounds
            // act. Given a positive dt, the test above also keeps the denominator above zero. With
            // impedance 0.9, damping 50 and dt 0.002 it is 0.9 + 0.1 = 1, so the scale becomes 1.1
            // and the error term −0.9 times the tendon velocity.
            const float denominator = imp + dt * d;
            params.force.inv_eff_mass_scale = 1.0f + (1.0f - imp) / denominator;
            params.force.position_error = -imp * kinematics.velocities.at(friction.tendon_index) / denominator;
        }
        row.active =
            context.unilateral.push(NodeEntries{model.tendon(friction.tendon_index).nodes}, params, row.lambda).pushed;
    }
}

void BuildTendonConstraints::post_constraint_solved(constraints::plugin::ConstraintSolvedContext& context) const {
    auto& rows = context.data.get_mut<TendonConstraintData>();
    const size_t frictions = context.model.get<TendonModel>().tendon_frictionloss_constraints.size();
    // A single walk covers both loops, so friction continues at the multiplier where the limits
    // stopped. Swapping the loops, or using two walks, would break the match with the push order
    // of build_constraints.
    SolvedWalk walk(context);
    for (RowLambda& row : rows.limit_rows) walk.store(row);
    for (size_t i = 0; i < frictions && i < rows.friction_rows.size(); ++i) walk.store(rows.friction_rows[i]);
}

bool BuildTendonDamper::is_active(const velorin_core::model::Model& model) const {
    return !model.get<Options>().disable_damping;
}

void BuildTendonDamper::build_implicit_damping_forces(
    velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const {
    const auto& model = context.model.get<TendonModel>();
    for (const TendonDamper& damper : model.tendon_dampers) {
        // The damping acts on the tendon's velocity, so the weights go along and the builder can
        // spread it over the nodes.
        context.builder.add(NodeEntries{model.tendon(damper.tendon_index).nodes}, damper.damping);
    }
}

void BuildTendonDamper::build_effective_mass_group(velorin_core::pipeline::union_::UnionContext& context) const {
    const auto& model = context.model.get<TendonModel>();
    for (const TendonDamper& damper : model.tendon_dampers) {
        // A damper ties the velocities of its nodes together, so articulations that share one have
        // to be in the same mass group.
        unite_nodes(context, model.tendon(damper.tendon_index),
                    [&](uint64_t a, uint64_t b) { context.unite_mass_groups(a, b); });
    }
}

}  // namespace velorin_tendon::low::plugin
