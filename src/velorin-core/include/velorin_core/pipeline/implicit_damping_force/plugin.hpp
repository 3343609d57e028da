#pragma once
// ImplicitDampingForcePlugin: a source of damping terms c·j·jᵀ that the solver
// folds into the effective mass of the articulations they touch (joint damping,
// actuator and tendon dampers).

#include <string_view>

#include "velorin_core/pipeline/plugin_set.hpp"

namespace velorin_core::pipeline::union_ {
struct UnionContext;
}  // namespace velorin_core::pipeline::union_

namespace velorin_core::pipeline::implicit_damping_force {

struct ImplicitDampingForceContext;

class ImplicitDampingForcePlugin : public plugin_set::Plugin<ImplicitDampingForcePlugin> {
public:
    static constexpr std::string_view kPluginSetTypePath =
        "velorin_core::pipeline::plugin_set::GenericPluginSet<velorin_core::pipeline::implicit_damping_force::"
        "ImplicitDampingForcePlugin>";

    virtual void build_implicit_damping_forces(ImplicitDampingForceContext& context) const = 0;
    // Unites, at both levels, the articulations that a damping term couples.
    virtual void build_effective_mass_group(union_::UnionContext& context) const = 0;
};

using ImplicitDampingForcePluginSet = plugin_set::GenericPluginSet<ImplicitDampingForcePlugin>;

}  // namespace velorin_core::pipeline::implicit_damping_force
