// The help button: the user guide, a failure only logged.

#include "velor_viewer/toolbar.hpp"

#include "velor_log/log.hpp"
#include "velor_viewer/platform/native.hpp"
#include "velor_viewer/viewer.hpp"

namespace velor_viewer::viewer {

void ViewerToolbarButtons::draw(velor_app::World&) {
    if (!korvane_editor::toolbar::tool_button(false, "\u2753", "Open guide")) return;
    if (auto opened = platform::native::open_web_viewer_guide(); !opened) {
        velor_log::warn(kLogTarget, fmt::runtime(kGuideFailed), opened.error());
    }
}

}  // namespace velor_viewer::viewer
