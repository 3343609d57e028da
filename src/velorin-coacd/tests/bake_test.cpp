// The offline tool on real files in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shapes.hpp"
#include "velorin_coacd/bake/output.hpp"
#include "velorin_coacd/bake/persister.hpp"
#include "velorin_coacd/bake/runner.hpp"

namespace velorin_coacd::bake {
namespace {

namespace fs = std::filesystem;
using runner::DecomposeOptions;

// Writes the name and the vertices without faces, so a test can join several objects in one text.
// An empty name leaves out the "o" line.
std::string obj_of(const korvane_scene_descriptor::mesh::MeshData& mesh, const std::string& object = "") {
    std::ostringstream text;
    if (!object.empty()) text << "o " << object << "\n";
    for (const auto& v : mesh.vertices) text << "v " << v[0] << " " << v[1] << " " << v[2] << "\n";
    return text.str();
}

// OBJ counts vertices from 1 through the whole file, so `first` is the number of vertices written
// before this mesh. Index 0 of a second cube after eight vertices becomes 0 + 8 + 1 = 9. The mesh
// must have its triangles set.
std::string faces_of(const korvane_scene_descriptor::mesh::MeshData& mesh, size_t first) {
    std::ostringstream text;
    for (const auto& t : *mesh.triangles)
        text << "f " << t[0] + first + 1 << " " << t[1] + first + 1 << " " << t[2] + first + 1 << "\n";
    return text.str();
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// text comparison in the test.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test an empty folder of its own and makes it the current directory, so the relative
// paths in the tests, in the options and in the reports all start there.
class BakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep the folders of tests running side by side
        // in several processes apart.
        root_ = fs::temp_directory_path() / ("velorin-bake-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An aborted earlier run with the same process id could have left files, which would upset
        // the entry counts and the exists checks.
        fs::remove_all(root_);
        fs::create_directories(root_);
        previous_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        // Step out before deleting: some platforms refuse to remove a directory that is in use as
        // the current one.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the runner reads it.
        std::ofstream(root_ / relative) << text;
    }
    void write_cube(const fs::path& relative) {
        const auto cube = testing::box(1, 1, 1);
        write(relative, obj_of(cube) + faces_of(cube, 0));
    }
    fs::path root_, previous_;
};

// The word "convex_parts" alone selects the place next to the source. Other names without an
// extension mean a directory, whether it exists ("existing") or not ("plain"), and so does an
// empty output. Extensions match in either case, as PARTS.OBJ shows.
TEST_F(BakeTest, OutputTargets) {
    fs::create_directories("existing");
    struct Case {
        const char* output;
        const char* kind;  // "next", "dir", "obj", "stl", or the error text
    };
    const Case cases[] = {
        {"convex_parts", "next"},
        {"out/", "dir"},
        {"existing", "dir"},
        {"plain", "dir"},
        {"", "dir"},
        {"parts.stl", "stl"},
        {"PARTS.OBJ", "obj"},
        {"parts.ply",
         "output 'parts.ply' has unsupported extension '.ply'; only .obj and .stl are supported for explicit file "
         "output"},
    };
    for (const Case& c : cases) {
        // Result and error are both brought down to one string, so a single comparison covers the
        // accepted and the refused outputs.
        auto target = output::parse_output(c.output);
        std::string kind;
        if (!target) {
            kind = output::display(target.error());
        } else if (std::holds_alternative<output::NextToSource>(target->kind)) {
            kind = "next";
        } else if (std::holds_alternative<output::Directory>(target->kind)) {
            kind = "dir";
        } else {
            // The other two kinds are ruled out above; std::get would throw if the target held
            // anything but a File.
            kind = std::get<output::File>(target->kind).format == output::PartFileFormat::Obj ? "obj" : "stl";
        }
        EXPECT_EQ(kind, c.kind) << c.output;
    }
}

TEST_F(BakeTest, NextToSourceWritesAConvexPartsFolder) {
    write_cube("a/b.obj");
    auto report = runner::decompose_path("a/b.obj", {});
    ASSERT_TRUE(report);
    ASSERT_EQ(report->files.size(), 1u);
    const auto& file = report->files[0];
    EXPECT_FALSE(file.fatal_error);
    ASSERT_EQ(file.meshes.size(), 1u);
    EXPECT_EQ(file.meshes[0].name, "b");
    EXPECT_EQ(file.meshes[0].part_count, 1u);
    // The reported path is relative to the folder of the source file: the part lies in
    // a/convex_parts, but the report leaves out the "a/".
    EXPECT_EQ(file.meshes[0].part_files, std::vector<std::string>{"convex_parts/b_convex.obj"});
    EXPECT_EQ(file.meshes[0].skipped_reason, "");
    const std::string text = read("a/convex_parts/b_convex.obj");
    // rfind with position 0 can match at the very start only, which makes it a starts-with test.
    EXPECT_EQ(text.rfind("o b_convex\ng b_convex\nv ", 0), 0u) << text;
    // No temporary file is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("a/convex_parts")) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(BakeTest, DirectoryToDirectoryMirrorsTheTreeInPathOrder) {
    const auto cube = testing::box(1, 1, 1);
    std::ostringstream stl;
    stl << "solid c\n";
    // STL has no shared vertices, so each triangle writes its own three corners: a cube's twelve
    // triangles give 36 vertex lines.
    for (const auto& t : *cube.triangles) {
        stl << "facet normal 0 0 0\nouter loop\n";
        for (int k = 0; k < 3; ++k) {
            const auto& v = cube.vertices[t[size_t(k)]];
            stl << "vertex " << v[0] << " " << v[1] << " " << v[2] << "\n";
        }
        stl << "endloop\nendfacet\n";
    }
    stl << "endsolid c\n";
    // The upper-case extension checks that the folder scan ignores case too.
    write("in/x/y.STL", stl.str());
    write_cube("in/d/a/b.obj");
    write_cube("in/d/a.obj");
    write("in/notes.txt", "not a mesh");
    DecomposeOptions options;
    options.output = "out";
    auto report = runner::decompose_path("in", options);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->files.size(), 3u);
    // Paths are ordered component by component: the folder "a" sorts before the file "a.obj".
    // Comparing whole strings would reverse the two, because '.' comes before '/' in ASCII.
    EXPECT_EQ(report->files[0].path, "in/d/a/b.obj");
    EXPECT_EQ(report->files[1].path, "in/d/a.obj");
    EXPECT_EQ(report->files[2].path, "in/x/y.STL");
    // With a directory output the reported path is relative to that directory, and the source's
    // subfolder x is kept. The part is an OBJ although the source was STL.
    EXPECT_EQ(report->files[2].meshes.at(0).part_files, std::vector<std::string>{"x/y_convex.obj"});
    EXPECT_TRUE(fs::exists("out/x/y_convex.obj"));
    EXPECT_TRUE(fs::exists("out/d/a/b_convex.obj"));

