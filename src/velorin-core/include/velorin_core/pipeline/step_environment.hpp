#pragma once
// What a step takes from the process environment. It is read anew for every
// step, so that a change takes effect at the next one; a caller that steps
// many worlds at once reads it once for the batch and hands the same reading
// to every world (RunContext::environment), instead of each world reading it.

#include "velorin_core/algorithm/impulse_method/solver/common.hpp"

namespace velorin_core::pipeline {

struct StepEnvironment {
    // VELORIN_SOLVER_BACKEND: the island solver's back end, or the choice by island size.
    algorithm::impulse_method::solver::common::SolverBackend solver_backend =
        algorithm::impulse_method::solver::common::SolverBackend::Automatic;

    static StepEnvironment read() { return {algorithm::impulse_method::solver::common::backend_from_environment()}; }
};

}  // namespace velorin_core::pipeline
