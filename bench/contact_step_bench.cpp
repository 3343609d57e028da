// Steps per second (wall time) of contact scenes side by side with the peer
// simulator, both loading the same MJCF text (velorin through its scene loader
// with every compile plug-in, so both solve the file's default soft contacts):
// 64 and 256 boxes resting on a plane (as many islands), a stack of ten boxes
// (one island). Both
// simulators run each scene with the same solver (PGS against PGS, Newton
// against Newton); the peer's default solver is timed too, for reference.
// Each case is settled for one second before timing. velorin runs on a pool
// of one worker and on a pool of every core, so that one world stepped alone
// shows what its islands' fan-out gains or loses.
//
//   contact-step-bench                     both pools, one run each (the peer in the second)
//   contact-step-bench --pool_threads=N    one run on a pool of N workers, velorin only
//   contact-step-bench --steps_only=<scene>:<pgs|newton>:<steps>
//                                          steps velorin alone on one worker, no timing, and prints
//                                          the sum of the positions (for callgrind: two counts'
//                                          difference over their steps' is one step's cost), the
//                                          solve's iterations and the contact rows per step
//   contact-step-bench --steps_only=peer:<scene>:<pgs|newton>:<steps>
//                                          steps the peer alone the same way (for its count)
//
// Rates are items_per_second over wall time; the machine's load shows in
// them, so compare runs with --benchmark_repetitions and their medians. After
// both runs one CASE line per velorin case gives its median rate on each pool
// and their ratio (every_core_to_one, at least 1 when the fan-out pays).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "median.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/thread_pool/native.hpp"
#include "velorin/compile/compile_kvr.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"
#include "velorin_hl/data/make_data.hpp"

#ifdef VELORIN_HAVE_PEER
#include "bench_main.hpp"
#include "support/peer.hpp"
#endif

namespace {

using Vec3 = std::array<float, 3>;

constexpr float kHalf = 0.1f;
constexpr std::string_view kThreadsFlag = "--pool_threads=";
constexpr std::string_view kPeerFlag = "--with_peer";
constexpr std::string_view kStepsFlag = "--steps_only=";

// velorin's SolverType values and the peer's mjtSolver values of the compared solvers.
struct SolverPair {
    const char* name;
    uint8_t velorin;
    int peer;
};
constexpr SolverPair kPgs{"pgs", 0, 0};
constexpr SolverPair kNewton{"newton", 3, 2};

std::vector<Vec3> boxes_on_plane_64() {
    std::vector<Vec3> at;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) at.push_back({0.5f * i, 0.5f * j, kHalf});
    }
    return at;
}

std::vector<Vec3> boxes_on_plane_256() {
    std::vector<Vec3> at;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) at.push_back({0.5f * i, 0.5f * j, kHalf});
    }
    return at;
}

std::vector<Vec3> box_stack_10() {
    std::vector<Vec3> at;
    for (int k = 0; k < 10; ++k) at.push_back({0, 0, kHalf * (2 * k + 1)});
    return at;
}

// The scene both simulators load: unit-mass boxes of 0.2 m over a plane, friction 1.
std::string scene_mjcf(const std::vector<Vec3>& at) {
    std::string text =
        "<mujoco><size nconmax=\"2000\" njmax=\"8000\"/><option timestep=\"0.002\"/><worldbody><geom type=\"plane\" "
        "size=\"50 50 0.1\" friction=\"1 0 0\"/>";
    for (const Vec3& p : at) {
        text += "<body pos=\"" + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
                "\"><freejoint/><geom type=\"box\" size=\"0.1 0.1 0.1\" mass=\"1\" friction=\"1 0 0\"/></body>";
    }
    return text + "</worldbody></mujoco>";
}

velorin_core::model::Model velorin_model(const std::vector<Vec3>& at, uint8_t solver_type) {
    auto world = mjcf2kvr::load_mjcf_str(scene_mjcf(at));
    if (!world) {
        std::fprintf(stderr, "contact_step_bench: the scene does not load\n");
        std::exit(1);
    }
    auto model = velorin::compile::compile_kvr(std::move(*world), ".");
    if (!model) {
        std::fprintf(stderr, "contact_step_bench: %s\n", common_compiler::error::display(model.error()).c_str());
        std::exit(1);
    }
    model->module_scope_mut<velorin_core::model::Options>(
        [solver_type](velorin_core::model::Options& options, velorin_core::model::Model&) {
            options.solver_type = solver_type;
        });
    return std::move(*model);
}

void velorin_steps(benchmark::State& state, std::vector<Vec3> (*layout)(), uint8_t solver_type) {
    const velorin_core::model::Model model = velorin_model(layout(), solver_type);
    velorin_core::data::InstanceState world = velorin_hl::data::make_data(model);
    for (int i = 0; i < 500; ++i) velorin::simulator::step(model, world);
    for (auto _ : state) velorin::simulator::step(model, world);
    state.SetItemsProcessed(state.iterations());
    state.counters["workers"] = static_cast<double>(velor_utils::thread_pool::native::thread_pool().num_threads());
}