    // One file cannot take the parts of a whole tree, so the call itself fails here, instead of
    // giving a report with an error for each file.
    options.output = "parts.stl";
    auto refused = runner::decompose_path("in", options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(output::display(refused.error()),
              "directory input cannot target explicit file 'parts.stl'; pass a directory output instead");
}

TEST_F(BakeTest, ObjectsShareOneFileAndFaceNumbersContinue) {
    const auto cube = testing::box(1, 1, 1);
    auto shifted = cube;
    // Moves the second cube to x from 5 to 6, well clear of the first at 0 to 1.
    for (auto& v : shifted.vertices) v[0] += 5;
    // B's faces start after the eight vertices of A, hence the 8.
    write("two.obj", obj_of(cube, "A") + faces_of(cube, 0) + obj_of(shifted, "B") + faces_of(shifted, 8));
    DecomposeOptions options;
    options.output = "parts.stl";
    auto stl_report = runner::decompose_path("two.obj", options);
    ASSERT_TRUE(stl_report);
    ASSERT_EQ(stl_report->files[0].meshes.size(), 2u);
    EXPECT_EQ(stl_report->files[0].meshes[0].name, "A");
    EXPECT_EQ(stl_report->files[0].meshes[1].name, "B");
    EXPECT_EQ(stl_report->files[0].meshes[1].part_files, std::vector<std::string>{"parts.stl"});
    const std::string stl = read("parts.stl");
    EXPECT_EQ(stl.rfind("solid A_convex\n  facet normal ", 0), 0u);
    EXPECT_NE(stl.find("endsolid A_convex\nsolid B_convex\n"), std::string::npos);

    options.output = "parts.obj";
    ASSERT_TRUE(runner::decompose_path("two.obj", options));
    const std::string obj = read("parts.obj");
    // Reading starts at B's object line, so the face numbers of A, 1 to 8, stay out of the range
    // measured below.
    const size_t b = obj.find("o B_convex");
    ASSERT_NE(b, std::string::npos);
    // B's faces number its vertices after A's eight: 9 to 16.
    std::istringstream lines(obj.substr(b));
    std::string line;
    // The extremes start the wrong way round, so the first number read sets both. Without a face
    // line they would keep these values and fail the checks.
    size_t lowest = SIZE_MAX, highest = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("f ", 0) != 0) continue;
        std::istringstream numbers(line.substr(2));
        for (size_t n; numbers >> n;) lowest = std::min(lowest, n), highest = std::max(highest, n);
    }
    EXPECT_EQ(lowest, 9u);
    EXPECT_EQ(highest, 16u);
}

