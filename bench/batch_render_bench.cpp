// Batch rendering of segmentation ids and depth, and of lit colour (alone
// and with depth), on the machine's Vulkan device (lavapipe on CI): 64
// worlds of a 12-link chain of boxes, capsules and spheres, 64x64 per world,
// into one 8 x 8 target with flat per-world buffers written on the device,
// against 64 separate cameras in the same run. World images per second =
// worlds x frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_main.hpp"
#include "velor_gpu/device.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/renderer.hpp"

namespace {

using velor_pbr::Quat;
using velor_pbr::Vec3;
using velor_pbr::outputs::IdDepthRenderer;
using velor_pbr::outputs::LabeledInstance;

// Every case draws on one lazily built fixture: a device, an id and depth renderer, a colour
// renderer, the chain instances, one camera per world and a lit frame of the same chains. The
// first case to run builds it before its timing loop starts, and a failed set-up ends the process
// with status 1. Batched cases hand all worlds to one call. Separate cases split them, by instance
// list for ids and depth and by layer mask for colour. Each iteration covers all 64 worlds in
// every case, so the rates compare directly.
constexpr uint32_t kWorlds = 64;
constexpr uint32_t kSide = 64;
constexpr uint32_t kLinks = 12;

// Members are destroyed in reverse order of declaration, so both renderers go before the device
// they were created from. Keep the device first.
struct Bench {
    std::unique_ptr<velor_gpu::Device> device;
    std::unique_ptr<IdDepthRenderer> renderer;
    std::vector<LabeledInstance> instances;
    std::vector<velor_pbr::Camera> cameras;
    std::unique_ptr<velor_pbr::Renderer> color;
    velor_pbr::Frame frame;  // the same chains, lit, for the colour cases
};

// The function-local static is filled by a lambda that runs on the first call only. Later cases,
// and the library's repeated calls of one case, get the same object back, so neither device nor
// meshes are built twice.
Bench& bench() {
    static Bench b = [] {
        Bench out;
        auto device = velor_gpu::Device::create();
        if (!device) {
            std::fprintf(stderr, "batch-render-bench: %s\n", device.error().c_str());
            std::exit(1);
        }
        // The device moves into the result before a renderer is created from it. The device object
        // itself stays at its heap address when the Bench is moved, so what the renderers were
        // given stays valid.
        out.device = std::move(*device);
        auto renderer = IdDepthRenderer::create(*out.device);
        if (!renderer) {
            std::fprintf(stderr, "batch-render-bench: %s\n", renderer.error().c_str());
            std::exit(1);
        }
        out.renderer = std::move(*renderer);
        // The order box, capsule, sphere is what link % 3 indexes below, and the colour meshes
        // must follow it too.
        const velor_pbr::MeshId meshes[] = {*out.renderer->add_mesh(velor_pbr::box_mesh(0.05f, 0.05f, 0.1f)),
                                            *out.renderer->add_mesh(velor_pbr::capsule_mesh(0.04f, 0.08f)),
                                            *out.renderer->add_mesh(velor_pbr::sphere_mesh(0.06f))};
        for (uint32_t w = 0; w < kWorlds; ++w) {
            // Each world's chain bent by its own angle, so that no two images agree.
            const float bend = 0.02f * static_cast<float>(w);
            Vec3 at = Vec3::zero();
            for (uint32_t link = 0; link < kLinks; ++link) {
                const Quat turn = Quat::from_axis_angle(Vec3{{1, 0, 0}}, bend * static_cast<float>(link));
                // Each link lies 0.12 beyond the last, in a direction that leans further by one
                // bend per link. In world 10 the bend is 0.2, so link 0 adds (0, 0, 0.12) and link
                // 1 about (0, 0.024, 0.118). World 0 has no bend and rises straight to z = 1.44.
                at = at + Vec3{{0.0f, 0.12f * std::sin(bend * link), 0.12f * std::cos(bend * link)}};
                // Ids run from 1 to 12 in every world and leave 0 for pixels without a link, which
                // the coverage count below relies on. The ids repeat between worlds, so only the
                // world index w tells two chains apart.
                out.instances.push_back({meshes[link % 3], velor_pbr::compose(at, turn), w, link + 1});
            }
            velor_pbr::Camera camera;
            // All worlds occupy the same space and have the same view: from x = 1.4 along negative
            // x, at about half the height of the straight chain. Cameras are pushed in world
            // order, so cameras[w] belongs to world w.
            camera.position = Vec3{{1.4f, 0.0f, 0.7f}};
            camera.rotation = velor_pbr::rotation_from_negative_z(Vec3{{-1.0f, 0.0f, 0.0f}});
            camera.near = 0.05f;
            out.cameras.push_back(camera);
        }
        auto color = velor_pbr::Renderer::create(*out.device);
        if (!color) {
            std::fprintf(stderr, "batch-render-bench: %s\n", color.error().c_str());
            std::exit(1);
        }
        out.color = std::move(*color);
        // Mesh ids come from the renderer that added the mesh, so the colour renderer gets its own
        // copies, with the same sizes.
        const velor_pbr::MeshId color_meshes[] = {*out.color->add_mesh(velor_pbr::box_mesh(0.05f, 0.05f, 0.1f)),
                                                  *out.color->add_mesh(velor_pbr::capsule_mesh(0.04f, 0.08f)),
                                                  *out.color->add_mesh(velor_pbr::sphere_mesh(0.06f))};
        velor_pbr::MaterialId materials[3];
        for (uint32_t i = 0; i < 3; ++i) {
            // The three base colours come out as (0.3, 0.7, 0.4), (0.6, 0.5, 0.4) and (0.9, 0.3,
            // 0.4).
            materials[i] = *out.color->add_material({.base_color = {0.3f + 0.3f * i, 0.7f - 0.2f * i, 0.4f, 1.0f}});
        }
        for (const LabeledInstance& instance : out.instances) {
            // Undoes the link + 1 above to find the shape again: id 5 is link 4, and 4 % 3 = 1
            // gives the capsule. Both scenes thus show the same shapes at the same transforms.
            const uint32_t kind = (instance.id - 1) % 3;
            out.frame.instances.push_back({color_meshes[kind], materials[kind], instance.transform, instance.world});
        }
        const Vec3 sun{{-0.5f, 0.3f, -1.0f}};
        out.frame.lights.push_back({.intensity = 3.0f, .direction = (1.0f / korvane_math::norm(sun)) * sun});
        out.frame.ambient = {{1.0f, 1.0f, 1.0f}, 0.1f};
        // The share of pixels the chains cover, so that an empty scene shows.
        auto flat = out.renderer->render_flat(kSide, kSide, 8, out.instances, out.cameras);
        if (!flat) {
            std::fprintf(stderr, "batch-render-bench: %s\n", flat.error().c_str());
            std::exit(1);
        }
        size_t covered = 0;
        for (uint32_t id : flat->ids) covered += id != 0 ? 1 : 0;
        std::printf("batch-render-bench: %u worlds of %ux%u, %.1f%% of pixels covered\n", kWorlds, kSide, kSide,
                    100.0 * static_cast<double>(covered) / static_cast<double>(flat->ids.size()));
        return out;
    }();
    return b;
}

void BM_BatchedFlatBuffers(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        auto flat = b.renderer->render_flat(kSide, kSide, 8, b.instances, b.cameras);
        if (!flat) state.SkipWithError(flat.error().c_str());
        benchmark::DoNotOptimize(flat);
    }
    // The rate divides by the elapsed time: one iteration yields 64 images, so 10 ms per iteration
    // would read as 6,400 per second.
    state.counters["world_images_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWorlds, benchmark::Counter::kIsRate);
}
// Wall time is needed because the thread's own CPU time leaves out what it spends waiting for the
// device.
BENCHMARK(BM_BatchedFlatBuffers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeparateCameras(benchmark::State& state) {
    Bench& b = bench();
    std::vector<std::vector<LabeledInstance>> per_world(kWorlds);
    // The split by world happens before the loop, so that only the rendering is timed.
    for (const LabeledInstance& instance : b.instances) per_world[instance.world].push_back(instance);
    for (auto _ : state) {
        for (uint32_t w = 0; w < kWorlds; ++w) {
            auto image = b.renderer->render(per_world[w], b.cameras[w], kSide, kSide);
            if (!image) state.SkipWithError(image.error().c_str());
            benchmark::DoNotOptimize(image);
        }
    }
    state.counters["world_images_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWorlds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeparateCameras)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both colour cases run through here and differ only in the mode, so the gap between their rates
// is the cost of the depth output.
void color_batch(benchmark::State& state, velor_pbr::outputs::BatchOutputMode mode) {
    Bench& b = bench();
    for (auto _ : state) {
        auto batch = b.color->render_batch(b.frame, b.cameras, {kSide, kSide, 8, mode});
        if (!batch) state.SkipWithError(batch.error().c_str());
        benchmark::DoNotOptimize(batch);
    }
    state.counters["world_images_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWorlds, benchmark::Counter::kIsRate);
}

void BM_BatchedColor(benchmark::State& state) { color_batch(state, velor_pbr::outputs::BatchOutputMode::Rgb); }
BENCHMARK(BM_BatchedColor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchedColorDepth(benchmark::State& state) {
    color_batch(state, velor_pbr::outputs::BatchOutputMode::RgbDepth);
}
BENCHMARK(BM_BatchedColorDepth)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same worlds as 64 views of one render call, each its own target read back.
void BM_SeparateColorCameras(benchmark::State& state) {
    Bench& b = bench();
    std::vector<velor_pbr::View> views;
    for (const velor_pbr::Camera& camera : b.cameras) {
        views.push_back({.camera = camera, .width = kSide, .height = kSide});
        views.back().camera.layers = velor_pbr::LayerMask{};
    }
    // World w owns the kLayersPerWorld consecutive layers that start at w * kLayersPerWorld. With
    // 4 layers per world, world 2 would own layers 8 to 11. The ranges don't overlap, so no two
    // views share a layer.
    for (uint32_t w = 0; w < kWorlds; ++w) {
        velor_pbr::LayerMask own;
        for (uint32_t g = 0; g < velor_pbr::kLayersPerWorld; ++g) own.insert(w * velor_pbr::kLayersPerWorld + g);
        views[w].camera.layers = own;
    }
    for (auto _ : state) {
        auto images = b.color->render(b.frame, views);
        if (!images) state.SkipWithError(images.error().c_str());
        benchmark::DoNotOptimize(images);
    }
    state.counters["world_images_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWorlds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeparateColorCameras)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VELORIN_BENCHMARK_MAIN()
