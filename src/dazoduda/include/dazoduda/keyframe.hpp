#pragma once
// Keyframes into the running worlds: the scenes view's LoadKeyframeEvent
// becomes a LoadKeyframeCmd for every world; a command for one world comes
// from its producer with that world's simulator instance. ResetAllScenes
// gives every world fresh data.

#include <cstdint>
#include <optional>
#include <string_view>

#include "korvane_scene_descriptor/keyframe.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_utils/result.hpp"

namespace dazoduda::keyframe {

inline constexpr std::string_view kLogTarget = "dazoduda::keyframe";
inline constexpr std::string_view kInvalidIndex = "Invalid keyframe index: {}, total: {}";
inline constexpr std::string_view kNoModel = "Ignore LoadKeyframeCmd because WorldModel is not available in Velorin.";
inline constexpr std::string_view kNoVelorin = "Ignore LoadKeyframeCmd because Velorin is not available yet.";
inline constexpr std::string_view kNoInstance = "LoadKeyframeCmd names instance {}, the simulator has {}";
inline constexpr std::string_view kBadTime = "LoadKeyframeCmd time {} s is not a finite non-negative duration";
inline constexpr std::string_view kResetting = "Resetting all scenes";

struct LoadKeyframeCmd {
    korvane_scene_descriptor::keyframe::Keyframe keyframe;
    std::optional<uint64_t> instance;  // none: every world
    bool shared = true;                // passed to Velorin::set_all_keyframe
};

// A bad instance or time, or a keyframe that does not fit, is logged and
// changes nothing.
void apply(velor_app::World& world, const LoadKeyframeCmd& command);

// The observer of the scenes view's LoadKeyframeEvent.
void observe_load_keyframe(velor_app::World& world);

// Fresh data in every world; the simulator must exist.
velor_utils::Result<void> reset_all_scenes(velor_app::World& world);

}  // namespace dazoduda::keyframe
