#include "velorin_core/pipeline/constraints/solve_status.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "korvane_math/lane_arrays.hpp"
#include "velor_log/log.hpp"
#include "velorin_core/algorithm/impulse_method/solver/left_out_rows.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/constraints/plugin_data.hpp"

namespace velorin_core::pipeline::constraints {

namespace {

using algorithm::impulse_method::islanded::IslandedDynamicSystem;
using algorithm::impulse_method::islanded::IslandPartition;

constexpr const char* kLogTarget = "velorin_core::pipeline::constraints";
// {} = the input's name.
constexpr const char* kNonFiniteInputWarning =
    "{} of a world is not finite before the constraint solve; its islands are not solved until it is";
// {} = island index.
constexpr const char* kSkippedIslandWarning =
    "mass matrix of island {} is not positive definite; the island is skipped (velocity kept, acceleration zero)";
// {} = plug-in name.
constexpr const char* kLeftOutRowsWarning =
    "constraint plug-in {} built unilateral rows that cannot be solved (bounds that are not numbers or lower above "
    "upper, or more than 5 friction rows on one contact); they are left out with impulse 0";

enum class Warning : uint8_t { NonFiniteInput, SkippedIsland, LeftOutRows };

// True the first time (model, warning, detail) is seen in this process.
bool first_time(uint64_t model, Warning warning, uint64_t detail) {
    static std::mutex mutex;
    static std::set<std::tuple<uint64_t, Warning, uint64_t>> seen;
    const std::lock_guard lock(mutex);
    return seen.insert({model, warning, detail}).second;
}

// Clauses of step_failure_text.
constexpr std::string_view kNotFiniteClause = " is not finite";
constexpr std::string_view kDivergedClause = "its velocity or acceleration is beyond 1e10";
constexpr std::string_view kSkippedIslandClause = "the mass matrix of an island is not positive definite";

// |x| <= kDivergedMagnitude as x² against its square: false for a NaN and an infinity.
constexpr float kDivergedSquare = kDivergedMagnitude * kDivergedMagnitude;

// Whether every velocity and acceleration is within kDivergedMagnitude, in one pass over both.
bool within_bounds(std::span<const float> velocity, std::span<const float> acceleration) {
    if (acceleration.size() != velocity.size()) [[unlikely]] {
        return within_bounds(velocity, velocity) && within_bounds(acceleration, acceleration);
    }
    return !korvane_math::lane_arrays::any_entry(
        [](korvane_math::F32x4 v, korvane_math::F32x4 a) {
            return ~((v * v <= kDivergedSquare) & (a * a <= kDivergedSquare));
        },
        velocity, acceleration);
}

bool all_finite(std::span<const float> values) {
    // x · 0 is 0 for every finite x and NaN otherwise, so the sum is 0 exactly when all are finite:
    // one branch-free pass instead of a test per value.
    float sum = 0.0f;
    for (const float value : values) sum += value * 0.0f;
    return sum == 0.0f;
}

// Warns once per model and plug-in for every plug-in that owns a left-out row of `island`.
void warn_left_out_rows(const RunContext& context, const ConstraintData& constraint_data, uint64_t model,
                        const IslandPartition& island) {
    const IslandedDynamicSystem& system = constraint_data.system;
    const auto& plugins = context.model.get<ConstraintPluginSet>();
    const std::vector<uint64_t>& offsets = context.pipeline.get<ConstraintPluginData>().unilateral_offsets;
    const uint64_t first = island.unilateral_offset;
    const uint64_t count = island.num_unilateral;
    const auto rows = [&](const auto& array) { return std::span(array).subspan(first, count); };
    std::vector<uint8_t> tangent_counts(count, 0);
    algorithm::impulse_method::solver::for_each_left_out_row(
        rows(system.unilateral.lambda_lower_bound), rows(system.unilateral.lambda_upper_bound),
        rows(system.unilateral.friction), tangent_counts, [&](uint64_t row) {
            const uint64_t buffer_row = constraint_data.unilateral_order.at(first + row);
            const auto owner = std::upper_bound(offsets.begin(), offsets.end(), buffer_row);
            if (owner == offsets.begin()) return;
            const auto k = static_cast<uint64_t>(owner - offsets.begin()) - 1;
            if (k >= plugins.size() || !first_time(model, Warning::LeftOutRows, k)) return;
            velor_log::warn(kLogTarget, kLeftOutRowsWarning, plugins[k].name());
        });
}

// Counts and warns about the islands that did not converge; kept out of the usual step.
[[gnu::noinline, gnu::cold]] void count_unconverged(const RunContext& context, const ConstraintData& constraint_data,
                                                    SolveStatus& status);

}  // namespace

std::string_view non_finite_input_name(NonFiniteInput input) {
    switch (input) {
        case NonFiniteInput::None:
            return "nothing";
        case NonFiniteInput::Gravity:
            return "gravity";
        case NonFiniteInput::Velocity:
            return "velocity";
        case NonFiniteInput::Force:
            return "applied force";
        case NonFiniteInput::Acceleration:
            return "applied acceleration";
        case NonFiniteInput::BiasForce:
            return "bias force";
    }
    return "nothing";
}

SolveInputs check_solve_inputs(const model::Options& options, const data::InstanceState& world_data,
                               const IslandedDynamicSystem& system) {
    // Every dof of the world lies in one island: the world's arrays hold the solve's inputs.
    // The usual case, all finite and no velocity blown up, is settled in one pass over the four
    // arrays together.
    const auto& world = system.world;
    const size_t n = world.velocity.size();
    if (world.explicit_force.size() == n && world.explicit_acceleration.size() == n && world.bias_force.size() == n) {
        // x · 0 is zero for a finite x and NaN otherwise.
        const bool suspect = korvane_math::lane_arrays::any_entry(
            [](korvane_math::F32x4 v, korvane_math::F32x4 f, korvane_math::F32x4 a, korvane_math::F32x4 c) {
                return ((v * 0.0f + f * 0.0f) + (a * 0.0f + c * 0.0f) != 0.0f) | (v * v > kDivergedSquare);
            },
            world.velocity, world.explicit_force, world.explicit_acceleration, world.bias_force);
        if (!suspect) return {};
    }
    const bool velocity = all_finite(system.world.velocity);
    const bool force = all_finite(system.world.explicit_force);
    const bool acceleration = all_finite(system.world.explicit_acceleration);
    const bool bias_force = all_finite(system.world.bias_force);
    if (velocity && force && acceleration && bias_force) {
        return {NonFiniteInput::None, !within_bounds(world.velocity, world.velocity)};
    }
    // Gravity reaches the solve through the bias forces; it is only looked up to be named.
    if (!all_finite(model::options::effective_gravity(options, world_data).data)) return {NonFiniteInput::Gravity};
    if (!velocity) return {NonFiniteInput::Velocity};
    if (!force) return {NonFiniteInput::Force};
    if (!acceleration) return {NonFiniteInput::Acceleration};
    return {NonFiniteInput::BiasForce};
}

StepFailure last_step_failure(const data::InstanceState& world) {
    const SolveStatus* status = world.try_get<SolveStatus>();
    return status == nullptr ? StepFailure::None : status->failure;
}

std::span<const float> velocities_of_last_step(const data::InstanceState& world) {
    const SolveStatus* status = world.try_get<SolveStatus>();
    if (status != nullptr && !status->failed_velocity.empty()) return status->failed_velocity;
    return world.get<data::DofKinematics>().vel;
}

std::string step_failure_text(const data::InstanceState& world) {
    const SolveStatus* status = world.try_get<SolveStatus>();
    if (status == nullptr) return {};
    switch (status->failure) {
        case StepFailure::None:
            return {};
        case StepFailure::NonFiniteInput:
            return "its " + std::string(non_finite_input_name(status->non_finite_input)) +
                   std::string(kNotFiniteClause);
        case StepFailure::Diverged:
            return std::string(kDivergedClause);
        case StepFailure::SkippedIsland:
            return std::string(kSkippedIslandClause);
    }
    return {};
}

void clear_solve_status(data::InstanceState& world) {
    if (SolveStatus* status = world.try_get_mut<SolveStatus>()) *status = SolveStatus{};
}

StepFailure report_solve_status(const RunContext& context, const ConstraintData& constraint_data, SolveInputs inputs,
                                std::span<const float> velocity, std::span<const float> acceleration) {
    SolveStatus* status = context.data.try_get_mut<SolveStatus>();
    if (status == nullptr) status = &context.data.insert(SolveStatus{});
    *status = SolveStatus{};
    status->non_finite_input = inputs.non_finite;
    if (inputs.non_finite != NonFiniteInput::None) {
        if (first_time(context.model.uid(), Warning::NonFiniteInput, static_cast<uint64_t>(inputs.non_finite))) {
            velor_log::warn(kLogTarget, kNonFiniteInputWarning, non_finite_input_name(inputs.non_finite));
        }
        return status->failure = StepFailure::NonFiniteInput;
    }
    // A solve that blew the world up (or a velocity that had blown up before it) fails the step.
    if (inputs.diverged || !within_bounds(velocity, acceleration)) {
        return status->failure = StepFailure::Diverged;
    }
    const IslandedDynamicSystem& system = constraint_data.system;
    const uint64_t islands = std::min(system.results.size(), system.partitions.size());
    // The usual step: every island did all it was asked, and the status stays as reset.
    if (std::all_of(system.results.begin(), system.results.begin() + static_cast<std::ptrdiff_t>(islands),
                    [](const auto& result) { return result.converged(); })) {
        return StepFailure::None;
    }
    count_unconverged(context, constraint_data, *status);
    if (status->skipped_islands > 0) status->failure = StepFailure::SkippedIsland;
    return status->failure;
}

namespace {

void count_unconverged(const RunContext& context, const ConstraintData& constraint_data, SolveStatus& status) {
    const IslandedDynamicSystem& system = constraint_data.system;
    const uint64_t islands = std::min(system.results.size(), system.partitions.size());
    for (uint64_t k = 0; k < islands; ++k) {
        const auto& result = system.results[k];
        if (result.converged()) continue;
        const uint64_t model = context.model.uid();
        ++status.unconverged_islands;
        status.left_out_rows += result.rows_left_out;
        if (result.mass_not_positive_definite) {
            ++status.skipped_islands;
            if (first_time(model, Warning::SkippedIsland, 0)) velor_log::warn(kLogTarget, kSkippedIslandWarning, k);
        }
        if (result.rows_left_out > 0) warn_left_out_rows(context, constraint_data, model, system.partitions[k]);
    }
}

}  // namespace

}  // namespace velorin_core::pipeline::constraints
