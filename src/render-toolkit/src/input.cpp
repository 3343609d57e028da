/*
 * Keeps mouse button state current, ends the key and button edges of each update, and looks up the
 * primary window. Button messages are applied in the pre-update schedule and the edges are cleared
 * in the last one, so systems that run in between can see a press or release as new for that
 * update.
 */
#include "render_toolkit/input.hpp"

#include <memory>

#include "velor_app/ecs/messages.hpp"

namespace render_toolkit {

std::optional<velor_app::Entity> primary_window_entity(const velor_app::World& world) {
    const std::vector<velor_app::Entity> windows = world.with<Window, PrimaryWindow>();
    // None and several are treated alike: without exactly one primary window there is no answer,
    // and primary_window returns null.
    if (windows.size() != 1) return std::nullopt;
    return windows.front();
}

const Window* primary_window(const velor_app::World& world) {
    const std::optional<velor_app::Entity> entity = primary_window_entity(world);
    return entity ? world.get<Window>(*entity) : nullptr;
}

void write_file_drops(velor_app::World& world, std::span<const char* const> paths) {
    auto* drops = world.resource_mut<velor_app::Messages<FileDragAndDrop>>();
    if (drops == nullptr) return;
    for (const char* path : paths) {
        // Null entries are skipped, and each remaining path becomes its own message, in the given
        // order.
        if (path != nullptr) drops->write({FileDragAndDrop::Kind::Dropped, std::filesystem::path(path)});
    }
}

void clear_input_edges(velor_app::World& world) {
    if (Keys* keys = world.resource_mut<Keys>()) keys->clear_edges();
    if (MouseButtons* buttons = world.resource_mut<MouseButtons>()) buttons->clear_edges();
}

void InputPlugin::build(velor_app::App& app) {
    app.world().init_resource<Keys>();
    app.world().init_resource<MouseButtons>();
    app.add_message<MouseWheel>();
    app.add_message<MouseButtonInput>();
    // Shared with the system below, it remembers which messages were already applied, so none is
    // replayed in a later update.
    auto cursor = std::make_shared<velor_app::MessageCursor<MouseButtonInput>>();
    app.add_system(velor_app::schedules::kPreUpdate, velor_app::kDefaultSet, "input::mouse_button_input",
                   [cursor](velor_app::SystemContext& c) {
                       const auto* messages = c.world.resource<velor_app::Messages<MouseButtonInput>>();
                       MouseButtons* buttons = c.world.resource_mut<MouseButtons>();
                       if (messages == nullptr || buttons == nullptr) return;
                       cursor->read(*messages, [&](const MouseButtonInput& m) {
                           m.state == ButtonState::Pressed ? buttons->press(m.button) : buttons->release(m.button);
                       });
                   });
    app.add_system(velor_app::schedules::kLast, velor_app::kDefaultSet, "input::clear_edges",
                   [](velor_app::SystemContext& c) { clear_input_edges(c.world); });
}

}  // namespace render_toolkit
