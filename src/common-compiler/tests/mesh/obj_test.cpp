/*
 * Checks the OBJ reader from text helpers up to whole mesh sets. Most tests pass text through a
 * helper with a fixed model path, which supplies the name in messages and the folder against which
 * libraries are resolved. Material libraries arrive as a map from path to bytes, so their keys
 * must equal the paths the reader derives from `mtllib` lines. One test fills that map from disk
 * to show that both sides derive the same key.
 */
#include "common_compiler/mesh/obj.hpp"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "bytes.hpp"

#include "common_compiler/mesh/obj_text.hpp"

namespace common_compiler::mesh::obj {
namespace {

using testing::bytes_of;

velor_utils::Result<InFileMeshSet, error::LoadError> read(const std::string& obj, const MtlBuffers& provided = {}) {
    return read_obj_set_buf(bytes_of(obj), "/m/model.obj", provided);
}

// Returns the keys in iteration order; the expected lists below therefore also require that meshes
// keep the order of the file.
std::vector<std::string> keys(const InFileMeshSet& set) {
    std::vector<std::string> names;
    for (const auto& [key, mesh] : set.meshes) names.push_back(key);
    return names;
}

constexpr char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST(ObjReaderTest, NamesObjectsUniquely) {
    struct Case {
        std::string obj;
        std::vector<std::string> keys;
    };
    const std::string t = kTriangle;
    // The suffix is the position in the file, not a count of repeats: `part`, `a`, `b` take 0 to
    // 2, so the second `part` becomes `part_3`. An `o` without a name gives `model_0`, while faces
    // with no `o` at all give `unnamed_object`. Groups make meshes of their own, and an object
    // without faces makes none.
    const Case cases[] = {
        {t + "o cube\nf 1 2 3\no cube\nf 1 2 3\n", {"cube", "cube_1"}},
        {t + "o\nf 1 2 3\no\nf 1 2 3\n", {"model_0", "model_1"}},
        {t + "f 1 2 3\n", {"unnamed_object"}},
        {t + "o part\nf 1 2 3\ng a\nf 1 2 3\ng b\nf 1 2 3\no part\nf 1 2 3\n", {"part", "a", "b", "part_3"}},
        {t + "o empty\no solid\nf 1 2 3\n", {"solid"}},
    };
    for (const Case& c : cases) {
        auto set = read(c.obj);
        ASSERT_TRUE(set.has_value()) << c.obj;
        EXPECT_EQ(keys(*set), c.keys) << c.obj;
    }
}

TEST(ObjReaderTest, UnifiesIndicesAndFlipsTextureV) {
    // Four corners share one texcoord and one normal, so each distinct index triple gives one
    // vertex: 4, not the 6 corners of two triangles. The quad is split as a fan from its first
    // corner, and the `l` element adds no triangle.
    auto set = read("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.25 0.75\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/1\nl 1 2\n");
    ASSERT_TRUE(set.has_value());
    const MeshData& mesh = set->meshes.at("unnamed_object").mesh;
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(*mesh.triangles, (std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>>{{0, 1, 2}, {0, 2, 3}}));
    ASSERT_TRUE(mesh.texcoord.has_value());
    // V is flipped, 1 - 0.75 = 0.25, while U stays at 0.25.
    EXPECT_EQ((*mesh.texcoord)[0], (korvane_scene_descriptor::Vector<float, 2>{0.25f, 0.25f}));
    ASSERT_TRUE(mesh.normal.has_value());
    EXPECT_EQ(mesh.name, "unnamed_object");
    EXPECT_EQ(set->name, "/m/model.obj");
}

TEST(ObjReaderTest, ReaderFailuresCarryTheirTexts) {
    struct Case {
        std::string obj;
        const char* message;
    };
    // Indices start at 1, so 0 is a parse error, whereas 9 with three vertices parses and is then
    // out of bounds. A face needs at least three corners. A file with vertices but no faces counts
    // as empty and has a message of its own form.
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\n", "Empty OBJ file:/m/model.obj"},
        {"v 0 0 x\n", "OBJ file /m/model.obj: position parse error"},
        {"vn 0 0\n", "OBJ file /m/model.obj: normal parse error"},
        {"vt a b\n", "OBJ file /m/model.obj: texcoord parse error"},
        {std::string(kTriangle) + "f 1 0 3\n", "OBJ file /m/model.obj: face parse error"},
        {std::string(kTriangle) + "f 1 2\n", "OBJ file /m/model.obj: invalid polygon"},
        {std::string(kTriangle) + "f 1 2 9\n", "OBJ file /m/model.obj: face vertex index out of bounds"},
        {std::string(kTriangle) + "f 1/4 2/4 3/4\n", "OBJ file /m/model.obj: face texcoord index out of bounds"},
        {std::string(kTriangle) + "f 1//1 2//1 3//1\n", "OBJ file /m/model.obj: face normal index out of bounds"},
    };
    for (const Case& c : cases) {
        auto set = read(c.obj);
        ASSERT_FALSE(set.has_value()) << c.obj;
        EXPECT_TRUE(set.error().is<error::Parse>());
        EXPECT_EQ(display(set.error()), c.message);
    }
    // Negative indices count back from the latest vertex: with three vertices, -3 -2 -1 means the
    // same as 1 2 3.
    auto relative = read(std::string(kTriangle) + "f -3 -2 -1\n");
    ASSERT_TRUE(relative.has_value());
}

TEST(ObjReaderTest, MaterialsComeFromProvidedLibraries) {
    // `shared` is defined in both libraries, `only_b` in the second one, and `missing` in neither.
    const std::string obj =
        "mtllib a.mtl b.mtl\n" + std::string(kTriangle) +
        "o red\nusemtl shared\nf 1 2 3\no blue\nusemtl only_b\nf 1 2 3\no none\nusemtl missing\nf 1 2 3\n";
    const MtlBuffers provided{
        {"/m/a.mtl", bytes_of("newmtl shared\nKd 1 0 0\nmap_Kd tex/a.png\n")},
        {"/m/b.mtl", bytes_of("newmtl shared\nKd 0 1 0\nnewmtl only_b\nKd 0 0 1\n")},
    };
    auto set = read(obj, provided);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->meshes.at("red").material, "shared");
    EXPECT_EQ(set->meshes.at("blue").material, "only_b");
    // An unknown `usemtl` name leaves the mesh without a material and does not fail the read.
    EXPECT_FALSE(set->meshes.at("none").material.has_value());
    // The first definition of a name is the one the faces and the set both use.
    EXPECT_EQ(set->materials.at("shared").color, (korvane_scene_descriptor::visuals::Color{1, 0, 0, 1}));
    EXPECT_EQ(set->materials.at("shared").texture_name, "/m/tex/a.png");
    EXPECT_TRUE(set->textures.contains("/m/tex/a.png"));

