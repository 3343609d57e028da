// What a user sees of render-scene's PNG, read back: the shipped arm
// (models/arm7.kvr.json) as the render recipes run it, where the system camera
// looks at the middle of the scene, so the upright arm stands on the image's
// middle column (its orange links there, the floor beside them); a scene's
// sky; a mesh file's parts in their own file materials.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_folder.hpp"
#include "velor_pbr/png_file.hpp"

namespace {

struct Rgb {
    int r, g, b;
};

Rgb pixel(const velor_pbr::RenderedImage& image, uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * image.width + x) * 4;
    return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
}

// The arm's orange links (0.95 0.55 0.15), lit or in shade; neither the
// floor, the background nor the grey or white links come near.
bool orange(Rgb c) { return c.r > 80 && c.r > c.g + 25 && c.g > c.b + 25; }

// Runs of orange pixels down one column.
int orange_runs(const velor_pbr::RenderedImage& image, uint32_t x) {
    int runs = 0;
    bool inside = false;
    for (uint32_t y = 0; y < image.height; ++y) {
        const bool now = orange(pixel(image, x, y));
        runs += now && !inside;
        inside = now;
    }
    return runs;
}

// render-scene run on a scene file as a user runs it, from `folder` (the
// test's own when empty), with `options` after the size; its exit status.
// With `log`, the tool's standard error is written there.
int tool_status(const std::string& scene, const std::filesystem::path& out, uint32_t width, uint32_t height,
                const std::string& log = {}, const std::string& folder = {}, const std::string& options = {}) {
    std::filesystem::remove(out);
    std::string command = std::string("'") + RENDER_SCENE_TOOL + "' '" + scene + "' '" + out.string() +
                          "' --width " + std::to_string(width) + " --height " + std::to_string(height) + options;
    if (!folder.empty()) command = "cd '" + folder + "' && " + command;
    if (!log.empty()) command += " 2>'" + log + "'";
    return std::system(command.c_str());
}

// Its PNG read back (a non-zero exit as the image's error).
velor_utils::Result<velor_pbr::RenderedImage> run_tool(const std::string& scene, const std::string& png, uint32_t width,
                                                       uint32_t height, const std::string& log = {},
                                                       const std::string& folder = {},
                                                       const std::string& options = {}) {
    const auto out = test_support::test_folder() / png;
    if (tool_status(scene, out, width, height, log, folder, options) != 0) {
        return velor_utils::error("failed: render-scene " + scene + " from " + folder);
    }
    return velor_pbr::read_png(out.string());
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RenderSceneTool, ShowsTheShippedArmOnItsFloor) {
    const std::string log = test_support::test_file("arm7.log");
    auto image = run_tool(std::string(VELORIN_MODELS_DIR) + "/arm7.kvr.json", "arm7.png", 320, 240, log);
    ASSERT_TRUE(image) << image.error();
    // The default run draws with MSAA and asks for no temporal anti-aliasing: nothing to warn of.
    EXPECT_EQ(file_text(log).find("Temporal anti-aliasing requires MSAA to be disabled"), std::string::npos)
        << file_text(log);
    ASSERT_EQ(image->width, 320u);
    ASSERT_EQ(image->height, 240u);

    // Links 1, 3 and 5 are orange, one apart: three runs down the middle.
    EXPECT_EQ(orange_runs(*image, 160), 3);
    // A quarter of the width to either side: the floor and the sky only.
    EXPECT_EQ(orange_runs(*image, 80), 0);
    EXPECT_EQ(orange_runs(*image, 240), 0);
    // The floor under the arm's base is drawn: grey, not the background, and
    // below saturation under the lights the document carries.
    const Rgb floor = pixel(*image, 160, 230);
    EXPECT_GT(floor.r, 60);
    EXPECT_LT(floor.g, 200);
    EXPECT_LT(std::abs(floor.r - floor.b), 25);
}

