#pragma once
// Events of batch rendering.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <variant>

namespace render_toolkit::batch_render::event {

// Stops batch rendering: outputs, registry and batched entities go, and
// nothing is recorded or built afterwards.
struct ShutDownBatchRenderEvent {};

// Draws every world once through batched camera camera_index: the camera is
// on for the frame of the event and off from the next one.
struct RenderBatchWorldEvent {
    size_t camera_index = 0;
};

// Shows batched camera camera_index's image in the primary window, or hides it.
struct MultiViewEvent {
    struct Show {
        size_t camera_index = 0;
    };
    struct Hide {};
    std::variant<Show, Hide> action;
};

// Saves every batched camera's next image as directory/batch_world_capture_<i>.png.
struct SaveBatchImageEvent {
    std::filesystem::path directory;
    bool create_directory = false;
};

// Triggered after every build: how many outputs it made.
struct BatchWorldEvent {
    struct Built {
        uint64_t output_count = 0;
    };
    Built built;
};

}  // namespace render_toolkit::batch_render::event
