// Reading a scene document that carries a 1,000,000-vertex mesh inline: the
// JSON and MessagePack readers' throughput in MB/s of document bytes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_main.hpp"
#include "fixtures/document_writer.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/json/json_reader.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

namespace {

using korvane_scene_descriptor::World;

// The mesh holds vertices only, with no faces, so reading it is dominated by the coordinate array.
World inline_mesh_world(std::size_t vertices) {
    korvane_scene_descriptor::mesh::MeshData data;
    data.name = "cloud";
    data.vertices.reserve(vertices);
    for (std::size_t i = 0; i < vertices; ++i) {
        // Coordinates vary with the index: vertex 1000 is about (1.0, 2.5, -0.3).
        const float f = static_cast<float>(i);
        data.vertices.push_back(korvane_scene_descriptor::Vec3{{f * 0.001f, f * 0.002f + 0.5f, -f * 0.0003f}});
    }
    korvane_scene_descriptor::mesh::MeshAsset mesh;
    mesh.source = korvane_scene_descriptor::mesh::mesh_source::Buffer{std::move(data)};
    World world;
    world.assets.meshes.emplace("cloud", std::move(mesh));
    return world;
}

// Built on the first call and then shared, so both benchmarks encode the same world and the
// million vertices are generated once.
const World& world() {
    static const World instance = inline_mesh_world(1'000'000);
    return instance;
}

void JsonInlineMesh(benchmark::State& state) {
    // Encoding happens before the loop, so only reading is timed.
    const std::string text = kvr_loader::testing::to_json(world());
    for (auto _ : state) {
        auto read = kvr_loader::json::from_str<World>(text);
        if (!read) state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read);
    }
    // The rate counts encoded bytes, and the two formats encode this world in different sizes. To
    // compare how long the same scene takes to read, use the time per iteration, not MB/s.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JsonInlineMesh)->Unit(benchmark::kMillisecond);

// Packed little-endian vertex bytes, as MessagePack documents carry meshes.
void MsgpackInlineMesh(benchmark::State& state) {
    // The same world as in JsonInlineMesh, encoded ahead of the timed loop.
    const std::vector<std::uint8_t> bytes = kvr_loader::testing::to_msgpack(world());
    for (auto _ : state) {
        auto read = kvr_loader::msgpack::from_slice<World>(bytes);
        if (!read) state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(MsgpackInlineMesh)->Unit(benchmark::kMillisecond);

}  // namespace

VELORIN_BENCHMARK_MAIN()
