#pragma once
// SolveStatus: what a world's last constraint solve could not honour, kept in the world's
// data so that the caller of a step can read it; with the checks and warnings behind it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_core::pipeline::constraints {

class ConstraintData;

// The inputs of the solve that must be finite, in the order they are checked.
enum class NonFiniteInput : uint8_t { None, Gravity, Velocity, Force, Acceleration, BiasForce };

std::string_view non_finite_input_name(NonFiniteInput input);  // "gravity", "velocity", ...

// A generalized velocity or acceleration beyond this in magnitude is a world that has blown up.
inline constexpr float kDivergedMagnitude = 1e10f;

// Why a world's last step failed. A failed step commits nothing (positions, velocities,
// activations stay as it found them) and the world is not stepped again until its failure
// is cleared: its state written or the world reset.
enum class StepFailure : uint8_t {
    None,
    NonFiniteInput,  // an input of the solve is not finite (SolveStatus::non_finite_input)
    Diverged,        // a velocity or acceleration is not finite or beyond kDivergedMagnitude
    SkippedIsland,   // the mass matrix of an island is not positive definite
};

// What the constraint solve found in its inputs.
struct SolveInputs {
    // The first input found not finite.
    NonFiniteInput non_finite = NonFiniteInput::None;
    // All finite, but a velocity beyond kDivergedMagnitude.
    bool diverged = false;

    bool usable() const { return non_finite == NonFiniteInput::None && !diverged; }
};

class SolveStatus final : public data::DataImpl<SolveStatus> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::SolveStatus";

    // Islands whose rows did not converge, were left out or were skipped.
    uint64_t unconverged_islands = 0;
    // Islands skipped because a mass block was not positive definite.
    uint64_t skipped_islands = 0;
    // Unilateral rows left out with impulse 0 (unusable bounds, a friction row too many).
    uint64_t left_out_rows = 0;
    // The first input found not finite; when set, no island was solved this step.
    NonFiniteInput non_finite_input = NonFiniteInput::None;
    // Why the step failed, if it did; a failed step moves no position.
    StepFailure failure = StepFailure::None;
    // The velocities the failed step's solve gave (the world keeps its own), to show what blew
    // up; empty when the step did not fail or was not solved.
    std::vector<float> failed_velocity;

    // The step's constraint solve did everything it was asked.
    bool converged() const { return unconverged_islands == 0 && failure == StepFailure::None; }
};

// Why the world's last step failed (None when it did not, or before the first step): such a
// world stays where it is until its state is written or reset.
StepFailure last_step_failure(const data::InstanceState& world);

// The world's velocities as its last step left them, or, when that step failed after its
// solve, as the solve gave them: what a report of the failure shows.
std::span<const float> velocities_of_last_step(const data::InstanceState& world);

// The cause of the world's last failed step as a clause: "its velocity is not finite",
// "its velocity or acceleration is beyond 1e10", "the mass matrix of an island is not
// positive definite"; empty when the step did not fail.
std::string step_failure_text(const data::InstanceState& world);

// Forgets the world's last solve status: a world just reset or written has not failed.
void clear_solve_status(data::InstanceState& world);

// The first non-finite input of a world's solve: its gravity (looked up only when
// something is not finite), then the per-dof velocities, applied forces,
// applied accelerations and bias forces of the world the system views (IslandedDynamicSystem::world);
// when all are finite, whether a velocity is beyond kDivergedMagnitude. One pass in the usual case.
SolveInputs check_solve_inputs(const model::Options& options, const data::InstanceState& world,
                               const algorithm::impulse_method::islanded::IslandedDynamicSystem& system);

// Writes the world's SolveStatus for this step (inserting it when absent) and warns once per
// model for a non-finite input and for a skipped island, and once per model and plug-in for
// the plug-ins whose rows were left out. `velocity` and `acceleration` are the world's after the
// solve. Returns why the step failed: the caller then leaves the positions as they are.
StepFailure report_solve_status(const RunContext& context, const ConstraintData& constraint_data, SolveInputs inputs,
                                std::span<const float> velocity, std::span<const float> acceleration);

}  // namespace velorin_core::pipeline::constraints
