#pragma once
// The client's handle on wherever its service runs: whether it has ended,
// stopping it, and joining the thread that reflects its end.

#include <optional>
#include <string_view>

#include "velor_render/msg.hpp"
#include "velor_render/render_error.hpp"
#include "velor_utils/sync/channel.hpp"
#include "velor_utils/sync/join_handle.hpp"

namespace velor_render::platform {

inline constexpr std::string_view kDesktopTarget = "velor_render::platform::desktop";
inline constexpr std::string_view kStopping = "Stopping render app...";
inline constexpr std::string_view kStopped = "Render app stopped.";
inline constexpr std::string_view kStopFailed = "Failed to stop render app";

using RequestSender = velor_utils::sync::Sender<msg::ClientRequest>;

class PlatformRunner {
public:
    virtual ~PlatformRunner() = default;
    virtual bool is_finished() const = 0;
    virtual RenderError handle_request_disconnect() = 0;
    virtual void stop(RequestSender& requests) = 0;
};

namespace desktop {

class DesktopRunner final : public PlatformRunner {
public:
    explicit DesktopRunner(velor_utils::sync::JoinHandle handle) : handle_(std::move(handle)) {}
    bool is_finished() const override { return !handle_ || handle_->is_finished(); }
    RenderError handle_request_disconnect() override;
    void stop(RequestSender& requests) override;
    // Re-raises the thread's failure.
    void join_finished_thread();

private:
    std::optional<velor_utils::sync::JoinHandle> handle_;
};

}  // namespace desktop
}  // namespace velor_render::platform
