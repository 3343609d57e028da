#pragma once
// An editor without a window: an app with the editor plug-in's registries,
// test view types, a primary window entity, and an ImGui context driven one
// frame at a time with synthetic input.

#include <imgui.h>

#include <functional>
#include <string>

#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/lib.hpp"
#include "korvane_editor/view/registry.hpp"
#include "korvane_editor/viewport/viewport.hpp"
#include "korvane_editor/workspace/tile_behavior.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/ui/ui_pass.hpp"

namespace korvane_editor::testing {

// A view that fills its pane with one colour.
struct PaintedView final : view::View {
    static constexpr std::string_view kIdentity = "test::painted";
    static constexpr std::string_view kTitle = "Painted";
    static inline ImU32 color = IM_COL32(200, 40, 40, 255);
    void on_register(velor_app::App& app) override { add_panel::register_add_panel<PaintedView>(app, "Painted", true); }
    void draw_raw(const Rect& area, view::ViewDrawContext&) override {
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.min_x, area.min_y), ImVec2(area.max_x, area.max_y),
                                                  color);
    }
    void draw(const Rect&, view::ViewDrawContext&) override {}
};

// A single-instance panel drawn through the common frame.
struct LogLikeView final : view::View {
    static constexpr std::string_view kIdentity = "test::log";
    static constexpr std::string_view kTitle = "Log";
    void on_register(velor_app::App& app) override { add_panel::register_add_panel<LogLikeView>(app, "Log", false); }
    void draw(const Rect&, view::ViewDrawContext&) override { ImGui::TextUnformatted("log"); }
};

inline view::ViewerLayout leaf_with_title(std::string title, view::ViewIdentity identity) {
    return view::ViewerLayout::view({std::move(title), identity, view::ViewId::next(), {}});
}
inline view::ViewerLayout log_leaf(std::string title = "Log") {
    return leaf_with_title(std::move(title), view::ViewIdentity::borrowed(LogLikeView::kIdentity));
}
inline view::ViewerLayout painted_leaf() { return view::new_view<PaintedView>(); }
inline view::ViewerLayout viewport_leaf() { return view::new_view<viewport::Viewport>(); }

struct ImGuiContextGuard {
    ImGuiContext* context;
    explicit ImGuiContextGuard(ImVec2 display = ImVec2(800.0f, 600.0f)) {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    ~ImGuiContextGuard() { ImGui::DestroyContext(context); }
};

struct EditorHarness {
    velor_app::App app{false};
    velor_app::Entity window;
    ImGuiContextGuard imgui;

    // Without the toolbar strip the workspace starts at the display's corner.
    explicit EditorHarness(view::ViewerLayout layout = view::ViewerLayout::tabs({}),
                           ImVec2 display = ImVec2(800.0f, 600.0f), bool toolbar_visible = false)
        : imgui(display) {
        app.add_plugin(std::make_unique<KorvaneEditorPlugin>(std::move(layout), style::EditorStyle{}, PlayState::Editor,
                                                             toolbar_visible, false));
        view::register_view<PaintedView>(app);
        view::register_view<LogLikeView>(app);
        window = world().spawn_with(render_toolkit::PrimaryWindow{});
        style::apply_visuals(style::EditorStyle{});
    }
    velor_app::World& world() { return app.world(); }
    EditorGui& gui() { return *world().resource_mut<Editor>()->gui; }
    workspace::ViewerWorkspace& ws() { return *gui().workspace; }
    void finalize() { finalize_editor(world()); }

    // One frame: the primary context's UI pass (the style's first-frame
    // system, then main_gui) with the pointer at (x, y), the
    // buttons given held down.
    void frame(float x = -1.0f, float y = -1.0f, int held = -1) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = x < 0.0f ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(x, y);
        for (int b = 0; b < 5; ++b) io.MouseDown[b] = b == held;
        ImGui::NewFrame();
        render_toolkit::ui::run_ui_pass(app);
        ImGui::Render();
    }
    // A click: pressed in one frame, released in the next.
    void click(float x, float y, int button = 0) {
        frame(x, y, button);
        frame(x, y);
    }
};

}  // namespace korvane_editor::testing
