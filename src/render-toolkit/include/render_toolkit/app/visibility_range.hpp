#pragma once
// A drawn entity's range of distances from the camera (a component): the
// start margin fades it in, the end margin fades it out. The renderer has no
// fade, so the margins are drawn whole: the entity shows from the start
// margin's near edge to the end margin's far edge, measured from the camera
// to the entity's origin, and each camera judges it alone.

#include <array>

namespace render_toolkit::app {

struct VisibilityRange {
    std::array<float, 2> start_margin{0.0f, 0.0f};
    std::array<float, 2> end_margin{1e30f, 1e30f};
    bool use_aabb = false;  // the origin is used either way

    bool shows_at(float distance) const { return distance >= start_margin[0] && distance <= end_margin[1]; }
};

}  // namespace render_toolkit::app
