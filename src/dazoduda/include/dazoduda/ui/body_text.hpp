#pragma once
// The panels' body text size: the current window's font scaled to a point
// size, so a tree or a view reads the same whatever the pane's style.

namespace dazoduda::ui {

// Scales the current ImGui window's text to `points`; other windows keep theirs.
void set_body_text_size(float points);

}  // namespace dazoduda::ui
