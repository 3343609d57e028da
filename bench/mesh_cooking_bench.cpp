// Mesh files and collision cooking: OBJ reading rate, single hulls per
// second, the signed-distance bake of a 100,000-triangle mesh on one
// worker and on the whole shared pool, and the convex decomposition of a
// 20,000-triangle torus (time and triangles/s).

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#ifdef VELORIN_HAVE_PEER
#include <mujoco/mujoco.h>
#endif

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_main.hpp"
#include "common_compiler/mesh/obj.hpp"
#include "velorin_coacd/inner.hpp"
#include "velorin_mesh_cooking/pipeline/pipeline.hpp"
#include "velorin_mesh_cooking/toolkit/canonicalize.hpp"
#include "velorin_mesh_cooking/toolkit/single_convex.hpp"
#include "velorin_sdf_cooking/builder.hpp"

namespace {

using korvane_scene_descriptor::mesh::MeshData;
using Triangle = korvane_scene_descriptor::Vector<std::uint32_t, 3>;

// A UV sphere of 2 · slices · (stacks − 1) triangles.
MeshData uv_sphere(uint32_t slices, uint32_t stacks) {
    // Vertices lie in a fixed order that the indices below rely on: the north pole at 0, then
    // stacks − 1 rings of slices vertices each, then the south pole. For 250 slices and 201 stacks
    // that is 2 + 250 · 200 = 50,002 vertices and 2 · 250 · 200 = 100,000 triangles.
    MeshData mesh;
    mesh.name = "sphere";
    mesh.vertices.push_back({0, 0, 1});
    // Starts at 1 and stops before stacks, since each pole is a single vertex and not a ring.
    for (uint32_t i = 1; i < stacks; ++i) {
        const float theta = float(M_PI) * float(i) / float(stacks);
        for (uint32_t j = 0; j < slices; ++j) {
            const float phi = 2.0f * float(M_PI) * float(j) / float(slices);
            mesh.vertices.push_back(
                {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
        }
    }
    mesh.vertices.push_back({0, 0, -1});
    const uint32_t bottom = uint32_t(mesh.vertices.size() - 1);
    std::vector<Triangle> triangles;
    // Rings count from 1, after the pole at index 0, and j wraps so that the last slice closes on
    // the first. With 32 slices, ring(2, 32) = 1 + 32 + 0 = 33, the first vertex of the second
    // ring.
    auto ring = [&](uint32_t i, uint32_t j) { return 1 + (i - 1) * slices + j % slices; };
    for (uint32_t j = 0; j < slices; ++j) triangles.push_back({0, ring(1, j), ring(1, j + 1)});
    // Each quad between two neighbouring rings is split along one diagonal, with both halves wound
    // counter-clockwise seen from outside. With two stacks there is one ring, and the sphere is
    // the two caps alone.
    for (uint32_t i = 1; i + 1 < stacks; ++i) {
        for (uint32_t j = 0; j < slices; ++j) {
            triangles.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
            triangles.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
        }
    }
    // The ring corners come in the opposite order to the top cap's, which keeps the normals
    // pointing outwards at the lower pole.
    for (uint32_t j = 0; j < slices; ++j) triangles.push_back({bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j)});
    mesh.triangles = std::move(triangles);
    return mesh;
}

std::string obj_text(const MeshData& mesh) {
    std::string text = "o sphere\n";
    // Each vertex writes one position and one texture coordinate, so both lists have the same
    // length and share their indices. The default float format is the shortest text that reads
    // back to the same value.
    for (const auto& v : mesh.vertices) text += fmt::format("v {} {} {}\nvt {} {}\n", v[0], v[1], v[2], v[0], v[1]);
    for (const auto& t : *mesh.triangles) {
        // OBJ counts from 1, so triangle (0, 1, 2) becomes "f 1/1 2/2 3/3".
        text += fmt::format("f {}/{} {}/{} {}/{}\n", t[0] + 1, t[0] + 1, t[1] + 1, t[1] + 1, t[2] + 1, t[2] + 1);
    }
    return text;
}

void BM_ObjRead(benchmark::State& state) {
    const std::string text = obj_text(uv_sphere(250, 201));
    // A view into text, not a copy, so text must stay alive and unchanged through the loop.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (auto _ : state) {
        auto set = common_compiler::mesh::obj::read_obj_set_buf(bytes, "/bench/sphere.obj", {});
        benchmark::DoNotOptimize(set);
    }
    // Counts the bytes of text, so the reported rate is OBJ text read per second, whatever the
    // size of the parsed mesh.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ObjRead)->Unit(benchmark::kMillisecond);

void BM_SingleHulls(benchmark::State& state) {
    // A 642-vertex geodesic-like cloud: the sphere's vertices, canonicalised once.
    const MeshData sphere = uv_sphere(32, 21);
    // Done before the loop, so only hull building is timed. The sphere has 2 + 32 · 20 = 642
    // vertices.
    auto canonical = velorin_mesh_cooking::toolkit::canonicalize::canonicalize_mesh(
        {sphere.vertices, sphere.name, sphere.triangles});
    velorin_mesh_cooking::toolkit::diag::CookingDiag diag;
    for (auto _ : state) {
        auto hull =
            velorin_mesh_cooking::toolkit::single_convex::build_single_convex_hull(canonical->mesh, std::nullopt, diag);
        benchmark::DoNotOptimize(hull);
    }
    // One hull per pass, so items per second reads as hulls per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Taken after canonicalising: this is the point count the hull builder really gets.
    state.counters["vertices"] = double(canonical->mesh.vertices.size());
}
BENCHMARK(BM_SingleHulls)->Unit(benchmark::kMicrosecond);

// A mesh asset from an OBJ file to its collision hull: read, canonicalise,
// hull. Side by side with the peer, which compiles the same file into a
// model (reading it and hulling it for collision).
const MeshData& hull_source() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. It has 2 · 100 · 50 = 10,000 triangles and 5,002 vertices.
    static const MeshData sphere = uv_sphere(100, 51);
    return sphere;
}

std::filesystem::path write_obj_once() {
    // The static initialiser runs once per process, so every benchmark that asks for the file
    // reads the same one and none pays for writing it inside its loop.
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() / "velorin-bench-sphere.obj";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is handed out.
        std::ofstream(file) << obj_text(hull_source());
        return file;
    }();
    return path;
}

