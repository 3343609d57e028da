/*
 * Drives the mesh loader through its one entry point, which takes bytes, a path and material
 * buffers and picks a reader by the path's extension. Most tests pass in-memory text with made-up
 * paths, so the path matters only for dispatch, names and messages. The last test walks real
 * sample files on disk and accepts either a mesh set or an expected kind of error.
 */
#include "common_compiler/mesh/loader.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "bytes.hpp"

#include "common_compiler/load_buf.hpp"
#include "common_compiler/mesh/text.hpp"

namespace common_compiler::mesh {
namespace {

// Valid OBJ text, passed under every extension in the dispatch test, so a refusal there can only
// come from the path.
const std::string kObj = "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

using testing::bytes_of;

// An extension matches when it is all lower or all upper case; a mixed one such as `.Obj` is
// refused. The error repeats the path as given.
TEST(VelorMeshLoaderTest, DispatchesByExtension) {
    struct Case {
        const char* path;
        bool read;
    };
    const Case cases[] = {{"/m/mesh.obj", true},    {"/m/mesh.OBJ", true}, {"/m/mesh.Obj", false},
                          {"/a/b/mesh.ply", false}, {"/m/mesh", false},    {"/m/mesh.gLb", false}};
    for (const Case& c : cases) {
        auto set = VelorMeshLoader::read_buf(bytes_of(kObj), c.path, {});
        EXPECT_EQ(set.has_value(), c.read) << c.path;
        if (!c.read) {
            EXPECT_TRUE(set.error().is<error::InvalidExtension>());
            EXPECT_EQ(display(set.error()), std::string("Invalid extension: ") + c.path);
        }
    }
}

// The readers quote the bytes they stopped at; in a damaged file those are
// often not UTF-8, and such a text cannot become a Python exception's.
TEST(VelorMeshLoaderTest, ReaderTextsThatAreNotUtf8AreMadeSo) {
    // The byte 0xff never occurs in valid UTF-8. The backslash after it also ends the hex escape,
    // which would otherwise take in any hex digits that follow.
    const std::string json = "{\"asset\xff\": 1}";
    for (const char* path : {"/m/bad.gltf", "/m/bad.obj", "/m/bad.dae"}) {
        // The `.dae` path gets the JSON text too: it is not XML, so that reader has to fail as
        // well.
        const std::string content = std::string_view(path).ends_with(".obj") ? "v 0 0 \xff\n" : json;
        auto set = VelorMeshLoader::read_buf(bytes_of(content), path, {});
        ASSERT_FALSE(set.has_value()) << path;
        const std::string message = display(set.error());
        EXPECT_FALSE(message.empty()) << path;
        EXPECT_TRUE(text::is_valid_utf8(message)) << path << ": " << message;
    }
}

// Set name and mesh key are both the fixed text `0`; neither the path nor the `s` of the solid
// line is used. The text has no `endsolid` and still reads.
TEST(VelorMeshLoaderTest, StlBecomesAOneMeshSetNamedZero) {
    const std::string stl =
        "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    auto set = VelorMeshLoader::read_buf(bytes_of(stl), "/m/part.STL", {});
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->name, "0");
    ASSERT_EQ(set->meshes.size(), 1u);
    EXPECT_EQ(set->meshes.begin().key(), "0");
    EXPECT_FALSE(set->meshes.begin().value().material.has_value());
}

TEST(VelorMeshLoaderTest, StlFailureNamesTheFile) {
    auto set = VelorMeshLoader::read_buf(bytes_of("solid s\nfacet normal 0 0 q\n"), "/m/part.stl", {});
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(set.error().is<error::Parse>());
    // Lines are counted from 1, and the message quotes the token that failed to parse.
    EXPECT_EQ(display(set.error()), "\"/m/part.stl\": ASCII STL line 2: invalid number `q`");
}

// The sample files of Debian's assimp-testmodels: each file reads, or fails
// with a reader's error value; skipped when the package is absent.
TEST(VelorMeshLoaderTest, RealFilesReadOrFailCleanly) {
    const std::filesystem::path root = "/usr/share/assimp/models";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
    size_t read = 0;
    size_t failed = 0;
    for (const char* folder : {"OBJ", "STL", "Collada", "glTF2"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            // Mixed-case extensions are left out because the loader answers them with
            // InvalidExtension, which the error check below does not accept.
            static const std::set<std::string> kMeshExtensions = {".obj", ".OBJ",  ".stl", ".STL", ".dae",
                                                                  ".DAE", ".gltf", ".glb", ".GLB"};
            if (!entry.is_regular_file() || !kMeshExtensions.contains(extension)) continue;
            auto bytes = FileLoader().try_load(entry.path());
            ASSERT_TRUE(bytes.has_value());
            // Material libraries are looked up beside the file first, because the loader takes
            // them as buffers in its third argument.
            const auto provided = obj::read_mtl_bufs_from_disk(entry.path(), *bytes);
            auto set = VelorMeshLoader::read_buf(*bytes, entry.path(), provided);
            if (set) {
                ++read;
            } else {
                ++failed;
                // A failure is fine only as a Parse or Compile error; another kind fails the test
                // and prints the file.
                EXPECT_TRUE(set.error().is<error::Parse>() || set.error().is<error::Compile>())
                    << entry.path() << ": " << display(set.error());
            }
        }
    }
    // Without this floor the test would pass even if every file failed with an accepted error.
    EXPECT_GT(read, 20u);
    RecordProperty("read", int(read));
    RecordProperty("failed", int(failed));
}

}  // namespace
}  // namespace common_compiler::mesh
