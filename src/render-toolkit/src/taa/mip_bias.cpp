/*
 * Gives each entity that has TemporalAntiAliasing a MipBias of kTaaMipBias, and leaves a bias that
 * is already there as it is.
 */
#include "render_toolkit/taa/mip_bias.hpp"

#include "render_toolkit/taa/temporal_anti_aliasing.hpp"
#include "velor_app/ecs/world.hpp"

namespace render_toolkit::taa {

void add_taa_mip_bias(velor_app::World& world) {
    for (const velor_app::Entity e : world.with<TemporalAntiAliasing>())
        if (!world.has<MipBias>(e)) world.insert(e, MipBias{kTaaMipBias});
}

}  // namespace render_toolkit::taa
