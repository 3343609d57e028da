// Scene documents: roots chosen by file name, path preparation, and loading
// includes depth first into one validated World.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_compiler/load_buf.hpp"
#include "kvr_loader/document.hpp"
#include "kvr_loader/json/json_reader.hpp"
#include "kvr_loader/loader.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

namespace kvr_loader {
namespace {

using common_compiler::error::display;
using korvane_scene_descriptor::World;

// Views the text's bytes without copying, so the text must outlive the call it is passed to. A
// temporary string does, as it lives to the end of the full expression.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Turns success and failure alike into one string. The include count and the World's name are
// enough to tell a document from a bare World that skipped its keys.
std::string outcome(const velor_utils::Result<KvrX, LoadError>& result) {
    if (!result) return display(result.error());
    return "includes " + std::to_string(result->includes.size()) + ", name '" + result->kvr.name + "'";
}

struct RootCase {
    std::string name;
    std::string path;
    std::string document;
    std::string expected;
};

class DocumentRoots : public ::testing::TestWithParam<RootCase> {};

TEST_P(DocumentRoots, ChosenByFileName) {
    EXPECT_EQ(outcome(deserialize_kvrx(bytes_of(GetParam().document), GetParam().path)), GetParam().expected);
}

// A name ending in `.kvr.json` or the stem `kvr` reads a bare World and ignores unknown keys; the
// `kvrx` forms read a document, whose `includes` is required. Plain names accept both. JSON
// columns count from 1: `{"name": "x"}` has 13 characters, so the missing field is reported at its
// closing brace, column 13.
INSTANTIATE_TEST_SUITE_P(
    Names, DocumentRoots,
    ::testing::Values(
        RootCase{"BareWorldSkipsDocumentKeys", "scene.kvr.json", R"({"includes": [], "kvr": {"name": "x"}})",
                 "includes 0, name ''"},
        RootCase{"KvrxNeedsIncludes", "scene.kvrx.json", R"({"name": "x"})",
                 "missing field `includes` at line 1 column 13"},
        RootCase{"JsonBareWorld", "scene.json", R"({"name": "x"})", "includes 0, name 'x'"},
        RootCase{"JsonEmptyObject", "scene.json", "{}", "includes 0, name ''"},
        RootCase{"JsonDocument", "scene.json", R"({"includes": [{"path": "a.json"}], "kvr": {"name": "x"}})",
                 "includes 1, name 'x'"},
        RootCase{"StemKvr", "kvr.json", R"({"kvr": {}})", "includes 0, name ''"},
        RootCase{"StemKvrx", "kvrx.json", R"({"includes": [], "kvr": {}})", "includes 0, name ''"},
        RootCase{"UpperCaseSelectorIsPlain", "scene.KVR.json", R"({"name": "x"})", "includes 0, name 'x'"},
        // A document that names "kvr" or "includes" is one; its errors are
        // its own, not those of an empty World.
        RootCase{"BadValueUnderKvr", "scene.json", R"({"includes": [], "kvr": {"name": 5}})",
                 "invalid type: integer `5`, expected a string at line 1 column 35"},
        RootCase{"KvrWithoutIncludes", "scene.json", R"({"kvr": {}})", "missing field `includes` at line 1 column 11"},
        RootCase{"NoStem", "", "{}", "Invalid path ``: path has no file stem"}),
    [](const auto& info) { return info.param.name; });

TEST(Documents, MsgpackFallsBackToAWorldOnlyWithoutDocumentKeys) {
    const std::vector<std::uint8_t> empty_map{0x80};
    const auto world = deserialize_kvrx_msgpack(empty_map);
    ASSERT_TRUE(world.has_value()) << display(world.error());
    EXPECT_EQ(world->kvr.visual.z_far, 50.0f);
    // {"kvr": {}} without includes.
    const std::vector<std::uint8_t> kvr_only{0x81, 0xa3, 'k', 'v', 'r', 0x80};
    // 0x81 opens a map of one pair, 0xa3 a 3-byte key and 0x80 the empty map under it. The `kvr`
    // key rules out the World fallback, and the MessagePack message carries no line and column.
    EXPECT_EQ(outcome(deserialize_kvrx_msgpack(kvr_only)), "missing field `includes`");
}

TEST(Documents, PreparationMakesPathsAbsolute) {
    KvrX document;
    korvane_scene_descriptor::mesh::MeshAsset relative;
    relative.source = korvane_scene_descriptor::mesh::mesh_source::Path{"meshes/a.obj", {}};
    document.kvr.assets.meshes["a"] = relative;
    korvane_scene_descriptor::mesh::MeshAsset absolute;
    absolute.source = korvane_scene_descriptor::mesh::mesh_source::Path{"/abs/b.stl", {}};
    document.kvr.assets.meshes["b"] = absolute;
    document.includes.push_back({});
    document.includes[0].path = "../x.urdf";
    ASSERT_TRUE(add_absolute_base_to_kvrx(document, "/data/scenes").has_value());
    using korvane_scene_descriptor::mesh::mesh_source::Path;
    EXPECT_EQ(std::get<Path>(document.kvr.assets.meshes.at("a").source).path, "/data/scenes/meshes/a.obj");
    EXPECT_EQ(std::get<Path>(document.kvr.assets.meshes.at("b").source).path, "/abs/b.stl");
    // The `..` is folded away as well: `/data/scenes/../x.urdf` becomes `/data/x.urdf`.
    EXPECT_EQ(document.includes[0].path, "/data/x.urdf");
    // A bare file name's empty folder is the current directory.
    KvrX bare;
    bare.includes.push_back({});
    bare.includes[0].path = "x.json";
    ASSERT_TRUE(add_absolute_base_to_kvrx(bare, "").has_value());
    EXPECT_EQ(bare.includes[0].path, (std::filesystem::current_path() / "x.json").string());
}

// Writes a document with one body. `link` and `includes` are pasted in as they are: `includes`
// must be the inside of a JSON list, and when empty it leaves `[]`.
std::string world_with_body(std::string_view link, std::string_view includes = "") {
    std::string text = R"({"includes": [)" + std::string(includes) + R"(], "kvr": {"name": "w", "hierarchy": )" +
                       R"({"bodies": [{"link": {"name": ")" + std::string(link) + R"("}}]}}})";
    return text;
}

TEST(IncludeLoading, DepthFirstInDocumentOrder) {
    common_compiler::MemoryLoader files;
    files.insert("/s/a.json", world_with_body("a", R"({"path": "sub/c.json", "name": "c"})"));
    files.insert("/s/sub/c.json", world_with_body("c"));
    files.insert("/s/b.json", world_with_body("b"));
    const std::string top =
        world_with_body("top", R"({"path": "a.json", "name": "a"}, {"path": "b.json", "name": "b"})");
    // The top document is passed as bytes and is not in `files`; its path still gives the folder
    // `/s` for its includes.
    const auto world = loader::from_buf(bytes_of(top), "/s/top.json", files);
    ASSERT_TRUE(world.has_value()) << display(world.error());
    std::vector<std::string> order;
    for (const auto& body : world->hierarchy.bodies) order.push_back(*body.link.name);
    // The top's own body comes first. a.json has taken in c.json before it is merged itself, so
    // c's link is suffixed twice, first for `c` and then for `a`, and stands ahead of b's.
    EXPECT_EQ(order, (std::vector<std::string>{"top", "a//a", "c//a/c", "b//b"}));
    EXPECT_EQ(world->source_path, "/s/top.json");
}

TEST(IncludeLoading, CyclesUnsupportedFormatsAndInvalidScenes) {
    common_compiler::MemoryLoader files;
    files.insert("/s/a.json", world_with_body("a", R"({"path": "top.json", "name": "again"})"));
    const std::string top = world_with_body("top", R"({"path": "a.json", "name": "a"})");
    // top.json is not in `files`, so the cycle has to be found before the file is read; otherwise
    // this would be a read failure.
    const auto cycle = loader::from_buf(bytes_of(top), "/s/top.json", files);
    ASSERT_FALSE(cycle.has_value());
    EXPECT_EQ(display(cycle.error()), "Cycle include detected:\n/s/top.json\n -> /s/a.json\n -> /s/top.json");

    files.insert("/s/model.obj", std::string_view("x"));
    const auto obj = loader::from_buf(bytes_of(world_with_body("t", R"({"path": "model.obj"})")), "/s/t.json", files);
    ASSERT_FALSE(obj.has_value());
    EXPECT_EQ(display(obj.error()), "Invalid extension: /s/model.obj");

    const auto missing =
        loader::from_buf(bytes_of(world_with_body("t", R"({"path": "gone.json"})")), "/s/t.json", files);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(display(missing.error()).starts_with("read_to_buf failed: /s/gone.json")) << display(missing.error());

    // Two includes of one file under the same name collide.
    files.insert("/s/r.json", world_with_body("r"));
    // The first r.json has left the include stack by the time the second is read, so this is no
    // cycle. The clash shows up in the merge, where both give the link `r//x`.
    const auto twice = loader::from_buf(
        bytes_of(world_with_body("t", R"({"path": "r.json", "name": "x"}, {"path": "r.json", "name": "x"})")),
        "/s/t.json", files);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(display(twice.error()),
              "Failed to merge kvr: Duplicate link name found: `r//x`, previous occurrence in 'root'");

    // The JSON reads without error; the refusal comes from the validation after loading. The pair
    // has no name, hence `<unnamed>`, and of its two unknown geometries the first is named.
    const std::string invalid = R"({"contact_pairs": {"pairs": [{"geoms": ["a", "b"]}]}})";
    const auto scene = loader::from_buf(bytes_of(invalid), "/s/scene.json", files);
    ASSERT_FALSE(scene.has_value());
    EXPECT_EQ(display(scene.error()),
              "Scene validation failed: Contact pair '<unnamed>' references unknown geometry 'a'.");
}

// Robot files go to the importer of their format, with the include itself
// the newest entry of the include stack; a format without one is refused.
TEST(IncludeLoading, RobotFilesThroughTheImporters) {
    common_compiler::MemoryLoader files;
    files.insert("/s/arm.xml", std::string_view("<mujoco/>"));
    files.insert("/s/arm.urdf", std::string_view("<robot/>"));
    const std::string top =
        world_with_body("top", R"({"path": "arm.xml", "name": "m"}, {"path": "arm.urdf", "name": "u"})");
    std::vector<std::string> calls;
    // Makes an importer that records its call and returns a World with one body. `link` is
    // captured by value because this parameter is gone once the lambda is returned; `calls` is
    // captured by reference and outlives the importers.
    auto importer = [&](std::string link) {
        return [&calls, link](std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                              const common_compiler::Load2Buf&, common_compiler::utils::CycleIncludeChecker& stack)
                   -> velor_utils::Result<World, LoadError> {
            const auto entries = stack.stack();
            // Recorded as path, byte count and newest stack entry. `<mujoco/>` has 9 bytes, which
            // gives `/s/arm.xml 9 /s/arm.xml`. The empty check is needed because back() on an
            // empty sequence is undefined.
            calls.push_back(path.string() + " " + std::to_string(bytes.size()) + " " +
                            (entries.empty() ? std::string() : entries.back().string()));
            World world;
            world.hierarchy.bodies.push_back({});
            world.hierarchy.bodies.back().link.name = link;
            return world;
        };
    };
    const loader::Importers importers{.mjcf = importer("arm"), .urdf = importer("robot"), .usd = {}};
    const auto world = loader::from_buf(bytes_of(top), "/s/top.json", files, importers);
    ASSERT_TRUE(world.has_value()) << display(world.error());
    EXPECT_EQ(calls, (std::vector<std::string>{"/s/arm.xml 9 /s/arm.xml", "/s/arm.urdf 8 /s/arm.urdf"}));
    std::vector<std::string> order;
    for (const auto& body : world->hierarchy.bodies) order.push_back(*body.link.name);
    EXPECT_EQ(order, (std::vector<std::string>{"top", "arm//m", "robot//u"}));

    // No importers are passed this time. arm.xml is the first include, so its format is the one
    // named and arm.urdf is not reached.
    const auto refused = loader::from_buf(bytes_of(top), "/s/top.json", files);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(display(refused.error()), "no MJCF importer is available to load /s/arm.xml");
}

}  // namespace
}  // namespace kvr_loader