#ifdef VELORIN_HAVE_PEER
// solver < 0: the peer's default.
void peer_steps(benchmark::State& state, std::vector<Vec3> (*layout)(), int solver) {
    velorin_test::PeerWorld peer(scene_mjcf(layout()), "velorin_contact_bench_" + std::to_string(::getpid()) + ".xml");
    if (peer.model == nullptr) {
        state.SkipWithError(peer.error.c_str());
        return;
    }
    if (solver >= 0) peer.model->opt.solver = solver;
    for (int i = 0; i < 500; ++i) mj_step(peer.model, peer.data);
    for (auto _ : state) mj_step(peer.model, peer.data);
    state.SetItemsProcessed(state.iterations());
}
#endif

struct SceneCase {
    const char* name;
    std::vector<Vec3> (*layout)();
};
constexpr SceneCase kScenes[] = {{"boxes_on_plane_64", boxes_on_plane_64},
                                 {"boxes_on_plane_256", boxes_on_plane_256},
                                 {"box_stack_10", box_stack_10}};

void register_cases(bool with_peer) {
    for (const SceneCase& scene : kScenes) {
        for (const SolverPair& solver : {kPgs, kNewton}) {
            const std::string prefix = std::string(scene.name) + "/" + solver.name;
            benchmark::RegisterBenchmark((prefix + "/velorin").c_str(), velorin_steps, scene.layout, solver.velorin)
                ->UseRealTime();
#ifdef VELORIN_HAVE_PEER
            if (with_peer) {
                benchmark::RegisterBenchmark((prefix + "/peer").c_str(), peer_steps, scene.layout, solver.peer)
                    ->UseRealTime();
            }
#endif
        }
#ifdef VELORIN_HAVE_PEER
        if (with_peer) {
            benchmark::RegisterBenchmark((std::string(scene.name) + "/peer_default").c_str(), peer_steps, scene.layout,
                                         -1)
                ->UseRealTime();
        }
#endif
    }
}

#ifdef VELORIN_HAVE_PEER
int run_peer_steps_only(const SceneCase& scene, const SolverPair& solver, int steps) {
    velorin_test::PeerWorld peer(scene_mjcf(scene.layout()),
                                 "velorin_contact_bench_" + std::to_string(::getpid()) + ".xml");
    if (peer.model == nullptr) {
        std::fprintf(stderr, "contact_step_bench: %s\n", peer.error.c_str());
        return 1;
    }
    peer.model->opt.solver = solver.peer;
    for (int s = 0; s < steps; ++s) mj_step(peer.model, peer.data);
    double sum = 0.0;
    for (int i = 0; i < peer.model->nq; ++i) sum += peer.data->qpos[i];
    std::printf("checksum=%.17g contacts=%d\n", sum, peer.data->ncon);
    return 0;
}
#endif

int run_steps_only(std::string_view spec) {
    constexpr std::string_view kPeerPrefix = "peer:";
    const bool peer = spec.starts_with(kPeerPrefix);
    if (peer) spec.remove_prefix(kPeerPrefix.size());
    const size_t first = spec.find(':');
    const size_t second = spec.rfind(':');
    const SceneCase* scene = nullptr;
    for (const SceneCase& c : kScenes) {
        if (first != std::string_view::npos && spec.substr(0, first) == c.name) scene = &c;
    }
    const std::string_view solver = second > first ? spec.substr(first + 1, second - first - 1) : "";
    if (scene == nullptr || second == first || (solver != kPgs.name && solver != kNewton.name)) {
        std::fprintf(stderr, "contact_step_bench: usage: --steps_only=[peer:]<scene>:<pgs|newton>:<steps>\n");
        return 1;
    }
    const int steps = std::atoi(std::string(spec.substr(second + 1)).c_str());
    if (peer) {
#ifdef VELORIN_HAVE_PEER
        return run_peer_steps_only(*scene, solver == kPgs.name ? kPgs : kNewton, steps);
#else
        std::fprintf(stderr, "contact_step_bench: built without the peer\n");
        return 1;
#endif
    }
    velorin_core::model::Model model =
        velorin_model(scene->layout(), solver == kPgs.name ? kPgs.velorin : kNewton.velorin);
    model.get_mut<velorin_core::pipeline::constraints::ConstraintsReportModel>().enabled = true;
    velorin_core::data::InstanceState world = velorin_hl::data::make_data(model);
    std::vector<double> iterations;
    std::vector<double> rows;
    int unconverged = 0;
    for (int s = 0; s < steps; ++s) {
        velorin::simulator::step(model, world);
        const auto* report = world.try_get<velorin_core::pipeline::constraints::SolveConstraintsReport>();
        if (report == nullptr) continue;
        iterations.push_back(
            static_cast<double>(std::max(report->max_unilateral_iterations, report->max_equality_iterations)));
        if (report->num_unconverged_islands != 0) ++unconverged;
        uint64_t unilateral = 0;
        if (const auto* built = world.try_get<velorin_core::pipeline::constraints::BuildConstraintReport>()) {
            for (const auto& [name, count] : built->unilateral_counts) unilateral += count;
        }
        rows.push_back(static_cast<double>(unilateral));
    }
    double sum = 0.0;
    for (const float q : world.get<velorin_core::data::DofKinematics>().pos) sum += q;
    const double most = iterations.empty() ? 0.0 : *std::max_element(iterations.begin(), iterations.end());
    std::printf(
        "checksum=%.17g iterations_median=%.1f iterations_max=%.0f unconverged_steps=%d unilateral_rows_median=%.0f\n",
        sum, iterations.empty() ? 0.0 : velorin_bench::median(iterations), most, unconverged,
        rows.empty() ? 0.0 : velorin_bench::median(rows));
    return 0;
}

