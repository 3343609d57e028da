#pragma once
// The keyframe records shared by the scenes view and the spawn.

#include <cstdint>
#include <string>
#include <vector>

namespace dazoduda::ui::scenes {

// The current model's keyframe names in model order (an unnamed one as its
// index) and the chosen one; while names is non-empty, selected is below its size.
struct KeyframeConfig {
    std::vector<std::string> keyframe_names;
    uint64_t selected = 0;
};

// Triggered with an index into the model's keyframes.
struct LoadKeyframeEvent {
    uint64_t keyframe = 0;
};

}  // namespace dazoduda::ui::scenes
