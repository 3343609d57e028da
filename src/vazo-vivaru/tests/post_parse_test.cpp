/*
 * Checks how the parser turns the `file` attributes of assets into paths relative to the main
 * document's directory. Files are put into an in-memory loader, the main document is read from it
 * and handed to from_buf together with that same loader, and the stored paths or the error text
 * are compared. The last two tests leave this pattern: one parses text that has no file, the other
 * passes a single include checker through several loads.
 */
#include "vazo_vivaru/post_parse.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vazo_vivaru {
namespace {

class AssetPathTest : public ::testing::Test {
protected:
    // The path must be inserted into files_ first: a failed EXPECT_TRUE does not end the function,
    // and the bytes are dereferenced right after it.
    velor_utils::Result<model::Mujoco, error::ParseError> load(const std::filesystem::path& path) {
        auto bytes = files_.try_load(path);
        EXPECT_TRUE(bytes);
        return from_buf(*bytes, path, files_);
    }
    std::string error_of(const std::filesystem::path& path) {
        auto model = load(path);
        return model ? std::string() : error::display(model.error());
    }

    common_compiler::MemoryLoader files_;
};

TEST_F(AssetPathTest, LooksUnderTheCompilerDirectoryThenBesideTheDeclaringFile) {
    files_.insert(
        "/m/scene.xml",
        std::string_view("<mujoco><compiler meshdir=\"meshes\" texturedir=\"tex\"/>"
                         "<asset><mesh file=\"a.stl\"/><mesh name=\"b\" file=\"b.stl\"/>"
                         "<mesh name=\"c\" file=\"./c.stl\"/><mesh name=\"inline\" vertex=\"0 0 0 1 0 0 0 1 0 0 0 1\"/>"
                         "<texture name=\"t\" file=\"t.png\"/><hfield file=\"h.png\" "
                         "size=\"1 1 1 1\"/></asset>"
                         "<include file=\"sub/part.xml\"/></mujoco>"));
    files_.insert("/m/sub/part.xml", std::string_view("<mujoco><asset><mesh file=\"m.obj\"/>"
                                                      "<model name=\"arm\" file=\"../arm.xml\"/></asset></mujoco>"));
    // b.stl is created beside the scene and not under meshes, which forces the fallback. One byte
    // of content is enough, as the parse needs the files to exist but does not decode them.
    for (const char* file : {"/m/meshes/a.stl", "/m/b.stl", "/m/meshes/c.stl", "/m/tex/t.png", "/m/meshes/h.png",
                             "/m/sub/m.obj", "/m/arm.xml"}) {
        files_.insert(file, std::string_view("x"));
    }
    auto model = load("/m/scene.xml");
    ASSERT_TRUE(model) << error::display(model.error());
    const model::Asset& assets = model->asset.at(0);
    EXPECT_EQ(assets.mesh.at(0).file, "meshes/a.stl");
    EXPECT_EQ(assets.mesh.at(1).file, "b.stl");  // not under meshes: found beside the file
    EXPECT_EQ(assets.mesh.at(2).file, "meshes/c.stl");
    EXPECT_FALSE(assets.mesh.at(3).file);
    EXPECT_EQ(assets.texture.at(0).file, "tex/t.png");
    EXPECT_EQ(assets.hfield.at(0).file, "meshes/h.png");
    // The included asset section stays a separate entry behind the main one. Its paths start from
    // sub/, and `../arm.xml` is folded to `arm.xml`.
    const model::Asset& included = model->asset.at(1);
    EXPECT_EQ(included.mesh.at(0).file, "sub/m.obj");
    EXPECT_EQ(included.model.at(0).file, "arm.xml");
}

TEST_F(AssetPathTest, AMissingFileNamesThePrimaryCandidate) {
    files_.insert("/m/scene.xml",
                  std::string_view("<mujoco><compiler assetdir=\"assets\"/><asset><mesh file=\"gone.stl\"/></asset>"
                                   "</mujoco>"));
    EXPECT_EQ(error_of("/m/scene.xml"),
              "Invalid path `/m/assets/gone.stl`: asset `gone.stl` was not found at the primary path or relative to "
              "its include file");
}

TEST_F(AssetPathTest, TextWithoutAFileLooksOnlyAtTheRelativePath) {
    auto model = from_str("<mujoco><asset><mesh file=\"/nonexistent/velorin/a.stl\"/></asset></mujoco>");
    ASSERT_FALSE(model);
    EXPECT_EQ(error::display(model.error()),
              "Invalid path `/nonexistent/velorin/a.stl`: asset `/nonexistent/velorin/a.stl` was not found at the "
              "primary path or relative to its include file");
}

TEST_F(AssetPathTest, OneCheckerServesLoadsOneAfterAnother) {
    files_.insert("/m/scene.xml", std::string_view("<mujoco/>"));
    common_compiler::utils::CycleIncludeChecker checker;
    auto bytes = files_.try_load("/m/scene.xml");
    EXPECT_TRUE(from_buf(*bytes, std::filesystem::path("/m/scene.xml"), files_, &checker));
    // The second load of the same path succeeds because the first took it off the checker's stack
    // when it ended.
    EXPECT_TRUE(from_buf(*bytes, std::filesystem::path("/m/scene.xml"), files_, &checker));
    EXPECT_TRUE(checker.stack().empty());
    // The same bytes parsed above, so the path alone causes this failure.
    auto rootless = from_buf(*bytes, std::filesystem::path("/"), files_, &checker);
    ASSERT_FALSE(rootless);
    EXPECT_EQ(error::display(rootless.error()), "Path has no parent: /");
}

}  // namespace
}  // namespace vazo_vivaru
