// Damped-least-squares solves and operational-space torque sets per second
// over 1,024 worlds of the 7-dof arm (bench/models/arm7.xml, the arm of
// dynamics-peer-bench), one world per task on the shared worker pool: on one
// worker, on every core, and the ratio of the two.
//
//   ik-osc-bench                      both runs, then the table with the ratios
//   ik-osc-bench --ik_threads=N       one run on a pool of N workers

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "korvane_parallel/fork_join.hpp"
#include "velor_utils/command_line.hpp"
#include "velor_utils/thread_pool/native.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/view/link_chain.hpp"
#include "velorin_ik/damped_least_squares.hpp"
#include "velorin_osc/solver.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using velorin_hl::model::link_chain::LinkChainRef;

// Also the number of items in one pass, so every call count is a multiple of 1,024.
constexpr size_t kWorlds = 1024;
// The parent run puts this flag on its child's command line and the child looks for it in main, so
// both sides share the one spelling.
constexpr std::string_view kThreadsFlag = "--ik_threads=";
constexpr double kMinSeconds = 1.0;

// Exit status 1 is what a parent run sees through pclose, so a failure in a child ends the whole
// comparison. It is also called from inside worker tasks, where it ends the process at once.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "ik_osc_bench: %s\n", message.c_str());
    std::exit(1);
}

// One index w names the same task in all three vectors: a starting world, the pose its IK solve
// aims for and the position its OSC solve aims for. It is filled once and then only read, so
// workers share it without locks.
struct Batch {
    velorin_core::model::Model model;
    std::vector<velorin_core::data::InstanceState> worlds;
    std::vector<velorin_ik::IkTarget> targets;
    std::vector<std::array<float, 3>> positions;  // OSC targets
};

// Takes each target from the arm itself: random joint positions are run through forward kinematics
// and the resulting link6 pose becomes the goal, so some joint configuration reaches it. The
// starting world is a second, independent draw. Any failure to load the model or build the chain
// ends the process here.
Batch make_batch() {
    auto model = velorin::loader::load_model(VELORIN_BENCH_MODELS_DIR "/arm7.xml");
    if (!model) fail(common_compiler::error::display(model.error()));
    // The model moves into the batch before the viewer is made, so the viewer is built on the
    // model that the worlds are made from and not on the emptied local.
    Batch batch{std::move(*model), {}, {}, {}};
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(batch.model);
    if (!viewer) fail(viewer.error());
    // The fixed seed gives every process the same worlds and targets, so the one-worker and
    // all-core runs solve the same tasks. Goal and start share this generator, so swapping or
    // adding draws changes the whole batch.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> angle(-0.6f, 0.6f);
    auto world_at_random = [&] {
        auto world = velorin_hl::data::make_data(batch.model);
        for (float& q : world.get_mut<velorin_core::data::DofKinematics>().pos) q = angle(rng);
        return world;
    };
    auto chain = velorin_hl::model::link_chain::LinkChainBuilder{"link6", std::nullopt, std::nullopt}.build(*viewer);
    if (!chain) fail(chain.error().display());
    const LinkChainRef ref(*chain, *viewer);
    for (size_t w = 0; w < kWorlds; ++w) {
        auto goal = world_at_random();
        velorin::simulator::forward_kinematic(batch.model, goal);
        const auto pose = ref.get_end_effector_pose(goal);
        batch.targets.push_back({1, pose.rotation, pose.translation});
        batch.positions.push_back({pose.translation[0], pose.translation[1], pose.translation[2]});
        auto world = world_at_random();
        // One step stores the mass matrix and bias forces the controller reads.
        velorin::simulator::step(batch.model, world);
        batch.worlds.push_back(std::move(world));
    }
    return batch;
}

// Calls of body(world index) per second over the batch, repeated for at least kMinSeconds.
template <class Body>
double per_second(Body&& body) {
    // The clock is read only after a complete pass, so the body runs at least once for each world
    // and a slow pass may overrun the minimum time. For example, three passes that end at 1.2 s
    // give 3,072 / 1.2 = 2,560 calls per second. The body runs concurrently for different indices
    // and must write only to its own slot.
    size_t calls = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    do {
        korvane_parallel::fork_join::parallel_for_chunks(
            korvane_parallel::traits::IndexRange{0, kWorlds},
            [&](korvane_parallel::traits::IndexRange leaf) {
                for (size_t w = leaf.begin; w < leaf.end; ++w) body(w);
            },
            korvane_parallel::fork_join::kWorldBatchPlan);
        calls += kWorlds;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < kMinSeconds);
    return static_cast<double>(calls) / elapsed;
}

