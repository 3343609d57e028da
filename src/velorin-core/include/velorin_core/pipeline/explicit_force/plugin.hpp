#pragma once
// ExplicitForcePlugin: a source of generalized forces (or mass-independent
// accelerations) known before the solve: joint springs, limit springs,
// actuator forces, tendon springs. The model holds them in ExplicitForcePluginSet.

#include <string_view>

#include "velorin_core/pipeline/plugin_set.hpp"

namespace velorin_core::pipeline::explicit_force {

struct ExplicitForceContext;

class ExplicitForcePlugin : public plugin_set::Plugin<ExplicitForcePlugin> {
public:
    virtual void build_explicit_forces(ExplicitForceContext& context) const = 0;
};

class ExplicitForcePluginSet final : public velorin_core::plugin::ModuleImpl<ExplicitForcePluginSet>,
                                     public plugin_set::PluginList<ExplicitForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::explicit_force::ExplicitForcePluginSet";
};

}  // namespace velorin_core::pipeline::explicit_force
