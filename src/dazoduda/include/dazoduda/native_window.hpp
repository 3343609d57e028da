#pragma once
// The application's identity on the desktop: the process name (a macOS
// notion; nothing to do elsewhere) and the application icon, an embedded
// 256 x 256 PNG, which the window layer shows as the window's icon. Neither
// step stops the application: a failure costs one error line in the first
// frame.

#include <cstdint>
#include <span>
#include <string_view>

#include "velor_app/app.hpp"
#include "velor_utils/result.hpp"

namespace dazoduda::native_window {

inline constexpr std::string_view kAppName = "Velorin";
inline constexpr std::string_view kLogTarget = "dazoduda::native_window";
inline constexpr std::string_view kProcessNameFailed = "failed to configure the {} macOS process name: {}";
inline constexpr std::string_view kIconFailed = "failed to configure the {} macOS application icon: {}";

enum class IdentityError : uint8_t { NotMainThread, InvalidIcon };
std::string_view display(IdentityError error);

// The embedded PNG, unchanged.
std::span<const uint8_t> icon_png();

velor_utils::Result<void, IdentityError> set_process_name();
// Hands the decoded icon to the window layer (its WindowIcon resource).
velor_utils::Result<void, IdentityError> set_application_icon(velor_app::World& world);
// The same for any PNG bytes (InvalidIcon when they are no 256 x 256 image).
velor_utils::Result<void, IdentityError> set_application_icon_from(velor_app::World& world,
                                                                   std::span<const uint8_t> png);

// A failed process-name step, kept until logging can report it.
struct PendingMacosIdentityDiagnostic {
    IdentityError error;
};

class NativeWindowIntegrationPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::native_window::NativeWindowIntegrationPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::native_window
