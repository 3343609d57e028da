// Island solvers. (1) Dense against sparse back ends as one island grows: a chain of n
// unit masses, each neighbour pair held by a soft unilateral row. (2) A world of
// independent boxes resting on the ground, each an island of 6 dofs with four contacts
// (a normal and two friction rows each), solved serially or over the pool.

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_main.hpp"
#include "velorin_core/algorithm/impulse_method/islanded.hpp"

namespace {

using velorin_core::algorithm::impulse_method::islanded::IslandedDynamicSystem;
using velorin_core::algorithm::impulse_method::islanded::IslandEqualityConstraintsWriter;
using velorin_core::algorithm::impulse_method::islanded::IslandUnilateralConstraintsWriter;
using velorin_core::algorithm::impulse_method::solver::common::SolverBackend;
using velorin_core::algorithm::impulse_method::solver::common::SolverConfig;
using velorin_core::algorithm::impulse_method::solver::common::SolverType;
using velorin_core::algorithm::impulse_method::solver::constraint::TangentFriction;
using velorin_core::algorithm::impulse_method::solver::constraint::UnilateralForceParams;

constexpr uint64_t kDofs = 6;
constexpr float kInf = std::numeric_limits<float>::infinity();

void build_boxes(IslandedDynamicSystem& store, uint64_t boxes) {
    store.reset(boxes * kDofs, boxes * kDofs * kDofs);
    store.partitions.assign(boxes, {});
    const std::vector<uint64_t> identity = [] {
        std::vector<uint64_t> map(kDofs);
        std::iota(map.begin(), map.end(), 0);
        return map;
    }();
    std::vector<uint64_t> row_map(12);
    for (uint64_t b = 0; b < boxes; ++b) {
        auto& p = store.partitions[b];
        p = {b * kDofs, kDofs, 2 * b, 1, b * kDofs * kDofs, kDofs * kDofs, b * 12, 12, 0, 0, 0, 0, false};
        store.block_row_offsets.insert(store.block_row_offsets.end(), {0, kDofs});
        store.block_element_offsets.insert(store.block_element_offsets.end(), {0, kDofs * kDofs});
        for (uint64_t d = 0; d < kDofs; ++d) {
            store.mass_values[b * kDofs * kDofs + d * kDofs + d] = d < 3 ? 1.0f : 0.1f;
            store.elimination_tree[b * kDofs + d] = d == 0 ? UINT64_MAX : d - 1;
            store.velocity[b * kDofs + d] = d == 1 ? -1.0f : 0.2f;
            store.bias_force[b * kDofs + d] = d == 1 ? 9.81f : 0.0f;
        }
        std::iota(row_map.begin(), row_map.end(), b * 12);
        {
            IslandUnilateralConstraintsWriter writer(store.unilateral, kDofs, identity, row_map, b * 12);
            for (uint64_t c = 0; c < 4; ++c) {
                const float x = (c & 1) != 0 ? 0.5f : -0.5f;
                const float z = (c & 2) != 0 ? 0.5f : -0.5f;
                UnilateralForceParams normal;
                normal.force.inv_eff_mass_add = 1e-3f;
                normal.lambda_upper_bound = kInf;
                writer.push(std::vector<uint64_t>{1, 3, 5}, std::vector<float>{1.0f, z, -x}, normal);
                UnilateralForceParams friction = normal;
                friction.friction = TangentFriction{c * 3, 0.8f};
                friction.lambda_lower_bound = -kInf;
                writer.push(std::vector<uint64_t>{0, 4}, std::vector<float>{1.0f, -z}, friction);
                writer.push(std::vector<uint64_t>{2, 4}, std::vector<float>{1.0f, x}, friction);
            }
        }
        IslandEqualityConstraintsWriter equality(store.equality, kDofs, identity);
    }
    store.lambda.assign(boxes * 12, 0.0f);
}

// The mass of a chain island: one n × n tridiagonal block over a serial elimination tree
// (dense inverse, O(n²) storage), or n separate unit masses, one 1-dof group each.
enum class ChainMass { Block, Bodies };

// One island: a chain of n dofs, row i pushes dofs i and i + 1 apart.
void build_chain(IslandedDynamicSystem& store, uint64_t n, ChainMass mass = ChainMass::Block) {
    if (mass == ChainMass::Bodies) {
        store.reset(n, n);
        store.partitions.assign(1, {0, n, 0, n, 0, n, 0, n - 1, 0, 0, 0, 0, false});
        store.block_row_offsets.resize(n + 1);
        std::iota(store.block_row_offsets.begin(), store.block_row_offsets.end(), 0);
        store.block_element_offsets = store.block_row_offsets;
        std::fill(store.mass_values.begin(), store.mass_values.end(), 1.0f);
        std::fill(store.elimination_tree.begin(), store.elimination_tree.end(), UINT64_MAX);
    } else {
        store.reset(n, n * n);
        // The solve replaces the block by its inverse in place; start each build from a clean tridiagonal block.
        std::fill(store.mass_values.begin(), store.mass_values.end(), 0.0f);
        store.partitions.assign(1, {0, n, 0, 1, 0, n * n, 0, n - 1, 0, 0, 0, 0, false});
        store.block_row_offsets = {0, n};
        store.block_element_offsets = {0, n * n};
        for (uint64_t d = 0; d < n; ++d) {
            store.mass_values[d * n + d] = 2.0f;
            if (d + 1 < n) {
                store.mass_values[d * n + d + 1] = 0.5f;
                store.mass_values[(d + 1) * n + d] = 0.5f;
            }
            store.elimination_tree[d] = d == 0 ? UINT64_MAX : d - 1;
        }
    }
    for (uint64_t d = 0; d < n; ++d) store.velocity[d] = (d % 2 == 0) ? 1.0f : -1.0f;
    std::vector<uint64_t> identity(n);
    std::iota(identity.begin(), identity.end(), 0);
    {
        IslandUnilateralConstraintsWriter writer(store.unilateral, n, identity, identity, 0);
        for (uint64_t i = 0; i + 1 < n; ++i) {
            UnilateralForceParams row;
            row.force.inv_eff_mass_add = 1e-3f;
            row.lambda_upper_bound = kInf;
            writer.push(std::vector<uint64_t>{i, i + 1}, std::vector<float>{-1.0f, 1.0f}, row);
        }
    }
    IslandEqualityConstraintsWriter equality(store.equality, n, identity);
    store.lambda.assign(n - 1, 0.0f);
}

// The settings of every case: at most 50 iterations to 1e-6, 2 ms steps.
SolverConfig config_for(SolverType type, SolverBackend backend) {
    SolverConfig config;
    config.max_iterations = 50;
    config.tolerance = 1e-6f;
    config.timestep = 0.002f;
    config.solver_type = type;
    config.backend = backend;
    return config;
}

// Times the solves alone: build(store) writes a fresh system before each one.
template <class Build>
void time_solves(benchmark::State& state, const SolverConfig& config, Build&& build) {
    IslandedDynamicSystem store;
    for (auto _ : state) {
        state.PauseTiming();
        build(store);
        state.ResumeTiming();
        store.solve(config, nullptr);
        benchmark::DoNotOptimize(store.velocity.data());
    }
}

void solve_chain(benchmark::State& state, SolverType type, SolverBackend backend, ChainMass mass = ChainMass::Block) {
    const auto n = static_cast<uint64_t>(state.range(0));
    time_solves(state, config_for(type, backend), [&](IslandedDynamicSystem& store) { build_chain(store, n, mass); });
}

void BM_ProjectedDense(benchmark::State& state) { solve_chain(state, SolverType::PGS, SolverBackend::Dense); }
void BM_ProjectedSparse(benchmark::State& state) { solve_chain(state, SolverType::PGS, SolverBackend::Sparse); }
void BM_NewtonDense(benchmark::State& state) { solve_chain(state, SolverType::Newton, SolverBackend::Dense); }
void BM_NewtonSparse(benchmark::State& state) { solve_chain(state, SolverType::Newton, SolverBackend::Sparse); }

BENCHMARK(BM_ProjectedDense)->RangeMultiplier(4)->Range(8, 256);
BENCHMARK(BM_ProjectedSparse)->RangeMultiplier(4)->Range(8, 256);
BENCHMARK(BM_NewtonDense)->RangeMultiplier(4)->Range(8, 256);
BENCHMARK(BM_NewtonSparse)->RangeMultiplier(4)->Range(8, 256);

// The same chains made of separate unit masses: the Hessian is tridiagonal, so the sparse
// back end's work grows linearly with n while the dense one factors an n × n matrix.
void BM_NewtonDenseBodies(benchmark::State& state) {
    solve_chain(state, SolverType::Newton, SolverBackend::Dense, ChainMass::Bodies);
}
void BM_NewtonSparseBodies(benchmark::State& state) {
    solve_chain(state, SolverType::Newton, SolverBackend::Sparse, ChainMass::Bodies);
}
BENCHMARK(BM_NewtonDenseBodies)->RangeMultiplier(4)->Range(8, 256);
BENCHMARK(BM_NewtonSparseBodies)->RangeMultiplier(4)->Range(8, 1024);

void solve_boxes(benchmark::State& state, SolverType type) {
    const auto boxes = static_cast<uint64_t>(state.range(0));
    time_solves(state, config_for(type, SolverBackend::Dense),
                [&](IslandedDynamicSystem& store) { build_boxes(store, boxes); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * boxes));
}

void BM_DensePgsIslands(benchmark::State& state) { solve_boxes(state, SolverType::PGS); }
void BM_DenseNewtonIslands(benchmark::State& state) { solve_boxes(state, SolverType::Newton); }

// 1 and 4 islands stay on the calling thread (cost below the parallel threshold); 64 and 1024 spread.
BENCHMARK(BM_DensePgsIslands)->Arg(1)->Arg(4)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_DenseNewtonIslands)->Arg(1)->Arg(4)->Arg(64)->Arg(1024)->UseRealTime();

}  // namespace

VELORIN_BENCHMARK_MAIN()
