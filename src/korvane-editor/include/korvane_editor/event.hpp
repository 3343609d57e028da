#pragma once
// The editor's playback events, triggered on the world (observers run at
// once, nothing is buffered).

#include "korvane_editor/editor.hpp"

namespace korvane_editor::event {

// Follows every change of the play state.
struct PlayStateChanged {
    PlayState state;
};
// Follows every change of the paused flag.
struct PauseStateChanged {
    bool paused;
};
// A single-step request; only raised while playing, after the pause.
struct StepNextFrame {};

}  // namespace korvane_editor::event
