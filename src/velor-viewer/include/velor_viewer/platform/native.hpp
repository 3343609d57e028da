#pragma once
// The user guide opened in the desktop's browser, in the language of LANG.

#include <optional>
#include <string>
#include <string_view>

#include "velor_utils/result.hpp"

namespace velor_viewer::viewer::platform::native {

inline constexpr std::string_view kGuideSite = "https://velorin.readthedocs.io";
inline constexpr std::string_view kGuidePathEn = "/en/latest/user_guide/main_function/managed_viewer.html";
inline constexpr std::string_view kGuidePathZh = "/zh_CN/latest/user_guide/main_function/managed_viewer.html";
inline constexpr std::string_view kOpenCommand = "xdg-open";
inline constexpr std::string_view kLaunchFailed = "failed to launch xdg-open: {}";
inline constexpr std::string_view kOpenFailed = "xdg-open returned a non-zero exit status";

// The guide's address for a LANG value: Chinese for a value starting "zh" in any case.
std::string guide_url(std::optional<std::string_view> lang);
velor_utils::Result<void, std::string> open_web_viewer_guide();
// Runs the desktop's opener on the address and waits for it.
velor_utils::Result<void, std::string> open_url(const std::string& url);

}  // namespace velor_viewer::viewer::platform::native
