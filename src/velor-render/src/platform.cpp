/*
 * Ends the desktop render thread: stop sends an exit request, polls for about one second and joins
 * only once the thread has finished, while a request disconnect joins at once and reports closed.
 */
#include "velor_render/platform.hpp"

#include <thread>

#include "velor_log/log.hpp"

namespace velor_render::platform::desktop {

void DesktopRunner::join_finished_thread() {
    if (!handle_) return;
    // The handle leaves the member before the join, so a later call finds handle_ empty and
    // returns.
    velor_utils::sync::JoinHandle handle = std::move(*handle_);
    handle_.reset();
    handle.join();
}

RenderError DesktopRunner::handle_request_disconnect() {
    join_finished_thread();
    return RenderError::closed();
}

void DesktopRunner::stop(RequestSender& requests) {
    if (is_finished()) {
        join_finished_thread();
        return;
    }
    velor_log::info(kDesktopTarget, fmt::runtime(kStopping));
    (void)requests.send(msg::Exit{});
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (is_finished()) {
            join_finished_thread();
            velor_log::info(kDesktopTarget, fmt::runtime(kStopped));
            return;
        }
    }
    velor_log::error(kDesktopTarget, fmt::runtime(kStopFailed));
}

}  // namespace velor_render::platform::desktop
