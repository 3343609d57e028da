// The batch image in the window, as a user sees it: a C++ viewer app with
// batch rendering on spawns four worlds, shows the scene camera's batch in
// the primary window and hides it again; the X screen is read with
// ImageMagick's import after each step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dazoduda/app.hpp"
#include "dazoduda/command.hpp"
#include "render_toolkit/batch_render/event.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "support.hpp"
#include "velor_pbr/png_file.hpp"
#include "window_host.hpp"

namespace {

using namespace render_toolkit::batch_render;

// A red box hanging in front of the scene camera (3 m along +y), nothing else.
constexpr std::string_view kHangingBox = R"(<mujoco><worldbody>
    <camera name="front" pos="0 -3 1" xyaxes="1 0 0 0 0 1" fovy="45"/>
    <body name="box" pos="0 0 1"><geom type="box" size="0.3 0.3 0.3" rgba="1 0 0 1"/></body>
    </worldbody></mujoco>)";

// The whole X screen, as ImageMagick's import reads it (KEEP_SHOTS keeps the file).
std::optional<velor_pbr::RenderedImage> screenshot(const std::string& name) {
    const auto path = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()) + ".png");
    if (std::system(("import -window root " + path.string()).c_str()) != 0) return std::nullopt;
    auto image = velor_pbr::read_png(path.string());
    if (!std::getenv("KEEP_SHOTS")) std::filesystem::remove(path);
    if (!image) return std::nullopt;
    return std::move(*image);
}

// The batch draws the scene dimmer than the viewport does (no environment light): a faint red counts.
bool red(const std::array<uint8_t, 4>& p) { return p[0] >= 15 && p[0] > 3 * p[1] && p[0] > 3 * p[2]; }

// The viewport pane of the default layout on the 1280 x 720 window at the
// screen's origin (no window manager): rows and columns below its toolbar.
constexpr uint32_t kTop = 110, kBottom = 376, kLeft = 60, kRight = 666;

// Red pixels in each quarter of the pane, and in a band down its middle.
struct RedCount {
    std::array<int, 4> quarters{};
    int middle = 0;
};

RedCount red_in_viewport(const velor_pbr::RenderedImage& screen) {
    RedCount count;
    const uint32_t cx = (kLeft + kRight) / 2, cy = (kTop + kBottom) / 2;
    for (uint32_t y = kTop; y < kBottom && y < screen.height; ++y) {
        for (uint32_t x = kLeft; x < kRight && x < screen.width; ++x) {
            if (!red(screen.pixel(x, y))) continue;
            ++count.quarters[(y >= cy ? 2 : 0) + (x >= cx ? 1 : 0)];
            if (x + 10 > cx && x < cx + 10) ++count.middle;
        }
    }
    return count;
}

struct BatchShowingHost final : dazoduda_test::FrameHost {
    std::optional<velor_pbr::RenderedImage> shown, hidden;
    void on_frame(velor_app::World& world, int frame) override {
        if (frame == 2) {
            dazoduda::io::SceneLoadingSettings settings;
            settings.instances.resize(4);
            for (size_t w = 0; w < 4; ++w) settings.instances[w].offset = {float(w) * 5.0f, 0.0f, 0.0f};
            EXPECT_TRUE(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(kHangingBox), settings));
        }
        if (frame == 5) world.trigger(event::MultiViewEvent{event::MultiViewEvent::Show{0}});
        if (frame == 12) {
            shown = screenshot("batch_shown");
            world.trigger(event::MultiViewEvent{event::MultiViewEvent::Hide{}});
        }
        if (frame == 20) {
            hidden = screenshot("batch_hidden");
            world.insert_resource(velor_app::AppExit{});
        }
    }
};

TEST(BatchDisplayWindow, ShowPutsEveryWorldsTileOnTheScreenAndHideTakesThemAway) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    auto host = std::make_unique<BatchShowingHost>();
    BatchShowingHost& h = *host;
    dazoduda::app::AppSettings settings;
    settings.batch_render = true;
    const auto app = dazoduda_test::run_windowed(settings, std::move(host));
    ASSERT_TRUE(h.shown && h.hidden) << "no screenshot (ImageMagick's import)";
    // Shown: the viewport holds the 2 x 2 tiles, a box in each quarter and none down the middle.
    const RedCount on = red_in_viewport(*h.shown);
    for (int q = 0; q < 4; ++q) EXPECT_GT(on.quarters[q], 200) << "quarter " << q << ": no world's box";
    EXPECT_EQ(on.middle, 0);
    // Hidden: the viewport's own camera again, world 0's box in the middle.
    EXPECT_GT(red_in_viewport(*h.hidden).middle, 200) << "the batch image stayed";
}

}  // namespace
