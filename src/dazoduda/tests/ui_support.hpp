#pragma once
// Headless ImGui frames for the panels: one context, a window per frame with
// the text it drew captured through ImGui's log, and a pointer that clicks.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "velor_app/ecs/world.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/velorin.hpp"

namespace dazoduda_test {

struct UiFrames {
    ImGuiContext* context;
    ImVec2 pointer{-FLT_MAX, -FLT_MAX};

    UiFrames() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800.0f, 900.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~UiFrames() { ImGui::DestroyContext(context); }
    UiFrames(const UiFrames&) = delete;
    UiFrames& operator=(const UiFrames&) = delete;

    // One frame drawing `body` in a window at the origin; returns the text drawn.
    std::string frame(const std::function<void()>& body, bool pressed = false, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = pressed;
        io.KeyShift = shift;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 850.0f));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        ImGui::LogToBuffer();
        body();
        std::string text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text;
    }
    // The id of a widget in the panel window, through the labels pushed before it.
    static ImGuiID panel_id(std::initializer_list<const char*> path) {
        ImGuiID id = ImHashStr("panel");
        for (const char* label : path) id = ImHashStr(label, 0, id);
        return id;
    }
    // A point over the widget `id` near its left edge (a slider's lower
    // bound), found by sweeping the pointer over the panel; none when no
    // frame hovers it.
    std::optional<ImVec2> locate(ImGuiID id, const std::function<void()>& body) {
        for (float x = 12.0f; x < 700.0f; x += 24.0f) {
            for (float y = 4.0f; y < 850.0f; y += 4.0f) {
                pointer = ImVec2(x, y);
                frame(body);
                if (GImGui->HoveredId != id) continue;
                float left = x;
                for (; left > 0.0f; left -= 1.0f) {
                    pointer = ImVec2(left - 1.0f, y);
                    frame(body);
                    if (GImGui->HoveredId != id) break;
                }
                pointer = ImVec2(-FLT_MAX, -FLT_MAX);
                return ImVec2(left, y);
            }
        }
        pointer = ImVec2(-FLT_MAX, -FLT_MAX);
        return std::nullopt;
    }
    // Press then release at (x, y) over two frames; returns the second's text.
    std::string click(float x, float y, const std::function<void()>& body, bool shift = false) {
        pointer = ImVec2(x, y);
        frame(body, true, shift);
        std::string text = frame(body, false, shift);
        pointer = ImVec2(-FLT_MAX, -FLT_MAX);
        return text;
    }
};

inline velorin_core::model::Model model_file(std::string_view name) {
    auto model =
        velorin::loader::SceneLoaderFromFile{std::string(VELORIN_MODELS_DIR) + "/" + std::string(name)}.try_load();
    if (!model) {
        ADD_FAILURE() << common_compiler::error::display(model.error());
        return velorin_core::model::Model{};
    }
    return std::move(*model);
}

}  // namespace dazoduda_test