    // Libraries that were not provided are no error either: the geometry is read and no mesh
    // refers to a material.
    auto without = read(obj);
    ASSERT_TRUE(without.has_value());
    EXPECT_TRUE(without->materials.empty());
    for (const auto& [key, mesh] : without->meshes) EXPECT_FALSE(mesh.material.has_value()) << key;

    // `Kd x` makes the library fail to parse; its materials are dropped and the OBJ still reads.
    auto unparsable = read(obj, {{"/m/a.mtl", bytes_of("newmtl a\nKd x\n")}});
    ASSERT_TRUE(unparsable.has_value());
    EXPECT_TRUE(unparsable->materials.empty());
}

TEST(ObjReaderTest, TextureOfALibraryInASubdirectoryResolvesThere) {
    const std::string obj = "mtllib sub\\lib.mtl\n" + std::string(kTriangle) + "usemtl wood\nf 1 2 3\n";
    // The key uses slashes though the `mtllib` line has a backslash. The texture resolves against
    // the library's folder `/m/sub`, not the model's `/m`.
    auto set = read(obj, {{"/m/sub/lib.mtl", bytes_of("newmtl wood\nmap_Kd wood.png\n")}});
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->materials.at("wood").texture_name, "/m/sub/wood.png");
}

TEST(ObjReaderTest, QuotedLibraryNameIsReadFromDiskAndFound) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velorin-obj-quoted-mtllib-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner scope closes the stream, so the text is on disk before the library is read
        // back.
        std::ofstream library(dir / "my lib.mtl");
        library << "newmtl red\nKd 1 0 0\n";
    }
    const std::string obj = "mtllib \"my lib.mtl\"\n" + std::string(kTriangle) + "usemtl red\nf 1 2 3\n";
    const std::vector<uint8_t> bytes = bytes_of(obj);
    // The model itself is never written; its path only gives the folder to search, and its bytes
    // give the library names.
    const MtlBuffers provided = read_mtl_bufs_from_disk(dir / "model.obj", bytes);
    ASSERT_EQ(provided.size(), 1u);
    EXPECT_TRUE(provided.contains(dir / "my lib.mtl"));
    auto set = read_obj_set_buf(bytes, dir / "model.obj", provided);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->meshes.begin().value().material, "red");
    std::filesystem::remove_all(dir);
}

TEST(ObjTextTest, LogicalLinesTokensAndLibraryNames) {
    // A backslash at a line end joins the next line, even an empty one, which is why the third
    // result is an empty string. Carriage returns are removed.
    EXPECT_EQ(logical_lines("a\r\nb \\\nc\n\\\n\nd"), (std::vector<std::string>{"a", "b c", "", "d"}));
    EXPECT_EQ(logical_lines("x\\"), (std::vector<std::string>{"x"}));
    // A quoted part joins the text touching it, so `a"b c"d` is one token, and an empty pair of
    // quotes is an empty token.
    EXPECT_EQ(split_tokens("a\"b c\"d  '' e"), (std::vector<std::string>{"ab cd", "", "e"}));
    // Paths come in order of first mention, so the second `a.mtl` adds nothing.
    EXPECT_EQ(mtllib_paths("/m/model.obj", "mtllib \"my lib.mtl\" sub\\x.mtl # c\nmtllib a.mtl \\\n b.mtl a.mtl\n"),
              (std::vector<std::filesystem::path>{"/m/my lib.mtl", "/m/sub/x.mtl", "/m/a.mtl", "/m/b.mtl"}));
    EXPECT_EQ(mtllib_paths("model.obj", "mtllib /abs/a.mtl\n"), (std::vector<std::filesystem::path>{"/abs/a.mtl"}));
    // Names are trimmed and listed once, in order of first use. A bare `usemtl` gives no name, and
    // `usemtlx` is a different keyword.
    EXPECT_EQ(scan_usemtl("usemtl  a \nusemtl b\nusemtl a\nusemtl\nusemtlx c\n"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace common_compiler::mesh::obj
