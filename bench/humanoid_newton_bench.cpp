// Primal Newton on the peer simulator's humanoid sample (27 dofs, falling
// onto its floor and lying there), side by side with the peer's Newton: the
// histogram of iterations per step (velorin's from its solve report, the
// peer's from its solver statistics), their medians, and wall-time steps per
// second of both, with velorin's PGS beside them for reference. The peer's
// Newton starts each step from the last step's accelerations (its warm start)
// where velorin's starts from the free motion; the peer's Newton without its
// warm start is shown too, for the iterations that start alone costs.
//
// The pelvis and the thighs overlap where the hips join; the bench keeps
// those pairs apart with excludes added to the model text in memory, so that
// both simulators solve the same contacts.
//
//     humanoid-newton-bench [steps]     (default 1000 steps; the rates are medians of 5 runs)

#include <mujoco/mujoco.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "median.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velor_utils/command_line.hpp"
#include "velorin/compile/compile_kvr.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

const std::filesystem::path kModel = "/usr/share/mujoco/model/humanoid/humanoid.xml";
constexpr const char* kExcludes =
    "<contact><exclude body1=\"pelvis\" body2=\"right_thigh\"/><exclude body1=\"pelvis\" body2=\"left_thigh\"/>"
    "</contact></mujoco>";
constexpr int kRuns = 5;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "humanoid_newton_bench: %s\n", message.c_str());
    std::exit(1);
}

std::string model_text() {
    std::ifstream file(kModel);
    if (!file) fail("cannot read " + kModel.string());
    std::stringstream text;
    text << file.rdbuf();
    std::string xml = text.str();
    const size_t end = xml.rfind("</mujoco>");
    if (end == std::string::npos) fail("no </mujoco> in " + kModel.string());
    return xml.replace(end, std::string("</mujoco>").size(), kExcludes);
}

// Bins: 0 to 10 one by one, then 11-20, 21-50, 51-99 and the cap of 100 or more.
struct Histogram {
    static constexpr std::array<int, 15> kUpper = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 50, 99, 1 << 30};
    std::array<int, kUpper.size()> counts{};
    std::vector<double> all;
    int unconverged = -1;  // steps whose solve reports an island it did not converge; -1: not known

    void add(int iterations) {
        all.push_back(iterations);
        for (size_t b = 0; b < kUpper.size(); ++b) {
            if (iterations <= kUpper[b]) {
                ++counts[b];
                return;
            }
        }
    }
    void print(const char* who) const {
        std::printf("%s: iterations per step, median %.1f over %zu steps", who, velorin_bench::median(all),
                    all.size());
        if (unconverged >= 0) std::printf(", %d of them not converged", unconverged);
        std::printf("\n");
        for (size_t b = 0; b < kUpper.size(); ++b) {
            if (counts[b] == 0) continue;
            if (b <= 10) {
                std::printf("  %8d: %d\n", kUpper[b], counts[b]);
            } else if (b + 1 == kUpper.size()) {
                std::printf("  %8s: %d\n", ">= 100", counts[b]);
            } else {
                std::printf("  %3d-%4d: %d\n", kUpper[b - 1] + 1, kUpper[b], counts[b]);
            }
        }
    }
};

velorin_core::model::Model velorin_model(const std::string& xml, uint8_t solver_type) {
    auto world = mjcf2kvr::load_mjcf_str(xml);
    if (!world) fail("cannot read the humanoid");
    auto model = velorin::compile::compile_kvr(std::move(*world), kModel.parent_path());
    if (!model) fail("cannot compile the humanoid: " + common_compiler::error::display(model.error()));
    model->module_scope_mut<velorin_core::model::Options>(
        [solver_type](velorin_core::model::Options& options, velorin_core::model::Model&) {
            options.solver_type = solver_type;
        });
    model->module_scope_mut<velorin_core::pipeline::constraints::ConstraintsReportModel>(
        [](velorin_core::pipeline::constraints::ConstraintsReportModel& report, velorin_core::model::Model&) {
            report.enabled = true;
        });
    return std::move(*model);
}

// Steps per second of `steps` steps from the initial state, the median of kRuns runs; the
// first run fills the histogram when one is given.
double velorin_rate(const velorin_core::model::Model& model, int steps, Histogram* histogram) {
    std::vector<double> rates;
    for (int run = 0; run < kRuns; ++run) {
        auto world = velorin_hl::data::make_data(model);
        const auto start = Clock::now();
        for (int s = 0; s < steps; ++s) {
            velorin::simulator::step(model, world);
            if (histogram != nullptr && run == 0) {
                const auto* report = world.try_get<velorin_core::pipeline::constraints::SolveConstraintsReport>();
                histogram->add(report == nullptr ? 0
                                                 : static_cast<int>(std::max(report->max_unilateral_iterations,
                                                                             report->max_equality_iterations)));
                if (report != nullptr && report->num_unconverged_islands != 0) ++histogram->unconverged;
            }
        }
        rates.push_back(steps / std::chrono::duration<double>(Clock::now() - start).count());
    }
    return velorin_bench::median(rates);
}

double peer_rate(const std::string& xml, int steps, bool warm_start, Histogram& histogram) {
    const auto path = std::filesystem::temp_directory_path() / ("humanoid_newton_bench_" + std::to_string(getpid()) + ".xml");
    // The sample's meshes and textures are builtin: the copy loads from anywhere.
    std::ofstream(path) << xml;
    char error[1000] = "";
    mjModel* model = mj_loadXML(path.c_str(), nullptr, error, sizeof error);
    std::filesystem::remove(path);
    if (model == nullptr) fail(std::string("the peer cannot load the humanoid: ") + error);
    if (!warm_start) model->opt.disableflags |= mjDSBL_WARMSTART;
    std::vector<double> rates;
    for (int run = 0; run < kRuns; ++run) {
        mjData* data = mj_makeData(model);
        const auto start = Clock::now();
        for (int s = 0; s < steps; ++s) {
            mj_step(model, data);
            if (run == 0) histogram.add(data->solver_iter);
        }
        rates.push_back(steps / std::chrono::duration<double>(Clock::now() - start).count());
        mj_deleteData(data);
    }
    mj_deleteModel(model);
    return velorin_bench::median(rates);
}

constexpr const char* kUsage =
    "usage: humanoid-newton-bench [steps]\n"
    "Primal Newton on the peer's humanoid side by side with the peer's Newton (with and without its warm start)\n"
    "and velorin's PGS: iterations per step and steps per second over runs of `steps` steps (default 1000).\n";

}  // namespace

int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (steps <= 0) fail("the step count must be positive");
    const std::string xml = model_text();
    Histogram velorin;
    velorin.unconverged = 0;
    Histogram peer;
    Histogram peer_cold;
    const double newton = velorin_rate(velorin_model(xml, 3), steps, &velorin);
    const double pgs = velorin_rate(velorin_model(xml, 0), steps, nullptr);
    const double peer_newton = peer_rate(xml, steps, true, peer);
    const double peer_cold_newton = peer_rate(xml, steps, false, peer_cold);
    velorin.print("velorin Newton");
    peer.print("peer Newton");
    peer_cold.print("peer Newton without warm start");
    std::printf("steps/s (wall, median of %d runs of %d steps): velorin Newton %.0f, velorin PGS %.0f, peer Newton %.0f, "
                "peer Newton without warm start %.0f\n",
                kRuns, steps, newton, pgs, peer_newton, peer_cold_newton);
    return 0;
}
