/*
 * Serialises changes of ImGui's current context through one process-wide mutex, and puts the
 * earlier context back after each use.
 */
#include "render_toolkit/ui/context_lock.hpp"

#include <imgui.h>

namespace render_toolkit::ui {

namespace {
std::recursive_mutex& context_mutex() {
    // Recursive, so a thread that holds a ContextLock can nest another or create a context.
    static std::recursive_mutex mutex;
    return mutex;
}
}  // namespace

ContextLock::ContextLock(ImGuiContext* context) : lock_(context_mutex()), previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
}

// The body runs before lock_ is released, so the restore is still under the mutex.
ContextLock::~ContextLock() { ImGui::SetCurrentContext(previous_); }

ImGuiContext* create_context() {
    const std::lock_guard lock(context_mutex());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    // GetIO acts on the current context, hence the switch above; a null name turns off the ini
    // file.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::SetCurrentContext(previous);
    return context;
}

void destroy_context(ImGuiContext* context) {
    const std::lock_guard lock(context_mutex());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(context);
    // Restoring the context just destroyed would leave a dangling pointer.
    ImGui::SetCurrentContext(previous == context ? nullptr : previous);
}

}  // namespace render_toolkit::ui
