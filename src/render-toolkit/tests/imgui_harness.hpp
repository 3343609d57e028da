#pragma once
// A Dear ImGui context without a window: a fixed 800x600 display, the font
// atlas built, synthetic mouse and keys, one frame at a time.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

namespace render_toolkit::testing {

inline constexpr int kEnterKey = 1;
inline constexpr int kEscapeKey = 2;

struct ImGuiHarness {
    ImGuiContext* context;

    ImGuiHarness() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.KeyMap[ImGuiKey_Enter] = kEnterKey;
        io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    ~ImGuiHarness() { ImGui::DestroyContext(context); }
    ImGuiIO& io() { return ImGui::GetIO(); }
    void mouse(float x, float y, bool down) {
        io().MousePos = ImVec2(x, y);
        io().MouseDown[0] = down;
    }
    // One frame; `draw` runs inside a borderless window filling the display
    // whose content starts at (0, 0), unless `bare` (then no window is opened).
    void frame(const std::function<void()>& draw, bool bare = false) {
        ImGui::NewFrame();
        if (bare) {
            draw();
        } else {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(800.0f, 600.0f));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
            ImGui::Begin("harness", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            draw();
            ImGui::End();
        }
        ImGui::Render();
    }
};

}  // namespace render_toolkit::testing
