#pragma once
// An on/off switch bound to a bool; a click flips it. True when it changed.

namespace render_toolkit::ui {

bool toggle_ui(const char* id, bool* value);

}  // namespace render_toolkit::ui
