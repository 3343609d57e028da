/*
 * Checks how package and file URIs become asset paths, first on the path functions alone and then
 * through whole URDF loads. The unit tests hand resolve_package_uri a ready map of package roots.
 * The load tests write a package.xml and a URDF into a temporary folder, so that the roots come
 * from the manifest found above the URDF. Resolved paths are relative to the URDF's folder, while
 * the assets stay keyed by the URI as written.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "urdf2kvr/load.hpp"
#include "urdf2kvr/package_uri.hpp"

namespace {

using namespace urdf2kvr::package_uri;

TEST(PackageUri, ResolvesOrRejects) {
    // Roots are relative to the URDF's folder: p lies one level up, and here is that folder
    // itself, so its assets get no prefix. The package q used below is left out on purpose.
    const PackageRoots roots{{"p", ".."}, {"here", ""}};
    struct Case {
        const char* uri;
        const char* expected;  // the path, "=" unchanged, or the reason
    };
    const std::vector<Case> cases{
        {"meshes/a.stl", "="},
        {"/abs/a.stl", "="},
        {"Package://p/a.stl", "="},
        {"package://p/a/../b.stl", "../b.stl"},
        {"package://here/m/a.stl", "m/a.stl"},
        {"package://q/./m/a.stl", "q/./m/a.stl"},
        {"package://", "invalid package URI: expected package://<package>/<path>"},
        {"package://p", "invalid package URI: expected package://<package>/<path>"},
        {"package://p/", "invalid package URI: asset path must be non-empty"},
        {"package://p/./.", "invalid package URI: asset path must be non-empty"},
        {"package://p//a.stl", "invalid package URI: asset path must be relative"},
        {"package://p/../b.stl", "package URI asset path escapes its package root"},
        {"package://C:/x.stl", "invalid package URI: package URI segments must not begin with an ASCII drive prefix"},
        {"package://p/c:x/y.stl",
         "invalid package URI: package URI segments must not begin with an ASCII drive prefix"},
        {"package://p\\a.stl", "invalid package URI: backslash is not allowed in package URIs"},
        {"package://../a.stl", "invalid package URI: package name must not be `.` or `..`"},
        {"package:///a.stl", "invalid package URI: package name must be non-empty"},
    };
    for (const Case& c : cases) {
        // The result has two layers: an error for a malformed URI, and inside a success an
        // optional that is empty when the text is no package URI and the caller should keep it.
        const auto got = resolve_package_uri(c.uri, roots);
        const std::string expected = c.expected;
        if (expected == "=") {
            ASSERT_TRUE(got.has_value()) << c.uri;
            EXPECT_FALSE(got->has_value()) << c.uri;
        } else if (got.has_value()) {
            // A URI that was wrongly accepted also lands here, and its path then fails to match
            // the expected reason.
            ASSERT_TRUE(got->has_value()) << c.uri;
            EXPECT_EQ((*got)->generic_string(), expected) << c.uri;
        } else {
            // std::get throws if the error is of another kind, which fails the test as well.
            const auto& invalid = std::get<common_compiler::error::InvalidPath>(got.error().kind);
            EXPECT_EQ(invalid.reason, expected) << c.uri;
            EXPECT_EQ(invalid.path.string(), c.uri);
        }
    }
}

TEST(PackageUri, LocalFileUrisNameTheirPaths) {
    struct Case {
        const char* uri;
        const char* expected;  // the path, or "" for no file URI
    };
    // Percent escapes are decoded, and %2F turns into a real separator. A broken escape such as
    // %2. or an encoded NUL rejects the whole URI.
    const Case cases[] = {
        {"file:///abs/a.stl", "/abs/a.stl"},
        {"file://localhost/abs/a.stl", "/abs/a.stl"},
        {"file:///my%20robot/a%2Fb.stl", "/my robot/a/b.stl"},
        {"file://host/abs/a.stl", ""},
        {"file://a.stl", ""},
        {"file:/abs/a.stl", ""},
        {"file:///a%2.stl", ""},
        {"file:///a%00.stl", ""},
        {"/abs/a.stl", ""},
        {"package://p/a.stl", ""},
    };
    for (const Case& c : cases) {
        const auto got = file_uri_path(c.uri);
        EXPECT_EQ(got ? got->generic_string() : "", c.expected) << c.uri;
    }
    korvane_scene_descriptor::assets::AssetSpecs assets;
    (void)assets.add_mesh("file:///abs/a.stl",
                          korvane_scene_descriptor::mesh::MeshAsset{
                              korvane_scene_descriptor::mesh::mesh_source::Path{"file:///abs/a.stl", {}}, {}, {}});
    // The roots are empty because a file URI needs no package lookup.
    ASSERT_TRUE(resolve_asset_paths(assets, {}).has_value());
    EXPECT_EQ(std::get<korvane_scene_descriptor::mesh::mesh_source::Path>(assets.meshes.begin()->second.source).path,
              "/abs/a.stl");
}

TEST(PackageUri, PathHelpers) {
    // Normalizing works on the text alone. A `..` at the filesystem root is dropped, while a
    // leading `..` of a relative path has nothing to cancel and must stay.
    EXPECT_EQ(normalize_source_path("a/./b/../c").generic_string(), "a/c");
    EXPECT_EQ(normalize_source_path("/../a").generic_string(), "/a");
    EXPECT_EQ(normalize_source_path("../a").generic_string(), "../a");
    // Climbing from a/b/c to a takes two steps, hence ../.. as the answer. The second call asks
    // for a folder below the start, which is no ancestor, and gets an empty path.
    EXPECT_EQ(relative_ancestor_from("a/b/c", "a").generic_string(), "../..");
    EXPECT_EQ(relative_ancestor_from("a", "a/b/c").generic_string(), "");
}

TEST(PackageUri, ManifestsNameTheRootsOfAFile) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "urdf2kvr_pkg";
    // A failed ASSERT returns before the cleanup at the end, so leftovers of an earlier run are
    // cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "robots");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the load reads it.
    std::ofstream(dir / "package.xml") << "<package><name>arm</name></package>";
    std::ofstream(dir / "robots" / "arm.urdf")
        << "<robot name='arm'><material name='skin'><texture filename='package://arm/textures/skin.png'/></material>"
           "<link name='a'><visual><geometry><mesh filename='package://arm/meshes/a.stl'/>"
           "</geometry><material name='skin'/></visual></link></robot>";
    auto world = urdf2kvr::load_urdf_file(dir / "robots" / "arm.urdf", common_compiler::FileLoader{});
    ASSERT_TRUE(world.has_value()) << common_compiler::error::display(world.error());
    const auto& source = std::get<korvane_scene_descriptor::mesh::mesh_source::Path>(
        world->assets.meshes.at("package://arm/meshes/a.stl").source);
    // The URDF is in robots, one level below package.xml, so the package root is `..` from there.
    EXPECT_EQ(source.path, "../meshes/a.stl");
    const auto& texture = world->assets.textures.at("package://arm/textures/skin.png");
    EXPECT_EQ(std::get<korvane_scene_descriptor::visuals::texture_source::File>(texture.source).value,
              "../textures/skin.png");
    EXPECT_TRUE(texture.gen_mipmaps) << "a URDF texture is mipmapped";
    // The material refers to its texture by the same URI that keys the texture map, not by the
    // resolved path.
    EXPECT_EQ(world->assets.materials.at("skin").texture_name, "package://arm/textures/skin.png");
    std::filesystem::remove_all(dir);
}

// A manifest that is there but cannot name its package fails the load with
// its own error; it used to be passed over, and the mesh it roots was then
// reported missing.
TEST(PackageUri, ManifestsThatNameNoPackageFailTheLoad) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "urdf2kvr_manifests";
    const std::filesystem::path manifest = dir / "package.xml";
    const std::string robot =
        "<robot name='arm'><link name='a'><visual><geometry><mesh filename='package://arm/a.stl'/></geometry>"
        "</visual></link></robot>";
    struct Case {
        const char* what;
        std::string content;  // none: the manifest is a folder
        std::string reason;   // empty: the load succeeds
    };
    const Case cases[] = {
        {"a folder", "", "failed to read package manifest: read_to_buf failed: "},
        {"not UTF-8", "<package><name>a\xffm</name></package>",
         "failed to parse package manifest as UTF-8: invalid utf-8 sequence of 1 bytes from index 16"},
        {"unclosed", "<package><name>arm</name>", "failed to parse package manifest: "},
        {"a document type", "<!DOCTYPE package [<!ENTITY n 'arm'>]><package><name>&n;</name></package>",
         "failed to parse package manifest: document type declarations are not allowed"},
        {"two roots", "<package><name>arm</name></package><package/>",
         "failed to parse package manifest: more than one root element"},
        {"rooted at <manifest>", "<manifest><name>arm</name></manifest>",
         "failed to parse package manifest: root element must be <package>"},
        {"no name", "<package format='3'><version>1.0</version></package>",
         "package manifest has no non-empty direct <name> element"},
        {"an empty first name", "<package><name> \n</name><name>arm</name></package>",
         "package manifest has no non-empty direct <name> element"},
        {"a name below another element", "<package><export><name>arm</name></export></package>",
         "package manifest has no non-empty direct <name> element"},
        {"a namespaced root", "<p:package xmlns:p='urn:p'><p:name> arm </p:name></p:package>", ""},
    };
    for (const Case& c : cases) {
        // The first case makes package.xml a folder. Without a fresh start the next case could not
        // open a file of that name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "urdf");
        std::ofstream(dir / "urdf" / "arm.urdf") << robot;
        if (c.content.empty()) {
            std::filesystem::create_directories(manifest);
        } else {
            // Binary mode writes the bytes untranslated, which the byte index in the UTF-8 message
            // relies on.
            std::ofstream(manifest, std::ios::binary) << c.content;
        }
        auto world = urdf2kvr::load_urdf_file(dir / "urdf" / "arm.urdf", common_compiler::FileLoader{});
        if (c.reason.empty()) {
            ASSERT_TRUE(world.has_value()) << c.what << ": " << common_compiler::error::display(world.error());
            // A path of ../a.stl proves that the manifest was used. An unknown package would have
            // given arm/a.stl.
            EXPECT_EQ(std::get<korvane_scene_descriptor::mesh::mesh_source::Path>(
                          world->assets.meshes.at("package://arm/a.stl").source)
                          .path,
                      "../a.stl");
            continue;
        }
        ASSERT_FALSE(world.has_value()) << c.what;
        const std::string text = common_compiler::error::display(world.error());
        EXPECT_TRUE(world.error().is<common_compiler::error::InvalidPath>()) << c.what;
        // Only the start is compared, since several reasons end in a colon and are followed by the
        // reader's or parser's own text. The path named is the manifest's, not the mesh's or the
        // URDF's.
        EXPECT_TRUE(text.starts_with("Invalid path `" + manifest.string() + "`: " + c.reason))
            << c.what << ": " << text;
    }
    std::filesystem::remove_all(dir);
}

// The URDF's folder is where the search starts; a path without one has no
// package roots to find.
TEST(PackageUri, ASourcePathWithoutAFolderFailsTheLoad) {
    // The robot is valid and refers to no package, so the source path alone causes the failure.
    const std::string robot = "<robot name='r'><link name='a'/></robot>";
    auto world = urdf2kvr::load_urdf(std::span(reinterpret_cast<const uint8_t*>(robot.data()), robot.size()),
                                     std::filesystem::path("/"), common_compiler::MemoryLoader{});
    ASSERT_FALSE(world.has_value());
    EXPECT_EQ(common_compiler::error::display(world.error()),
              "Invalid path `/`: source path has no containing directory");
}

}  // namespace
