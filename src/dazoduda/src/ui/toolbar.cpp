/*
 * Draws the reset and reload buttons of the scene toolbar and gives each a keyboard chord with the
 * same effect. A reset is deferred onto the world, a reload goes through the command queue, and
 * the deferred work is applied before draw returns.
 */
#include "dazoduda/ui/toolbar.hpp"

#include "dazoduda/command.hpp"
#include "dazoduda/keyframe.hpp"
#include "dazoduda/ui/shortcut.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velor_utils/fatal.hpp"

namespace dazoduda::ui::toolbar {

using render_toolkit::KeyCode;

void SceneControlButtons::draw(velor_app::World& world) {
    const render_toolkit::Keys* keys = world.resource<render_toolkit::Keys>();
    if (keys == nullptr) velor_utils::fatal(kParamsInvalid);
    using korvane_editor::toolbar::tool_button;
    // The button call stands first because || stops at the first true operand: with the chord in
    // front, the button would not be drawn in a frame where the keys fire.
    const bool reset =
        tool_button(false, "\xF0\x9F\x94\x84", "Reset: Ctrl+E") || left_control_chord(*keys, KeyCode::E);
    const bool reload =
        tool_button(false, "\xF0\x9F\x94\x81", "Reload: Ctrl+R") || left_control_chord(*keys, KeyCode::R);
    // Reset before reload when both fire in one frame.
    if (reset) {
        world.defer([](velor_app::World& w) {
            if (auto done = keyframe::reset_all_scenes(w); !done) {
                velor_app::report_command_error(w, "dazoduda::keyframe::ResetAllScenes", done.error());
            }
        });
    }
    if (reload) command::queue_reload_model_file(world);
    world.apply_deferred();
}

}  // namespace dazoduda::ui::toolbar
