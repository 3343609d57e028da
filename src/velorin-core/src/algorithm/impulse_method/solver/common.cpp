/*
 * Gives the island solvers their shared helpers for naming a solver type, picking a back end and
 * stamping a result. The environment text becomes a fixed back end or Automatic, and
 * choose_backend lets a fixed choice stand and settles Automatic by row count. The optional time
 * from start_clock is handed to finish_island_result, and its absence is what marks a solve as
 * untimed.
 */
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "velor_log/log.hpp"

namespace velorin_core::algorithm::impulse_method::solver::common {

namespace {
constexpr const char* kLogTarget = "velorin_core::algorithm::impulse_method::solver";
}  // namespace

std::string_view solver_type_name(SolverType type) {
    switch (type) {
        case SolverType::PGS:
            return "PGS";
        case SolverType::PVSOR:
            return "PVSOR";
        case SolverType::PSOR:
            return "PSOR";
        case SolverType::Newton:
            return "Newton";
    }
    return "PGS";
}

// The match is exact and case-sensitive: "Dense" gives Automatic, just as null does.
SolverBackend backend_from_text(const char* text) {
    if (text == nullptr) return SolverBackend::Automatic;
    if (std::strcmp(text, "sparse") == 0) return SolverBackend::Sparse;
    if (std::strcmp(text, "dense") == 0) return SolverBackend::Dense;
    return SolverBackend::Automatic;
}

std::optional<std::string> unknown_backend_warning(const char* text) {
    // An empty value ("VAR=" in a shell) is the usual way to clear the override: nothing to report.
    if (text == nullptr || *text == '\0' || backend_from_text(text) != SolverBackend::Automatic) return std::nullopt;
    return fmt::format(fmt::runtime(kUnknownBackend), kSolverBackendVariable, text);
}

SolverBackend backend_from_environment() {
    const char* text = std::getenv(kSolverBackendVariable);
    static std::atomic<bool> reported{false};
    if (std::optional<std::string> warning = unknown_backend_warning(text)) {
        // exchange returns the previous value, so when several threads get here together just one
        // of them logs, once per process.
        if (!reported.exchange(true)) velor_log::warn(kLogTarget, "{}", *warning);
    }
    return backend_from_text(text);
}

SolverBackend choose_backend(SolverType type, SolverBackend configured, uint64_t rows) {
    if (configured != SolverBackend::Automatic) return configured;
    const uint64_t dense_max = type == SolverType::Newton ? kDenseNewtonMaxRows : kDenseProjectedMaxRows;
    // A count equal to the limit still goes to the dense back end.
    return rows > dense_max ? SolverBackend::Sparse : SolverBackend::Dense;
}

uint64_t current_thread_id() {
    // Hashed once per thread: every island result asks for it.
    thread_local const uint64_t id = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return id;
}

std::optional<std::chrono::steady_clock::time_point> start_clock(bool timed) {
    if (!timed) return std::nullopt;
    return std::chrono::steady_clock::now();
}

void finish_island_result(IslandSolveResult& result, std::optional<std::chrono::steady_clock::time_point> start,
                          uint64_t m_e, uint64_t m_u) {
    result.num_equality = m_e;
    result.num_unilateral = m_u;
    result.thread_id = current_thread_id();
    if (!start) {
        // Clears any time left in a reused result.
        result.elapsed = {};
        return;
    }
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - *start).count();
    // Split into whole seconds and the rest: 2500000123 ns becomes 2 s and 500000123 ns. The rest
    // stays below 10^9, so it fits 32 bits.
    result.elapsed = {static_cast<uint64_t>(ns / 1000000000), static_cast<uint32_t>(ns % 1000000000)};
}

}  // namespace velorin_core::algorithm::impulse_method::solver::common
