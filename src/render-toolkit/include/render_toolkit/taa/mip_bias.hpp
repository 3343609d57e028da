#pragma once
// A camera's level-of-detail bias for material texture sampling: -1 samples
// one mip level finer. Anti-aliasing blends jittered frames, which blur
// textures on their own, so a camera given TemporalAntiAliasing gets a bias of
// -1 unless it already carries one (add_taa_view_components).

#include <string_view>

namespace render_toolkit::taa {

struct MipBias {
    static constexpr std::string_view kTypePath = "render_toolkit::taa::MipBias";
    float bias = 0.0f;
};

inline constexpr float kTaaMipBias = -1.0f;

}  // namespace render_toolkit::taa
