// USD import: the USDA text reader in MB/s and the stage-to-World time of a
// generated 5,000-prim stage (1,250 bodies, each with a collider, a visual
// sphere and a revolute joint to the one before), and the load of the USDA
// arm of the importer's tests beside its MJCF twin through the scene loader
// (every compile plug-in), with their ratio; and the time a nested reference
// loop takes to its error.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_main.hpp"
#include "korvane_usd_scene/usda_reader.hpp"
#include "usd2kvr/compile.hpp"
#include "velor_log/runtime.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kBodies = 1250;
const fs::path kArm = fs::path(VELORIN_USD_ARM_DIR);

std::string generated_stage() {
    std::string text = "#usda 1.0\n( defaultPrim = \"World\" upAxis = \"Z\" )\ndef Xform \"World\" {\n";
    for (int i = 0; i < kBodies; ++i) {
        text += fmt::format(R"(
    def Xform "body{0}" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {{
        double3 xformOp:translate = ({1}, 0, 1)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        float physics:mass = 1
        def Cube "collider" ( prepend apiSchemas = ["PhysicsCollisionAPI"] ) {{ double size = 0.1 }}
        def Sphere "visual" {{ double radius = 0.04 }}
    }}
    def PhysicsRevoluteJoint "joint{0}" {{
        {2}rel physics:body1 = </World/body{0}>
        uniform token physics:axis = "Y"
        float physics:lowerLimit = -90
        float physics:upperLimit = 90
    }}
)",
                            i, 0.2 * i, i == 0 ? std::string() : fmt::format("rel physics:body0 = </World/body{}>\n        ", i - 1));
    }
    return text + "}\n";
}

const fs::path& generated_file() {
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / "velorin-usd-load-bench.usda";
        std::ofstream(p) << generated_stage();
        return p;
    }();
    return path;
}

void usda_read(benchmark::State& state) {
    const std::string text = generated_stage();
    for (auto _ : state) {
        auto layer = korvane_usd_scene::usda::read_layer(text, "bench.usda");
        if (!layer) return state.SkipWithError(layer.error().message.c_str());
        benchmark::DoNotOptimize(layer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void stage_to_world(benchmark::State& state) {
    const fs::path& path = generated_file();
    for (auto _ : state) {
        auto world = usd2kvr::compile_file(path);
        if (!world) return state.SkipWithError(common_compiler::error::display(world.error()).c_str());
        benchmark::DoNotOptimize(world);
    }
}

double seconds_to_load(const fs::path& path) {
    const auto start = std::chrono::steady_clock::now();
    auto model = velorin::loader::load_model(path);
    const auto end = std::chrono::steady_clock::now();
    if (!model) return -1;
    return std::chrono::duration<double>(end - start).count();
}

void arm_against_mjcf_twin(benchmark::State& state) {
    double usd = 0, mjcf = 0;
    for (auto _ : state) {
        const double a = seconds_to_load(kArm / "arm.usda");
        const double b = seconds_to_load(kArm / "arm.xml");
        if (a < 0 || b < 0) return state.SkipWithError("the arm or its twin failed to load");
        usd += a;
        mjcf += b;
    }
    state.counters["usda_ms"] = 1e3 * usd / double(state.iterations());
    state.counters["mjcf_ms"] = 1e3 * mjcf / double(state.iterations());
    state.counters["usda_over_mjcf"] = usd / mjcf;
}

// The nested reference loop of the hostile fixtures to its error: the arc
// back to /World is a cycle when it is made, then the conversion stops at the
// file's empty mesh. Only errors are logged: each run reports the cycle.
void nested_reference_loop(benchmark::State& state) {
    (void)velor_log::runtime::initialize(velor_log::Level::Error);
    const fs::path root = fs::path(VELORIN_HOSTILE_DIR) / "nested-reference-loop" / "a.usda";
    for (auto _ : state) {
        auto world = usd2kvr::compile_file(root);
        if (world) return state.SkipWithError("the looping stage compiled");
        benchmark::DoNotOptimize(world);
    }
}

BENCHMARK(usda_read)->Unit(benchmark::kMillisecond);
BENCHMARK(stage_to_world)->Unit(benchmark::kMillisecond);
BENCHMARK(arm_against_mjcf_twin)->Unit(benchmark::kMillisecond);
BENCHMARK(nested_reference_loop)->Unit(benchmark::kMicrosecond);

}  // namespace

VELORIN_BENCHMARK_MAIN()
