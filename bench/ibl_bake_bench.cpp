// Image-based-lighting bake of a 512 × 256 panorama with 64 samples per
// texel on the software Vulkan driver: both maps, as _bake_ibl_map runs them.

#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "bench_main.hpp"
#include "velor_ibl_baker/bake.hpp"

namespace {

void BM_BakeIbl512x256(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("velorin-ibl-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A sky with a bright sun, so the filters have something to spread.
    std::vector<float> pixels;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x) {
            const float sun = std::exp(-0.01f * float((x - 128) * (x - 128) + (y - 64) * (y - 64)));
            pixels.insert(pixels.end(), {0.3f + 20.0f * sun, 0.5f + 18.0f * sun, 0.9f + 15.0f * sun});
        }
    const fs::path sky = dir / "sky.hdr";
    stbi_write_hdr(sky.c_str(), 512, 256, 3, pixels.data());
    for (auto _ : state) {
        auto baked = velor_ibl_baker::bake_map_strict(sky, dir / "out", 64);
        if (!baked) {
            state.SkipWithError(baked.error().c_str());
            break;
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_BakeIbl512x256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

VELORIN_BENCHMARK_MAIN()
