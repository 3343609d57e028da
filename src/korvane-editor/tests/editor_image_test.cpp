#include <gtest/gtest.h>

#include <filesystem>

#include "editor_fixture.hpp"
#include "render_toolkit/ui/imgui_pass.hpp"
#include "velor_gpu/device.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_gpu/resources.hpp"
#include "korvane_editor/window_chrome/window_chrome.hpp"

#include <span>

namespace korvane_editor {
namespace {

using Pixel = std::array<uint8_t, 4>;

// The editor's frame as the window shows it: drawn twice (the style's
// first-frame system runs in the first) and rendered over the background.
velor_utils::Result<velor_pbr::RenderedImage> drawn(testing::EditorHarness& editor, render_toolkit::ui::ImGuiPass& pass,
                                                    const velor_pbr::RenderedImage* background = nullptr) {
    editor.frame();
    editor.frame();
    return pass.render(*ImGui::GetDrawData(), background);
}

// The renderer's clear: the editor style's clear colour over the whole display.
velor_pbr::RenderedImage cleared(uint32_t width, uint32_t height, const style::ClearColor& clear) {
    velor_pbr::RenderedImage out{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    const std::array<uint8_t, 3> rgb = clear.srgb_bytes();
    const Pixel p{rgb[0], rgb[1], rgb[2], 255};
    for (size_t i = 0; i < out.rgba.size(); i += 4) std::copy(p.begin(), p.end(), out.rgba.begin() + i);
    return out;
}

TEST(EditorImage, WorkspaceDrawnThroughTheImGuiPassOnTheSoftwareDevice) {
    auto device = velor_gpu::Device::create();
    ASSERT_TRUE(device) << device.error();
    // A painted view beside a viewport, whose pane paints nothing: there the clear colour shows.
    testing::EditorHarness editor(view::ViewerLayout::horizontal({testing::painted_leaf(), testing::viewport_leaf()}));
    style::apply_default_style(style::EditorStyle{});
    editor.finalize();
    auto pass = render_toolkit::ui::ImGuiPass::create(**device);
    ASSERT_TRUE(pass) << pass.error();
    const auto background = cleared(800, 600, *editor.world().resource<style::ClearColor>());
    const auto image = drawn(editor, **pass, &background);
    ASSERT_TRUE(image) << image.error();
    const std::string path = (std::filesystem::temp_directory_path() / "korvane_editor_workspace.png").string();
    ASSERT_TRUE(velor_pbr::write_png(path, *image));
    const auto read = velor_pbr::read_png(path);
    ASSERT_TRUE(read) << read.error();

    // Pane centres from the layout pass: 800 wide less the 0.5 gap, tab bar 28.
    EXPECT_EQ(read->pixel(200, 314), (Pixel{200, 40, 40, 255}));
    EXPECT_EQ(read->pixel(600, 314), (Pixel{10, 10, 10, 255}));
    // The tab bar beyond the tabs is the window fill; the active tab's title is drawn over the panel fill.
    EXPECT_EQ(read->pixel(300, 14), (Pixel{30, 30, 30, 255}));
    EXPECT_EQ(read->pixel(4, 4), (Pixel{20, 20, 20, 255}));
    const float text_width = ImGui::CalcTextSize("Painted").x;
    bool text_drawn = false;
    for (uint32_t y = 8; y < 22; ++y) {
        for (uint32_t x = 12; x < 12 + uint32_t(text_width); ++x)
            text_drawn |= read->pixel(x, y) != Pixel{20, 20, 20, 255};
    }
    EXPECT_TRUE(text_drawn);
}

TEST(EditorImage, DefaultPanelFrameFillsAShortViewsPane) {
    auto device = velor_gpu::Device::create();
    ASSERT_TRUE(device) << device.error();
    testing::EditorHarness editor(testing::log_leaf());
    style::apply_default_style(style::EditorStyle{});
    editor.finalize();
    auto pass = render_toolkit::ui::ImGuiPass::create(**device);
    ASSERT_TRUE(pass) << pass.error();
    const auto image = drawn(editor, **pass);
    ASSERT_TRUE(image) << image.error();
    // The log-like view draws one line; the panel colour still reaches the pane's far corner.
    EXPECT_EQ(image->pixel(400, 400), (Pixel{20, 20, 20, 255}));
    EXPECT_EQ(image->pixel(795, 595), (Pixel{20, 20, 20, 255}));
}

TEST(EditorImage, ViewIdDiagnosticsLabelEveryShownPane) {
    auto device = velor_gpu::Device::create();
    ASSERT_TRUE(device) << device.error();
    testing::EditorHarness editor(view::ViewerLayout::horizontal({testing::painted_leaf(), testing::painted_leaf()}));
    editor.world().insert_resource(EditorDebugOptions{true});
    editor.finalize();
    auto pass = render_toolkit::ui::ImGuiPass::create(**device);
    ASSERT_TRUE(pass) << pass.error();
    const auto image = drawn(editor, **pass);
    ASSERT_TRUE(image) << image.error();
    // Each pane starts at y 28; its label box starts 4 points in, black, with yellow text inside.
    for (const uint32_t left : {0u, 401u}) {
        EXPECT_EQ(image->pixel(left + 5, 33), (Pixel{0, 0, 0, 255})) << left;
        bool yellow = false;
        for (uint32_t y = 34; y < 46; ++y) {
            for (uint32_t x = left + 8; x < left + 120; ++x) {
                const Pixel p = image->pixel(x, y);
                yellow |= p[0] > 200 && p[1] > 200 && p[2] < 60;
            }
        }
        EXPECT_TRUE(yellow) << left;
    }
    EXPECT_EQ(image->pixel(200, 400), (Pixel{200, 40, 40, 255}));
}

TEST(EditorImage, AnEditorFrameShowsTheCamerasImageBelowTheTitleBar) {
    auto device = velor_gpu::Device::create();
    ASSERT_TRUE(device) << device.error();
    const view::ViewerLayout leaf = testing::viewport_leaf();
    testing::EditorHarness editor(view::ViewerLayout::tabs({leaf}));
    style::apply_default_style(style::EditorStyle{});
    render_toolkit::Window window;
    window.physical_width = 800;
    window.physical_height = 600;
    editor.world().insert(editor.window, window);
    editor.world().insert(editor.window, window_chrome::NativeWindowInfo{"velorin", true, false});
    editor.finalize();
    auto pass = render_toolkit::ui::ImGuiPass::create(**device);
    ASSERT_TRUE(pass) << pass.error();

    // The image camera's target, cleared to one colour.
    velor_gpu::ImageDesc desc;
    desc.width = 64;
    desc.height = 64;
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    velor_gpu::Image target(**device, desc);
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 0, rgba[i + 1] = 200, rgba[i + 2] = 100, rgba[i + 3] = 255;
    }
    velor_gpu::upload_image(**device, target, std::as_bytes(std::span(rgba)));
    const ImTextureID texture = (*pass)->register_texture(target);

    const velor_app::Entity camera = editor.world().spawn();
    const velor_app::Entity view = *editor.ws().state.entities.at(leaf.declaration()->id);
    editor.world().insert(view, viewport::ViewportCameraBinding{viewport::ViewportCameraBinding::Direct{camera}});
    editor.world().insert_resource(viewport::ViewportImageSource{
        [](const velor_app::World&, velor_app::Entity) { return std::optional<viewport::CameraImage>({{}, 64, 64}); }});
    editor.world().insert_resource(viewport::ViewportUserTextures{
        [texture](const viewport::CameraImage&) { return std::optional<ImTextureID>(texture); }});
    const auto image = drawn(editor, **pass);
    ASSERT_TRUE(image) << image.error();
    const std::string path = (std::filesystem::temp_directory_path() / "korvane_editor_frame.png").string();
    ASSERT_TRUE(velor_pbr::write_png(path, *image));
    const auto read = velor_pbr::read_png(path);
    ASSERT_TRUE(read) << read.error();
    // The pane runs from below the title bar (34) and the tab bar (28) to the bottom.
    EXPECT_EQ(read->pixel(400, (62 + 600) / 2), (Pixel{0, 200, 100, 255}));
    EXPECT_EQ(read->pixel(40, 17), (Pixel{20, 20, 20, 255}));  // the title bar's left margin
    const viewport::ViewportFrame* frame = editor.world().get<viewport::ViewportFrame>(view);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rect.min_y, 62.0f);
}

}  // namespace
}  // namespace korvane_editor
