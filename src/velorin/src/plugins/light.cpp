/*
 * Collects the lights of a scene into one Lights module, scene lights first with no link, then
 * those of the links in visiting order.
 */
#include "velorin/plugins/light.hpp"

#include "velorin_hl/compile/linktree.hpp"

namespace velorin::plugins::light {

std::vector<velorin_hl::compile::PluginDep> CompileLights::deps() const {
    return {velorin_hl::compile::dependency<velorin_hl::compile::linktree::CompileLinkTree>()};
}

velor_utils::Result<void, velorin_hl::compile::CompileError> CompileLights::build(
    velorin_hl::compile::BuildContext& context) const {
    const auto& hierarchy = context.world.hierarchy;
    Lights lights;
    for (const auto& light : hierarchy.lights) lights.lights.push_back({std::nullopt, light});
    // Links without lights are counted as well, so the stored number is the link's place in the
    // walk, not a count of lit links.
    uint64_t link = 0;
    hierarchy.for_each_link([&](const korvane_scene_descriptor::multibody::link::Link& source) {
        for (const auto& light : source.lights) lights.lights.push_back({link, light});
        ++link;
        return true;
    });
    context.model.add_module(std::move(lights));
    return {};
}

}  // namespace velorin::plugins::light
