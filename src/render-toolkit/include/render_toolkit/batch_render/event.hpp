#pragma once
// Events of batch rendering.

#include <cstdint>

namespace render_toolkit::batch_render::event {

// Stops batch rendering: outputs, registry and batched entities go, and
// nothing is recorded or built afterwards.
struct ShutDownBatchRenderEvent {};

// Triggered after every build: how many outputs it made.
struct BatchWorldEvent {
    struct Built {
        uint64_t output_count = 0;
    };
    Built built;
};

}  // namespace render_toolkit::batch_render::event
