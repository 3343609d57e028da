#pragma once
// Dear ImGui keeps its current context in one process-wide pointer, while the
// render service draws its panels and gizmo overlays on threads of its own
// beside a viewer's: every user of ImGui holds this lock with its own context
// current, so that no thread draws into another's context.

#include <mutex>

struct ImGuiContext;

namespace render_toolkit::ui {

class ContextLock {
public:
    // Takes the process-wide lock, then makes `context` current. The same
    // thread may take it again inside (a panel frame drawing an overlay).
    explicit ContextLock(ImGuiContext* context);
    // Makes the context that was current before it current again, then unlocks.
    ~ContextLock();
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
    ImGuiContext* previous_;
};

// A new context without an ini file, made under the lock; it is current only
// inside a ContextLock on it.
ImGuiContext* create_context();
void destroy_context(ImGuiContext* context);

}  // namespace render_toolkit::ui
