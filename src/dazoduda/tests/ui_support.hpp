#pragma once
// Headless ImGui frames for the panels: one context, a window per frame with
// the text it drew captured through ImGui's log, and a pointer that clicks.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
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