// Sets up the pool, builds the batch, times both solvers and prints one line of results. The pool
// is set for the whole process, which is why main starts a new process for each worker count.
void run(size_t threads) {
    // A count of 0, which strtoul also returns for text that is not a number, becomes one worker.
    auto pool = velor_utils::thread_pool::native::build_thread_pool({.num_threads = std::max<size_t>(threads, 1)});
    if (!pool || !velor_utils::thread_pool::native::try_set_thread_pool(*pool)) fail("cannot set up the worker pool");
    const Batch batch = make_batch();
    // The viewer and chain in make_batch were local to it, so they are built again on this batch's
    // model. The results need no check, as make_batch has already ended the process if the same
    // steps failed.
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(batch.model);
    auto chain = velorin_hl::model::link_chain::LinkChainBuilder{"link6", std::nullopt, std::nullopt}.build(*viewer);
    const LinkChainRef ref(*chain, *viewer);
    const velorin_ik::ChainContext context{viewer->low_scene(), viewer->apparent(), *chain};
    const velorin_ik::damped_least_squares::DlsParams params;
    std::vector<float> residuals(kWorlds);
    const double dls = per_second([&](size_t w) {
        const auto& world = batch.worlds[w];
        auto& pools = velor_utils::mem::mem_pool();
        const std::vector<float> q = ref.get_joint_pos(world);
        const auto result = velorin_ik::damped_least_squares::damped_least_squares_ik(
            context, q, ref.get_base_link_transform(world), batch.targets[w], params, pools);
        // Each world owns one element, so workers need no lock. Later passes repeat the same solve
        // on unchanged input and overwrite the value.
        residuals[w] = result.residual;
    });
    const auto solver = velorin_osc::solver::OscSolver::create({{150, 150, 150, 150, 150, 150}, 1.0f, 10.0f, true, true});
    std::vector<float> torque(kWorlds);
    const double osc = per_second([&](size_t w) {
        const auto& world = batch.worlds[w];
        // One zero for each of the arm's seven dofs. The orientation target below is likewise the
        // same for every world; only the position differs.
        const std::vector<float> posture(7, 0.0f);
        const auto& p = batch.positions[w];
        auto result = solver.solve_axisangle(ref, {{p[0], p[1], p[2]}}, {{0.1f, 0.0f, 0.0f}}, posture, world);
        if (!result) fail(result.error());
        torque[w] = result->torques[0];
    });
    // Counts worlds and not calls, so the result is at most 1,024 however many passes were timed.
    const size_t converged = static_cast<size_t>(std::count_if(residuals.begin(), residuals.end(),
                                                               [&](float r) { return r <= params.tolerance; }));
    // The parent reads this line back with sscanf, so the words and their order must match the
    // format in main. The rates are rounded to whole numbers here, and the ratios are computed
    // from those.
    std::printf("threads %zu dls_solves_per_s %.0f osc_torque_sets_per_s %.0f dls_converged %zu\n",
                velor_utils::thread_pool::native::thread_pool().num_threads(), dls, osc, converged);
}

constexpr const char* kUsage =
    "usage: ik-osc-bench [--ik_threads=N]\n"
    "Damped-least-squares solves and operational-space torque sets per second over 1,024 worlds of the 7-dof arm:\n"
    "on one worker and on every core, then the table with the ratios; --ik_threads=N runs once on N workers.\n";

}  // namespace

int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg(argv[a]);
        if (arg.starts_with(kThreadsFlag)) {
            // The view runs to the end of its argument, so its data is null-terminated as strtoul
            // needs. The first matching flag decides, and the process then returns without
            // starting children.
            run(std::strtoul(arg.substr(kThreadsFlag.size()).data(), nullptr, 10));
            return 0;
        }
    }
    const size_t all = velor_utils::thread_pool::native::logical_cpu_count();
    // Keyed by worker count. On a machine with one logical CPU both runs use key 1, the second
    // replaces the first and the ratios print as 1.00.
    std::map<size_t, std::pair<double, double>> rates;
    for (const size_t n : {size_t{1}, all}) {
        const std::string command = std::string(argv[0]) + " " + std::string(kThreadsFlag) + std::to_string(n);
        FILE* child = popen(command.c_str(), "r");
        if (child == nullptr) fail("cannot run " + command);
        char line[512];
        size_t threads = 0, converged = 0;
        double dls = 0.0, osc = 0.0;
        // Reads until the child closes its output. Lines that do not yield all four values are
        // dropped, and the others are echoed.
        while (std::fgets(line, sizeof line, child) != nullptr) {
            if (std::sscanf(line, "threads %zu dls_solves_per_s %lf osc_torque_sets_per_s %lf dls_converged %zu",
                            &threads, &dls, &osc, &converged) == 4) {
                std::printf("%s", line);
            }
        }
        // threads is still 0 if no result line was parsed, which catches a child that exits with
        // status 0 but prints no result.
        if (pclose(child) != 0 || threads == 0) fail("the run on " + std::to_string(n) + " workers failed");
        rates[n] = {dls, osc};
    }
    std::printf("%zu worlds of arm7     one worker     %zu workers     ratio\n", kWorlds, all);
    std::printf("DLS solves/s        %12.0f   %12.0f   %7.2f\n", rates[1].first, rates[all].first,
                rates[all].first / rates[1].first);
    std::printf("OSC torque sets/s   %12.0f   %12.0f   %7.2f\n", rates[1].second, rates[all].second,
                rates[all].second / rates[1].second);
    return 0;
}