namespace kvr_loader {
namespace {

// Ten bytes that declare 2^32 − 1 includes fail at the input's end; nothing
// is reserved for the declared count.
TEST(Documents, DeclaredCountBeyondTheInputFailsWithoutAllocating) {
    // 0x92 opens a two-element array and 0xdd an array whose length follows in four bytes; the
    // four 0xc0 are nil.
    const std::vector<std::uint8_t> bytes{0x92, 0xdd, 0xff, 0xff, 0xff, 0xff, 0xc0, 0xc0, 0xc0, 0xc0};
    const auto document = deserialize_kvrx_msgpack(bytes);
    ASSERT_FALSE(document.has_value());
    // invalid_type words this from the 0xdd marker alone, so the huge length is not read for the
    // message.
    EXPECT_EQ(display(document.error()), "invalid type: sequence, expected a string");
}

}  // namespace
}  // namespace kvr_loader

namespace kvr_loader {
namespace {

TEST(Documents, IncludeRecordDefaultsAndArrayForm) {
    const auto only_path = json::from_str<include::Include>(R"({"path": "a.json"})");
    ASSERT_TRUE(only_path.has_value()) << only_path.error();
    include::Include expected;
    expected.path = "a.json";
    // Comparing with a default Include that has just its path set checks the defaults of the
    // remaining fields too.
    EXPECT_EQ(*only_path, expected);
    // The array ends after three elements, at the bracket in column 35. The next case shows that
    // four are enough even when the fourth is null; the fields after it take their defaults.
    EXPECT_EQ(json::from_str<include::Include>(R"(["a.json", [0, 0, 0], [0, 0, 0, 2]])").error(),
              "invalid length 3, expected struct Include with 8 elements at line 1 column 35");
    const auto four = json::from_str<include::Include>(R"(["a.json", [1, 0, 0], [0, 0, 0, 2], null])");
    ASSERT_TRUE(four.has_value()) << four.error();
    // The quaternion's `w` is its last number, and the value 2 shows that reading does not
    // normalize it.
    EXPECT_EQ(four->orientation.w, 2.0f);
    EXPECT_FALSE(four->use_visual);
    EXPECT_EQ(json::from_str<include::Include>("{}").error(), "missing field `path` at line 1 column 2");
    // The 5 is character 10; column 11 is the brace after it.
    EXPECT_EQ(json::from_str<include::Include>(R"({"path": 5})").error(),
              "invalid type: integer `5`, expected path string at line 1 column 11");
    // 0x94 announces four elements, enough to pass the length check, so the 5 is read as the path
    // and refused for its type.
    EXPECT_EQ(msgpack::from_slice<include::Include>(std::vector<std::uint8_t>{0x94, 0x05, 0xc0, 0xc0, 0xc0}).error(),
              "invalid type: integer `5`, expected path string");
    // Too short for its name: refused by the length before the path is read.
    EXPECT_EQ(msgpack::from_slice<include::Include>(std::vector<std::uint8_t>{0x91, 0x05}).error(),
              "invalid length 3, expected struct Include with 8 elements");
}

}  // namespace
}  // namespace kvr_loader