void BM_ObjFileToHull(benchmark::State& state) {
    const std::filesystem::path file = write_obj_once();
    using namespace velorin_mesh_cooking::pipeline;
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        // The file is read again in every pass, as part of the measured path. The extra
        // parentheses around the first iterator keep the line from being parsed as a function
        // declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto set = common_compiler::mesh::obj::read_obj_set_buf(bytes, file, {});
        // A new builder for each pass: build is called on an rvalue and uses it up, and no state
        // carries over from the pass before.
        MeshCookingBuilder builder;
        auto id = builder.canonicalize({korvane_scene_descriptor::mesh::AssetPath::File{file.string()}, std::nullopt},
                                       "sphere", "sphere", set->meshes.begin().value().mesh);
        (void)builder.register_source_mesh("sphere", *id, {});
        CollisionGeometry geometry;
        geometry.shape = CollisionGeometry::Shape::Mesh;
        // The geometry finds its mesh by this name, so it must equal the one registered above.
        geometry.mesh = "sphere";
        geometry.collide_group = 1;
        auto cooked = std::move(builder).build(CookingScene{{geometry}, {}, {}}, {});
        benchmark::DoNotOptimize(cooked);
    }
    state.counters["triangles"] = double(hull_source().triangles->size());
}
BENCHMARK(BM_ObjFileToHull)->Unit(benchmark::kMillisecond);

#ifdef VELORIN_HAVE_PEER
void BM_PeerObjFileToHull(benchmark::State& state) {
    const std::filesystem::path file = write_obj_once();
    const auto model_file = std::filesystem::temp_directory_path() / "velorin-bench-sphere.xml";
    // The temporary stream closes here, before the first load reads the model. Writing it stays
    // outside the timed loop; the OBJ it points to is read by each load.
    std::ofstream(model_file) << "<mujoco><asset><mesh name=\"sphere\" file=\"" << file.string()
                              << "\"/></asset><worldbody><geom type=\"mesh\" mesh=\"sphere\"/></worldbody></mujoco>";
    for (auto _ : state) {
        char error[1000] = "";
        mjModel* model = mj_loadXML(model_file.c_str(), nullptr, error, sizeof(error));
        if (model == nullptr) {
            // A failed load leaves its reason in the buffer; the break is needed because
            // SkipWithError does not leave the loop by itself.
            state.SkipWithError(error);
            break;
        }
        // Freeing the model is part of the timed pass, as destroying the cooked result is in the
        // benchmark above.
        mj_deleteModel(model);
    }
    state.counters["triangles"] = double(hull_source().triangles->size());
}
BENCHMARK(BM_PeerObjFileToHull)->Unit(benchmark::kMillisecond);
#endif