// Trouble with a single file is told in its own entry while the call succeeds. A fatal error means
// no mesh could be read; a skipped reason belongs to a mesh that was read but gave no parts.
TEST_F(BakeTest, FailuresAreReportedAndTheRunGoesOn) {
    write("notes.txt", "x");
    write("noext", "x");
    // The three points lie on one line, so the face has no area. The file parses, and the mesh
    // fails later, when degenerate triangles are filtered out.
    write("broken.obj", "v 0 0 0\nv 1 1 1\nv 2 2 2\nf 1 2 3\n");
    struct Case {
        const char* path;
        const char* fatal;
        const char* skipped;
    };
    // Each row sets one of the two texts and leaves the other null; the loop picks its branch by
    // whether `fatal` is set.
    const Case cases[] = {
        {"notes.txt", "unsupported mesh format '.txt' (only .obj/.stl)", nullptr},
        {"noext", "mesh file has no extension", nullptr},
        {"missing.stl", "failed to read STL: ", nullptr},
        {"broken.obj", nullptr,
         "failed: CoACD decomposition failed: invalid input: mesh has no valid triangles after filtering degenerate "
         "triangles"},
    };
    for (const Case& c : cases) {
        auto report = runner::decompose_path(c.path, {});
        ASSERT_TRUE(report) << c.path;
        const auto& file = report->files.at(0);
        if (c.fatal) {
            ASSERT_TRUE(file.fatal_error) << c.path;
            // Just the start is compared, so the reason that follows "failed to read STL: " is
            // left open.
            EXPECT_EQ(file.fatal_error->rfind(c.fatal, 0), 0u) << *file.fatal_error;
            EXPECT_TRUE(file.meshes.empty());
        } else {
            ASSERT_EQ(file.meshes.size(), 1u);
            EXPECT_EQ(file.meshes[0].skipped_reason, c.skipped);
            EXPECT_EQ(file.meshes[0].part_count, 0u);
        }
    }
}

TEST_F(BakeTest, DryRunPlansWithoutWriting) {
    write_cube("a/b.obj");
    DecomposeOptions options;
    options.dry_run = true;
    auto report = runner::decompose_path("a/b.obj", options);
    ASSERT_TRUE(report);
    // The plan names the same file that a real run writes, yet not even its folder is made.
    EXPECT_EQ(report->files[0].meshes.at(0).part_files, std::vector<std::string>{"convex_parts/b_convex.obj"});
    EXPECT_FALSE(fs::exists("a/convex_parts"));
    // A name that is not UTF-8 plans the fallback stem; writing it fails.
    const std::string bad_name = std::string("c\xff") + ".obj";
    // The byte 0xff occurs in no valid UTF-8 text. The dry run falls back to the stem "mesh",
    // while the real run reports the mesh as skipped, with an empty file name in the message.
    write_cube(bad_name);
    auto planned = runner::decompose_path(bad_name, options);
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->files[0].meshes.at(0).part_files, std::vector<std::string>{"convex_parts/mesh_convex.obj"});
    auto written = runner::decompose_path(bad_name, {});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->files[0].meshes.at(0).skipped_reason,
              "failed: mesh file '' has no usable stem for naming convex parts");
}

TEST_F(BakeTest, NumbersAndNormalsInTheWrittenText) {
    ConvexMeshPart part;
    // The values check the number format: 1.0 is written as "1", 0.1 without extra digits, and
    // negative zero keeps its sign as "-0".
    part.vertices = {{0, 0, 0}, {1.0, 0.1, -0.0}, {2, 0.2, 0}, {0, 1, 0.5}};
    // Vertices 0, 1 and 2 lie on one line, since (2, 0.2, 0) is twice (1, 0.1, 0). The first facet
    // therefore has no direction, and its normal must be written as 0 0 0 and not as NaN.
    part.triangles = {{0, 1, 2}, {0, 1, 3}};
    const std::vector<ConvexMeshPart> parts = {part};
    const std::string obj = persister::obj_text({{"m", &parts}});
    EXPECT_EQ(obj, "o m_convex\ng m_convex\nv 0 0 0\nv 1 0.1 -0\nv 2 0.2 0\nv 0 1 0.5\nf 1 2 3\nf 1 2 4\n");
    const std::string stl = persister::stl_text({{"m", &parts}});
    // 49 characters reach just past the first normal, into "outer loop", so the second facet's
    // computed normal is not compared.
    EXPECT_EQ(stl.substr(0, 49), "solid m_convex\n  facet normal 0 0 0\n    outer loo");
}

}  // namespace
}  // namespace velorin_coacd::bake
