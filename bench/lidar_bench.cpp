// Lidar beams cast per second: one lidar of 16,384 beams (128 columns of 128
// rows) over a field of 100 boxes on the ground, through the lidar stage of
// one world, on one worker and on every core.
//
//   lidar-bench                      both runs, one after the other
//   lidar-bench --lidar_threads=N    one run on a pool of N workers

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bench_main.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velor_utils/mem/object.hpp"
#include "velor_utils/thread_pool/native.hpp"
#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_sensors/builder/sensor_model_builder.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/stage/kinematics.hpp"
#include "velorin_sensors/low/stage/raycast.hpp"
#include "velorin_sites/builder/compile_sites.hpp"

namespace {

// The grid built in lidar_model uses both counts, and their product, 128 × 128 = 16,384, scales
// the beam rate. The registered benchmark name spells out that number by hand, so a change here
// must be carried over to it.
constexpr uint64_t kColumns = 128;
constexpr uint64_t kRows = 128;
constexpr uint64_t kBeams = kColumns * kRows;
// The equals sign is part of the flag, so the text after the prefix is the bare number. The same
// constant parses the flag and builds the child commands.
constexpr std::string_view kThreadsFlag = "--lidar_threads=";

// Being noreturn, it lets callers use a result straight after the check. The exit status of 1 also
// stops a parent process that started this run.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "lidar_bench: %s\n", message.c_str());
    std::exit(1);
}

// Ten rows of ten boxes around the lidar, which looks out level and below.
std::string scene() {
    std::string xml =
        "<mujoco><worldbody><geom type=\"plane\" size=\"50 50 0.1\"/>"
        "<site name=\"eye\" pos=\"0 0 1\" euler=\"90 0 0\"/>";
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            // Centres run from 3 · 0 − 13.5 = −13.5 to 3 · 9 − 13.5 = 13.5 on both axes. The
            // nearest lie at ±1.5, so with a half width of 0.4 no box encloses the lidar at the
            // origin. A half height of 0.5 at z = 0.5 stands each box on the plane, its top level
            // with the eye at z = 1.
            xml.append("<geom type=\"box\" size=\"0.4 0.4 0.5\" pos=\"")
                .append(std::to_string(3 * i - 13.5))
                .append(" ")
                .append(std::to_string(3 * j - 13.5))
                .append(" 0.5\"/>");
        }
    }
    return xml + "</worldbody></mujoco>";
}

velorin_core::model::Model lidar_model() {
    auto world = mjcf2kvr::load_mjcf_str(scene());
    if (!world) fail("cannot load the scene");
    namespace ks = korvane_scene_descriptor::sensor;
    ks::LidarSensor lidar;
    // Must match the name of the site in scene().
    lidar.site = "eye";
    lidar.cutoff = 30.0f;
    lidar.exclude = ks::LidarExclude::None_;
    lidar.pattern = ks::lidar_pattern::Grid{kColumns, kRows, {-180.0f, 180.0f}, {-40.0f, 10.0f}};
    world->sensors.lidar.push_back(lidar);
    // The sensor hangs on a site and casts against boxes, so the site, contact and broad phase
    // builders join the sensor builder on top of the defaults.
    auto plugins = velorin_hl::compile::default_plugins();
    // The casts walk the boxes the broad phase leaves.
    plugins.add<velorin_broadphase::impls::builder::BroadphaseModelBuilder>();
    plugins.add<velorin_collision::builder::ContactModelBuilder>();
    plugins.add<velorin_sites::builder::CompileSites>();
    plugins.add<velorin_sensors::builder::SensorModelBuilder>();
    auto model = velorin_hl::compile::compile_world(*world, std::move(plugins));
    if (!model) fail(model.error().display());
    // Dereferencing gives an lvalue, so without the move the whole model would be copied.
    return std::move(*model);
}

void lidar_stage(benchmark::State& state) {
    const velorin_core::model::Model model = lidar_model();
    auto data = velorin_hl::data::make_data(model);
    auto& pools = velor_utils::mem::mem_pool();
    auto workspace = velorin_core::data::PipelineData::take(pools, model);
    const velorin_core::pipeline::RunContext context{model, data, *workspace};
    // Kinematics run once, before the first cast, so that the casts find the poses in data.
    // Nothing moves the world afterwards, so every timed pass casts the same beams at the same
    // scene.
    model.get<velorin_hl::pipeline::Pipelines>().forward_kinematic.run(context);
    // An untimed cast: it fills the values checked below and takes first-use costs out of the
    // timed loop.
    velorin_sensors::low::stage::raycast::UpdateRaycastSensorStage::run_with_mems(context, pools);
    const auto& values = data.get<velorin_sensors::low::data::SensorData>().values;
    // One nonzero value is enough to pass. An empty list counts as all zero, so a sensor without
    // values fails here too.
    if (std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; })) fail("no beam hits the scene");
    for (auto _ : state) velorin_sensors::low::stage::raycast::UpdateRaycastSensorStage::run_with_mems(context, pools);
    // The library divides the total by the elapsed time: 1,000 passes in 2 s give 16,384,000 / 2 =
    // 8,192,000 beams per second.
    state.counters["beams_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBeams), benchmark::Counter::kIsRate);
    // Read from the pool in use, not from the flag, so the output shows the count that ran.
    state.counters["threads"] = static_cast<double>(velor_utils::thread_pool::native::thread_pool().num_threads());
}

}  // namespace

// Works in two modes. Without the thread flag it measures nothing itself: it starts this program
// again for each worker count, so each run has a process and a pool of its own. With the flag it
// sets up the pool and runs the benchmark.
int main(int argc, char** argv) {
    if (bench_main::answered_help(argc, argv, "[--lidar_threads=N]")) return 0;
    std::string rest;
    std::optional<size_t> threads;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg(argv[a]);
        if (arg.starts_with(kThreadsFlag)) {
            // The view reaches to the end of the argument, so its data is null-terminated as
            // strtoul needs. Text that is no number gives 0, which is raised to one worker below;
            // a repeated flag overrides the earlier one.
            threads = std::strtoul(arg.substr(kThreadsFlag.size()).data(), nullptr, 10);
        } else {
            rest.append(" ").append(arg);
        }
    }
    if (!threads) {
        const size_t all = velor_utils::thread_pool::native::logical_cpu_count();
        for (const size_t n : {size_t{1}, all}) {
            std::string command = argv[0];
            command.append(" ").append(kThreadsFlag).append(std::to_string(n)).append(rest);
            // A failed first run ends the program before the second starts.
            if (std::system(command.c_str()) != 0) return 1;
        }
        return 0;
    }
    auto pool = velor_utils::thread_pool::native::build_thread_pool({.num_threads = std::max<size_t>(*threads, 1)});
    if (!pool || !velor_utils::thread_pool::native::try_set_thread_pool(*pool)) fail("cannot set up the worker pool");
    // The casts may run on pool threads, whose work the main thread's CPU time leaves out, so wall
    // time is measured.
    benchmark::RegisterBenchmark("lidar_16384_beams", lidar_stage)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
