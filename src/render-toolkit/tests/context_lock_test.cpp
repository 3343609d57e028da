// Two threads drawing ImGui frames in contexts of their own, as a windowed
// render service and a headless one's gizmo overlay do in one process.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <thread>
#include <vector>

#include "render_toolkit/ui/context_lock.hpp"

namespace {

using render_toolkit::ui::ContextLock;

// Frames of one window named after the thread; returns how many frames found
// another context current or another thread's window in their own.
int draw_frames(ImGuiContext* context, const char* name, int frames) {
    int wrong = 0;
    for (int k = 0; k < frames; ++k) {
        const ContextLock lock(context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(64.0f, 64.0f);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin(name);
        ImGui::TextUnformatted(name);
        ImGui::End();
        ImGui::Render();
        if (ImGui::GetCurrentContext() != context || ImGui::FindWindowByName(name) == nullptr) ++wrong;
        // Taken again on the same thread (a panel frame that draws an overlay) and given back.
        {
            const ContextLock inner(context);
        }
        if (ImGui::GetCurrentContext() != context) ++wrong;
    }
    return wrong;
}

TEST(ContextLock, ThreadsDrawInTheirOwnContexts) {
    ImGuiContext* before = ImGui::GetCurrentContext();
    std::vector<ImGuiContext*> contexts;
    for (int t = 0; t < 3; ++t) {
        contexts.push_back(render_toolkit::ui::create_context());
        const ContextLock lock(contexts.back());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    }
    // Made under the lock, none stays current outside one.
    EXPECT_EQ(ImGui::GetCurrentContext(), before);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    const char* names[] = {"first", "second", "third"};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] { wrong += draw_frames(contexts[t], names[t], 300); });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);

    for (ImGuiContext* context : contexts) render_toolkit::ui::destroy_context(context);
    EXPECT_EQ(ImGui::GetCurrentContext(), before);
}

}  // namespace