// The scene's gradient sky behind the box, where a scene without one shows the plain background.
TEST(RenderSceneTool, ShowsTheScenesSkyboxBehindItsGeometry) {
    auto image = run_tool(std::string(RENDER_SCENES_DIR) + "/skybox_box.xml", "skybox_box.png", 160, 120);
    ASSERT_TRUE(image) << image.error();
    // The background without a sky is black: the sky's blue is high, its green well below.
    const Rgb top = pixel(*image, 2, 2);
    EXPECT_GT(top.b, 60);
    EXPECT_GT(top.r, 10) << "the orange half of the sky mixed in";
    EXPECT_GT(top.b, top.g + 60);
}

// One mesh file of two cubes whose material library makes the left one red
// and the right one blue: both colours drawn, red left of blue, as the viewer
// and Python's RenderApp draw them.
TEST(RenderSceneTool, DrawsAMeshFilesPartsInTheirOwnMaterials) {
    auto image = run_tool(std::string(RENDER_SCENES_DIR) + "/two_materials.urdf", "two_materials.png", 160, 120);
    ASSERT_TRUE(image) << image.error();
    struct Area {
        int pixels = 0;
        double x = 0.0;
        double mean() const { return pixels > 0 ? x / pixels : -1.0; }
    } red, blue;
    for (uint32_t y = 0; y < image->height; ++y) {
        for (uint32_t x = 0; x < image->width; ++x) {
            const Rgb c = pixel(*image, x, y);
            Area* area = c.r > 60 && 3 * c.g < c.r && 3 * c.b < c.r   ? &red
                         : c.b > 60 && 3 * c.r < c.b && 3 * c.g < c.b ? &blue
                                                                      : nullptr;
            if (area != nullptr) {
                ++area->pixels;
                area->x += x;
            }
        }
    }
    EXPECT_GT(red.pixels, 100);
    EXPECT_GT(blue.pixels, 100);
    EXPECT_LT(red.mean(), blue.mean());
}

// A scene named from its own folder, as `render-scene scene.xml` is typed
// there, reads its texture beside it as the absolute path does: the plane's
// four quadrants red, green, blue and white under the camera.
TEST(RenderSceneTool, ReadsTheTexturesOfASceneNamedRelatively) {
    const std::string scenes = RENDER_SCENES_DIR;
    for (const std::string& scene : {std::string("textured_plane.xml"), std::string("./textured_plane.xml"),
                                    scenes + "/textured_plane.xml"}) {
        const std::string log = test_support::test_file("textured_plane.log");
        auto image = run_tool(scene, "textured_plane.png", 64, 64, log, scenes, " --camera top");
        ASSERT_TRUE(image) << scene << ": " << file_text(log);
        const Rgb red = pixel(*image, 16, 16), green = pixel(*image, 48, 16), blue = pixel(*image, 16, 48);
        EXPECT_TRUE(red.r > 150 && red.g < 40 && red.b < 40) << scene;
        EXPECT_TRUE(green.g > 150 && green.r < 40 && green.b < 40) << scene;
        EXPECT_TRUE(blue.b > 150 && blue.r < 40 && blue.g < 40) << scene;
    }
}

// A texture that is there but is no image: the PNG is written without it and
// the exit status says the run failed.
TEST(RenderSceneTool, AnAssetThatFailedToLoadEndsWithAFailure) {
    const auto folder = test_support::test_folder() / "broken_texture";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "broken.png") << "not a picture";
    std::ofstream(folder / "scene.xml") << R"(<mujoco><asset><texture name="t" type="2d" file="broken.png"/>
      <material name="m" texture="t"/></asset><worldbody><light directional="true" pos="0 0 3" dir="0 0 -1"/>
      <camera name="top" pos="0 0 3"/><geom type="plane" size="1 1 0.1" material="m"/></worldbody></mujoco>)";
    const auto out = folder / "scene.png";
    const std::string log = (folder / "scene.log").string();
    EXPECT_NE(tool_status((folder / "scene.xml").string(), out, 32, 32, log, {}, " --camera top"), 0);
    EXPECT_NE(file_text(log).find("render-scene: 1 asset(s) of the scene failed to load; the image lacks them"),
              std::string::npos)
        << file_text(log);
    EXPECT_TRUE(velor_pbr::read_png(out.string())) << "the image is still written";
}

}  // namespace