// The median steps per second of every velorin case of one run, from the CSV file the
// benchmark library wrote (its header names the columns).
std::map<std::string, double> velorin_rates(const std::string& path) {
    std::ifstream file(path);
    std::map<std::string, std::vector<double>> samples;
    std::string line;
    size_t rate_column = std::string::npos;
    constexpr std::string_view kSuffix = "/velorin/real_time\"";
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        if (rate_column == std::string::npos) {
            const auto found = std::find(fields.begin(), fields.end(), "items_per_second");
            if (found != fields.end()) rate_column = static_cast<size_t>(found - fields.begin());
            continue;
        }
        if (fields.size() <= rate_column || !fields[0].ends_with(kSuffix)) continue;
        const std::string name = fields[0].substr(1, fields[0].size() - 1 - kSuffix.size());
        samples[name].push_back(std::strtod(fields[rate_column].c_str(), nullptr));
    }
    std::map<std::string, double> rates;
    for (const auto& [name, values] : samples) rates[name] = velorin_bench::median(values);
    return rates;
}

// One world stepped alone on a pool of one worker and of every core, case by case: its
// islands' fan-out must never make the larger pool slower.
void print_pool_comparison(const std::map<std::string, double>& one, const std::map<std::string, double>& every,
                           size_t workers) {
    std::printf("\n");
    for (const auto& [name, rate] : one) {
        const auto found = every.find(name);
        if (found == every.end() || rate <= 0.0) continue;
        std::printf("CASE %s one_worker_steps_per_s=%s every_core_steps_per_s=%s every_core_to_one=%s workers=%zu\n",
                    name.c_str(), velor_utils::format::display(std::round(rate)).c_str(),
                    velor_utils::format::display(std::round(found->second)).c_str(),
                    velor_utils::format::display(std::round(1000.0 * found->second / rate) / 1000.0).c_str(),
                    workers);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (bench_main::answered_help(
            argc, argv, "[--pool_threads=N] [--with_peer] [--steps_only=[peer:]<scene>:<pgs|newton>:<steps>]"))
        return 0;
    std::string rest;
    std::optional<size_t> threads;
    bool with_peer = false;
    std::vector<char*> kept{argv[0]};
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg(argv[a]);
        if (arg.starts_with(kThreadsFlag)) {
            threads = std::strtoul(arg.substr(kThreadsFlag.size()).data(), nullptr, 10);
        } else if (arg.starts_with(kStepsFlag)) {
            auto pool = velor_utils::thread_pool::native::build_thread_pool({.num_threads = 1});
            if (!pool || !velor_utils::thread_pool::native::try_set_thread_pool(*pool)) return 1;
            return run_steps_only(arg.substr(kStepsFlag.size()));
        } else if (arg == kPeerFlag) {
            with_peer = true;
        } else {
            rest.append(" '").append(arg).append("'");
            kept.push_back(argv[a]);
        }
    }
    if (!threads) {
        const size_t all = velor_utils::thread_pool::native::logical_cpu_count();
        std::vector<std::map<std::string, double>> rates;
        for (const size_t n : {size_t{1}, all}) {
            const std::string out = "/tmp/velorin_contact_step_" + std::to_string(::getpid()) + "_" + std::to_string(n);
            std::string command = argv[0];
            command.append(" ").append(kThreadsFlag).append(std::to_string(n));
            if (n == all) command.append(" ").append(kPeerFlag);
            command.append(" --benchmark_out=").append(out).append(" --benchmark_out_format=csv");
            command.append(rest);
            std::fflush(stdout);
            if (std::system(command.c_str()) != 0) return 1;
            rates.push_back(velorin_rates(out));
            std::remove(out.c_str());
        }
        print_pool_comparison(rates[0], rates[1], all);
        return 0;
    }
    auto pool = velor_utils::thread_pool::native::build_thread_pool({.num_threads = std::max<size_t>(*threads, 1)});
    if (!pool || !velor_utils::thread_pool::native::try_set_thread_pool(*pool)) {
        std::fprintf(stderr, "contact_step_bench: cannot set up the worker pool\n");
        return 1;
    }
    register_cases(with_peer);
    int kept_count = static_cast<int>(kept.size());
    benchmark::Initialize(&kept_count, kept.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
