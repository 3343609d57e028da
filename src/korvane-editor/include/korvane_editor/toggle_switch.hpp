#pragma once
// The on/off switch: 2h x h at the style's interaction height h; a click
// flips the flag; the knob slides over the toolkit's animation time, kept
// per widget id.

namespace korvane_editor {

struct ToggleResponse {
    bool clicked = false;
    bool changed = false;
    float width = 0.0f;
    float height = 0.0f;
    float knob_x = 0.0f;  // the knob centre's offset from the widget's left edge
};

ToggleResponse toggle_ui(const char* id, bool* on);

// The interaction height toggle_ui sizes itself by (the editor's is 20).
float interaction_height();

}  // namespace korvane_editor
