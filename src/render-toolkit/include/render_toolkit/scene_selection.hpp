#pragma once
// Selection by clicking: the picking events become Select and Deselect
// messages and one selected flag per selectable entity. A plain click makes
// an object the only selected one (the press clears the others, the click
// selects it), Shift-clicks add or remove one, a press on empty space clears
// the selection, NoDeselect entities never clear it, and nothing happens
// while the user interface wants the pointer (in the editor: unless it is on
// the viewport pane that takes the camera input).

#include <optional>
#include <string_view>

#include "render_toolkit/picking/picking.hpp"

namespace render_toolkit {

struct ScenePickSelection {
    bool is_selected = false;
};
struct PointerMultiselect {
    bool is_active = false;
};
struct NoDeselect {};
struct Select {};
struct Deselect {};
// The viewer's index of a visual (the geometry it shows) and the scene it
// belongs to; not read here.
struct VisualEntityIndex {
    size_t index = 0;
    std::optional<velor_app::Entity> scene;
};

struct SceneSelectionPluginSettings {
    bool enabled = true;
    bool deselect_on_empty_click = true;
    bool shift_multiselect = true;

    static bool should_run(const velor_app::World& world);
    static bool multiselect_should_run(const velor_app::World& world);
};

void multiselect_events(velor_app::SystemContext& context);
// Cursors: the system's own readers of the press and click events.
struct SelectionEventCursors {
    velor_app::MessageCursor<picking::PointerEvent<picking::Press>> presses;
    velor_app::MessageCursor<picking::PointerEvent<picking::Click>> clicks;
};
void send_selection_events(velor_app::SystemContext& context, SelectionEventCursors& cursors);
struct SelectionStateCursors {
    velor_app::MessageCursor<picking::PointerEvent<Select>> selects;
    velor_app::MessageCursor<picking::PointerEvent<Deselect>> deselects;
};
void update_state_from_events(velor_app::SystemContext& context, SelectionStateCursors& cursors);

class SceneSelectionPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "SceneSelectionPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit
