#pragma once
// SolveStatus: what a world's last constraint solve could not honour, kept in the world's
// data so that the caller of a step can read it; with the checks and warnings behind it.

#include <cstdint>
#include <span>
#include <string_view>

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

    // The step's constraint solve did everything it was asked.
    bool converged() const { return unconverged_islands == 0 && non_finite_input == NonFiniteInput::None; }
};

// The input that kept the world's last constraint solve from running (None when it ran,
// or before the first step): such a world stays as it is until its state is written or reset.
NonFiniteInput last_non_finite_input(const data::InstanceState& world);

// Forgets the world's last solve status: a world just reset has not failed.
void clear_solve_status(data::InstanceState& world);

// The first non-finite input of a world's solve: its gravity (looked up only when
// something is not finite), then the per-dof velocities, applied forces,
// applied accelerations and bias forces of the world the system views (IslandedDynamicSystem::world).
NonFiniteInput find_non_finite_input(const model::Options& options, const data::InstanceState& world,
                                     const algorithm::impulse_method::islanded::IslandedDynamicSystem& system);

// Writes the world's SolveStatus for this step (inserting it when absent) and warns once per
// model for a non-finite input and for a skipped island, and once per model and plug-in for
// the plug-ins whose rows were left out.
void report_solve_status(const RunContext& context, const ConstraintData& constraint_data,
                         NonFiniteInput non_finite_input);

}  // namespace velorin_core::pipeline::constraints
