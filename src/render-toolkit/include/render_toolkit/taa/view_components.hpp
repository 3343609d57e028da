#pragma once
// What a camera's view needs for temporal anti-aliasing besides the
// TemporalAntiAliasing component itself: a level-of-detail bias (MipBias)
// and the motion-vector prepass, through which a forward view's history is
// reprojected (a deferred view reads its G-buffer instead). Giving a camera
// TemporalAntiAliasing gives it both where it has none; a forward camera
// without the prepass marker is drawn without anti-aliasing.

#include <string_view>

namespace velor_app {
class World;
}

namespace render_toolkit::taa {

// Marks a camera whose forward view draws a motion-vector prepass.
struct MotionVectorPrepass {
    static constexpr std::string_view kTypePath = "render_toolkit::taa::MotionVectorPrepass";
};

// Gives every entity with TemporalAntiAliasing the MipBias kTaaMipBias and
// the MotionVectorPrepass marker where it lacks them.
void add_taa_view_components(velor_app::World& world);

}  // namespace render_toolkit::taa