// Argument: pieces of the corner fill; 1 runs it on one worker, 0 on all.
void BM_SdfBake100k(benchmark::State& state) {
    const MeshData sphere = uv_sphere(250, 201);
    const velorin_sdf_cooking::builder::BakeOptions options{size_t(state.range(0))};
    for (auto _ : state) {
        auto field = velorin_sdf_cooking::builder::build_sdf_octree_data(sphere, std::nullopt, options);
        if (!field) state.SkipWithError(field.error().display().c_str());
        benchmark::DoNotOptimize(field);
    }
    state.counters["triangles"] = double(sphere.triangles->size());
}
// Wall time, because the pool's work does not show in the main thread's CPU time. The two
// arguments give two result lines, one worker against the whole pool.
BENCHMARK(BM_SdfBake100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A torus of 2 · 100 · 100 = 20,000 triangles: concave, so it takes several parts.
MeshData torus(uint32_t around, uint32_t tube) {
    MeshData mesh;
    mesh.name = "torus";
    // Vertex (i, j) has index i · tube + j. Neither loop repeats its first step at the full turn,
    // so there are no doubled vertices along the seams and the surface closes only through the
    // wrapped indices below.
    for (uint32_t i = 0; i < around; ++i) {
        const float u = 2.0f * float(M_PI) * float(i) / float(around);
        for (uint32_t j = 0; j < tube; ++j) {
            const float v = 2.0f * float(M_PI) * float(j) / float(tube);
            // Distance from the axis, between 0.7 on the inner side and 1.3 on the outer, for a
            // ring of radius 1 and a tube of radius 0.3.
            const float r = 1.0f + 0.3f * std::cos(v);
            mesh.vertices.push_back({r * std::cos(u), r * std::sin(u), 0.3f * std::sin(v)});
        }
    }
    std::vector<Triangle> triangles;
    for (uint32_t i = 0; i < around; ++i) {
        for (uint32_t j = 0; j < tube; ++j) {
            // The corners of one quad, with both directions wrapped. At i = j = 99 with 100 steps
            // each way, a = 9,999, b = 99, c = 0 and d = 9,900, which joins the last quad to the
            // first ring. The order a, b, c, d turns counter-clockwise seen from outside.
            const uint32_t a = i * tube + j, b = ((i + 1) % around) * tube + j;
            const uint32_t c = ((i + 1) % around) * tube + (j + 1) % tube, d = i * tube + (j + 1) % tube;
            triangles.push_back({a, b, c});
            triangles.push_back({a, c, d});
        }
    }
    mesh.triangles = std::move(triangles);
    return mesh;
}

// Our convex decomposition with the scene defaults (threshold 0.1).
void BM_ConvexDecomposition20k(benchmark::State& state) {
    const MeshData mesh = torus(100, 100);
    const korvane_scene_descriptor::coacd::CoACDConfig config;
    size_t parts = 0;
    for (auto _ : state) {
        auto result = velorin_coacd::inner::decompose_convex(mesh, config);
        if (!result) {
            state.SkipWithError(velorin_coacd::error::display(result.error()).c_str());
            // Leaves before the counters are set, so a failed run reports its error and no rates.
            return;
        }
        // Overwritten in each pass; the counter shows the part count of the last one.
        parts = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["parts"] = double(parts);
    // Input triangles, not those of the parts: three passes over 20,000 triangles in 6 s give
    // 10,000 per second.
    state.counters["triangles/s"] =
        benchmark::Counter(double(mesh.triangles->size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
// A fixed count of three passes replaces the library's own search for a count.
BENCHMARK(BM_ConvexDecomposition20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

VELORIN_BENCHMARK_MAIN()
