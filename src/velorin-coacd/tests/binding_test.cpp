// The guarded binding: validation before the lock, conversions, the shim's
// texts and the checks of what the library returns.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "shapes.hpp"
#include "velorin_coacd/convert.hpp"
#include "velorin_coacd/inner.hpp"
#include "velorin_coacd/native.hpp"
#include "velorin_coacd/shim.hpp"

namespace velorin_coacd {
namespace {

using korvane_scene_descriptor::coacd::CoACDConfig;
using korvane_scene_descriptor::mesh::MeshData;
using library::CoACD_Mesh;
using library::CoACD_MeshArray;

// Brings success and failure to one string, so the tables below can hold "ok" beside the error
// texts.
std::string failure(const MeshData& mesh, const CoACDConfig& config) {
    auto parts = inner::decompose_convex(mesh, config);
    return parts ? std::string("ok") : error::display(parts.error());
}

// Replaces the library for one test.
struct Hooked {
    // The hook is shared by the whole process, so it must be cleared before another test runs. The
    // destructor does that even when an ASSERT leaves the test early. It stores null and does not
    // restore an earlier hook, so these objects do not nest.
    explicit Hooked(shim::RunHook hook) { shim::set_run_hook_for_testing(hook); }
    ~Hooked() { shim::set_run_hook_for_testing(nullptr); }
};

// Rows marked "ok" run the whole decomposition of the cube, so they also show that the value is
// accepted further down, not just by the first checks.
TEST(CoacdBindingTest, ParametersAreValidatedInOrder) {
    const MeshData cube = testing::box(1, 1, 1);
    struct Case {
        const char* label;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(CoACDConfig&);
        const char* text;
    };
    // The upper limit of 1.0 falls away with real_metric, so 1.5 passes there. The NaN and
    // infinity rows switch it on as well, to show that they are refused for not being finite. For
    // prep_resolution both ends are tried from each side: 5 and 1000 pass, 4 and 1001 fail. A
    // margin of -0.0 passes because it compares equal to zero. In the last row mcts_nodes is
    // edited first, yet prep_resolution is reported: the order of the checks decides.
    const Case cases[] = {
        {"threshold 1.5", [](CoACDConfig& c) { c.threshold = 1.5; },
         "threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got 1.5"},
        {"threshold 1.5 real", [](CoACDConfig& c) { c.threshold = 1.5, c.real_metric = true; }, "ok"},
        {"threshold 0", [](CoACDConfig& c) { c.threshold = 0.0; },
         "threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got 0"},
        {"threshold -0.1", [](CoACDConfig& c) { c.threshold = -0.1; },
         "threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got -0.1"},
        {"threshold NaN", [](CoACDConfig& c) { c.threshold = std::nan(""), c.real_metric = true; },
         "threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got NaN"},
        {"threshold inf", [](CoACDConfig& c) { c.threshold = INFINITY, c.real_metric = true; },
         "threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got inf"},
        {"hulls -1", [](CoACDConfig& c) { c.max_convex_hull = -1; }, "ok"},
        {"hulls -2", [](CoACDConfig& c) { c.max_convex_hull = -2; },
         "invalid input: max_convex_hull must be -1 or positive, got -2"},
        {"hulls 0", [](CoACDConfig& c) { c.max_convex_hull = 0; },
         "invalid input: max_convex_hull must be -1 or positive, got 0"},
        {"prep 4", [](CoACDConfig& c) { c.prep_resolution = 4; }, "prep_resolution must be in [5, 1000], got 4"},
        {"prep 1001", [](CoACDConfig& c) { c.prep_resolution = 1001; },
         "prep_resolution must be in [5, 1000], got 1001"},
        {"prep 5", [](CoACDConfig& c) { c.prep_resolution = 5; }, "ok"},
        {"prep 1000", [](CoACDConfig& c) { c.prep_resolution = 1000; }, "ok"},
        {"samples 0", [](CoACDConfig& c) { c.sample_resolution = 0; },
         "invalid input: sample_resolution must be positive, got 0"},
        {"nodes 0", [](CoACDConfig& c) { c.mcts_nodes = 0; }, "invalid input: mcts_nodes must be positive, got 0"},
        {"iterations -1", [](CoACDConfig& c) { c.mcts_iteration = -1; },
         "invalid input: mcts_iteration must be positive, got -1"},
        {"depth 0", [](CoACDConfig& c) { c.mcts_max_depth = 0; },
         "invalid input: mcts_max_depth must be positive, got 0"},
        {"hull vertices 0", [](CoACDConfig& c) { c.max_ch_vertex = 0; },
         "invalid input: max_ch_vertex must be positive, got 0"},
        {"margin -0.0", [](CoACDConfig& c) { c.extrude_margin = -0.0; }, "ok"},
        {"margin -0.001", [](CoACDConfig& c) { c.extrude_margin = -0.001; },
         "invalid input: extrude_margin must be finite and non-negative, got -0.001"},
        {"two at once: the first wins", [](CoACDConfig& c) { c.mcts_nodes = 0, c.prep_resolution = 2; },
         "prep_resolution must be in [5, 1000], got 2"},
    };
    for (const Case& c : cases) {
        // A fresh default config for each row, so that no edit carries over into the next.
        CoACDConfig config;
        c.edit(config);
        EXPECT_EQ(failure(cube, config), c.text) << c.label;
    }
}

TEST(CoacdBindingTest, MeshesAreCheckedBeforeTheCall) {
    // The triangles are left unset, so the vertices are taken three by three as triangles; seven
    // leaves one over.
    MeshData seven;
    seven.name = "seven";
    for (int i = 0; i < 7; ++i) seven.vertices.push_back({{float(i), float(i * i), 0}});
    EXPECT_EQ(failure(seven, {}), "invalid input: non-indexed mesh vertex count (7) is not a multiple of 3");

    MeshData collinear;
    // Three points on one line make a triangle without area. It is dropped, and a mesh left with
    // nothing is an error, not an empty result.
    collinear.vertices = {{{0, 0, 0}}, {{1, 1, 1}}, {{2, 2, 2}}};
    collinear.triangles = {{{0, 1, 2}}};
    EXPECT_EQ(failure(collinear, {}), "invalid input: mesh has no valid triangles after filtering degenerate triangles");

    MeshData huge_index = testing::box(1, 1, 1);
    // This is the largest uint32 value, above the i32 limit of 2147483647; a bare cast to a 32-bit
    // int would turn it into -1. The text speaks of i32 and not of bounds, so the range test must
    // come first.
    huge_index.triangles->push_back({{0, 1, 4294967295u}});
    EXPECT_EQ(failure(huge_index, {}), "invalid input: triangle index 4294967295 does not fit into i32");

    MeshData not_finite = testing::box(1, 1, 1);
    // The message gives the vertex's position in the list and its three values, so one bad
    // coordinate can be found in a large mesh.
    not_finite.vertices[5] = {{1.0f, std::nanf(""), 0.0f}};
    EXPECT_EQ(failure(not_finite, {}), "invalid input: mesh vertex 5 is not finite: [1.0, NaN, 0.0]");
    // Replaces the vertex with the NaN, so infinity is tested by itself.
    not_finite.vertices[5] = {{0.0f, 0.0f, -INFINITY}};
    EXPECT_EQ(failure(not_finite, {}), "invalid input: mesh vertex 5 is not finite: [0.0, 0.0, -inf]");

    MeshData past_end = testing::box(1, 1, 1);
    // The box has eight vertices, numbered 0 to 7, so 8 is the first index outside.
    past_end.triangles->push_back({{0, 1, 8}});
    EXPECT_EQ(failure(past_end, {}), "invalid input: triangle index 8 is out of bounds for 8 vertices");
}

TEST(CoacdBindingTest, MeshRefChecksItsArrays) {
    // Three vertices and one triangle that fit together; each row below spoils one thing about
    // them.
    const double v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int t[3] = {0, 1, 2};
    const int negative[3] = {0, -1, 2};
    const int outside[3] = {0, 1, 3};
    struct Case {
        std::span<const double> vertices;
        std::span<const int> triangles;
        const char* text;
    };
    // Zero is a multiple of 3, so empty arrays pass the length rule and need the "at least one"
    // checks of their own. An index equal to the vertex count, 3 here, is already outside.
    const Case cases[] = {
        {std::span(v, 8), std::span(t, 3), "invalid input: vertices length (8) is not a multiple of 3"},
        {std::span(v, 9), std::span(t, 2), "invalid input: triangles length (2) is not a multiple of 3"},
        {{}, std::span(t, 3), "invalid input: mesh must contain at least one vertex"},
        {std::span(v, 9), {}, "invalid input: mesh must contain at least one triangle"},
        {std::span(v, 9), std::span(negative, 3), "invalid input: triangle index -1 is negative"},
        {std::span(v, 9), std::span(outside, 3), "invalid input: triangle index 3 is out of bounds for 3 vertices"},
    };
    for (const Case& c : cases) {
        auto ref = native::MeshRef::create(c.vertices, c.triangles);
        ASSERT_FALSE(ref);
        EXPECT_EQ(error::display(ref.error()), c.text);
    }
    // unchecked builds a reference without the tests made by create, so coacd_decompose has to
    // refuse a null pointer with a non-zero count itself.
    auto null_vertices = native::coacd_decompose(native::MeshRef::unchecked(CoACD_Mesh{nullptr, 3, nullptr, 0}), {});
    ASSERT_FALSE(null_vertices);
    EXPECT_EQ(error::display(null_vertices.error()), "invalid input: vertices_count > 0 but vertices_ptr is null");
}

// Derived from std::exception, so the shim's first handler catches it and its own text reaches the
// caller.
CoACD_MeshArray throws_standard(const CoACD_Mesh&) { throw std::runtime_error("out of cheese"); }
// An int carries no message, so it ends in the catch-all handler, which supplies a fixed text.
CoACD_MeshArray throws_other(const CoACD_Mesh&) { throw 42; }

// One square part whose last index is one past its four vertices.
CoACD_MeshArray bad_index(const CoACD_Mesh&) {
    // These arrays are not freed here: they pass to the caller with the returned struct, as the
    // library's own would.
    auto* meshes = new CoACD_Mesh[1];
    meshes[0].vertices_count = 8;
    // Eight vertices of three doubles make 24, and the empty parentheses set them to zero.
    meshes[0].vertices_ptr = new double[24]();
    meshes[0].triangles_count = 1;
    // Valid indices run from 0 to 7, so 8 is the smallest that must be refused.
    meshes[0].triangles_ptr = new int[3]{0, 1, 8};
    return {meshes, 1};
}

// A count without an array must be caught before the first mesh is read, as reading it would go
// through a null pointer.
CoACD_MeshArray null_meshes(const CoACD_Mesh&) { return {nullptr, 2}; }

TEST(CoacdBindingTest, LibraryFailuresBecomeErrors) {
    const MeshData cube = testing::box(1, 1, 1);
    struct Case {
        shim::RunHook hook;
        const char* text;
    };
    const Case cases[] = {
        {throws_standard, "C++ exception: out of cheese"},
        {throws_other, "C++ exception: unknown C++ exception in CoACD_run"},
        {bad_index, "invalid output: CoACD returned triangle index 8 out of bounds for 8 vertices"},
        {null_meshes, "invalid output: meshes_count > 0 but meshes_ptr is null"},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each row's hook is cleared before the next is set.
        const Hooked hooked(c.hook);
        // The cube and the default config pass the input checks, so the call does reach the hook
        // and the text comes from its failure.
        EXPECT_EQ(failure(cube, {}), c.text);  // the sanitizer tree checks the arrays are freed
    }
}

TEST(CoacdBindingTest, ShimMessages) {
    char* copy = shim::copy_error_message("text");
    EXPECT_STREQ(copy, "text");
    shim::CoACD_free_error_message(copy);
    // A successful call hands out a null message, so freeing null has to do nothing.
    shim::CoACD_free_error_message(nullptr);
    EXPECT_EQ(shim::CoACD_setLogLevel_safe("off"), nullptr);
    char* unknown = shim::CoACD_setLogLevel_safe("loud");
    ASSERT_NE(unknown, nullptr);
    // This is the exception's own text. The catch-all handler would have given "unknown C++
    // exception in CoACD_setLogLevel" instead.
    EXPECT_STREQ(unknown, "unknown log level");
    shim::CoACD_free_error_message(unknown);
}

TEST(CoacdBindingTest, PartVolumeIgnoresWinding) {
    // A unit cube as the library returns it, wound outwards and inwards.
    const MeshData cube = testing::box(1, 1, 1);
    // The library's layout is flat, x, y, z for one vertex after another: the cube's eight
    // vertices become 24 doubles.
    std::vector<double> vertices;
    for (const auto& v : cube.vertices)
        for (int k = 0; k < 3; ++k) vertices.push_back(v[k]);
    std::vector<int> outward, inward;
    for (const auto& t : *cube.triangles) {
        outward.insert(outward.end(), {int(t[0]), int(t[1]), int(t[2])});
        // Swapping the last two corners turns the triangle over. A signed volume sum would change
        // from 1 to -1, so getting 1.0 both ways shows that the sign is dropped.
        inward.insert(inward.end(), {int(t[0]), int(t[2]), int(t[1])});
    }
    auto out = convert::output_mesh_to_part(vertices, outward);
    auto in = convert::output_mesh_to_part(vertices, inward);
    ASSERT_TRUE(out && in);
    EXPECT_DOUBLE_EQ(out->volume, 1.0);
    EXPECT_DOUBLE_EQ(in->volume, 1.0);
    // The extra parentheses keep the macro from splitting its argument at the commas in the
    // braces.
    EXPECT_EQ(out->aabb_max, (std::array<double, 3>{1, 1, 1}));
    // A part without vertices is refused as bad output, not returned as a part of volume zero.
    auto empty = convert::output_mesh_to_part({}, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(error::display(empty.error()), "invalid output: CoACD returned a convex part without vertices");
    // The vertices are good and index 0 is valid, so the -2 alone causes the error.
    const int negative[3] = {0, -2, 1};
    auto bad = convert::output_mesh_to_part(vertices, negative);
    ASSERT_FALSE(bad);
    EXPECT_EQ(error::display(bad.error()), "invalid output: CoACD returned negative index -2");
}

}  // namespace
}  // namespace velorin_coacd
