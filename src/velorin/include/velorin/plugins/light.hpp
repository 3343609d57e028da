#pragma once
// Every light of a compiled model in one list, each with the link that
// carries it, for renderers.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/visuals/light.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_hl/compile/plugin.hpp"

namespace velorin::plugins::light {

struct Light {
    std::optional<uint64_t> link;  // apparent link index; none: the world
    korvane_scene_descriptor::visuals::Light light;
};

// World-level lights first, then link lights in link order.
class Lights final : public velorin_core::plugin::ModuleImpl<Lights> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::light::Lights";
    std::vector<Light> lights;
};

struct CompileLights final : velorin_hl::compile::PluginImpl<CompileLights> {
    static constexpr std::string_view kTypePath = "velorin::plugins::light::CompileLights";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin::plugins::light
