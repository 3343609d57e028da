/*
 * Completes each entity that has TemporalAntiAliasing with the MipBias and MotionVectorPrepass it
 * lacks; components already present keep their values, so running it again changes nothing.
 */
#include "render_toolkit/taa/view_components.hpp"

#include "render_toolkit/taa/mip_bias.hpp"
#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "velor_app/ecs/world.hpp"

namespace render_toolkit::taa {

void add_taa_view_components(velor_app::World& world) {
    for (const velor_app::Entity e : world.with<TemporalAntiAliasing>()) {
        if (!world.has<MipBias>(e)) world.insert(e, MipBias{kTaaMipBias});
        if (!world.has<MotionVectorPrepass>(e)) world.insert(e, MotionVectorPrepass{});
    }
}

}  // namespace render_toolkit::taa
