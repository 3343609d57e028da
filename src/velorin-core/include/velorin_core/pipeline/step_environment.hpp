#pragma once
// What a step takes from the process environment. It is read anew for every
// step, so that a change takes effect at the next one; a caller that steps
// many worlds at once reads it once for the batch and hands the same reading
// to every world (RunContext::environment), instead of each world reading it.

#include <cstdint>

namespace velorin_core::pipeline {

// The island solvers' back end: forced sparse or dense, or chosen by island size.
enum class SolverBackend : uint8_t { Automatic = 0, Sparse = 1, Dense = 2 };

struct StepEnvironment {
    // VELORIN_SOLVER_BACKEND: the island solver's back end, or the choice by island size.
    SolverBackend solver_backend = SolverBackend::Automatic;

    // Defined beside the solve stage, which owns the variable's meaning.
    static StepEnvironment read();
    // The same, as one of a few constants: for a caller whose workers read it
    // at every step of their worlds, where a copy the caller writes at every
    // call would be a line each of them misses.
    static const StepEnvironment& read_constant();
};

}  // namespace velorin_core::pipeline
