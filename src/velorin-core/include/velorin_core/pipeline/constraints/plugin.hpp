#pragma once
// ConstraintPlugin: every source of constraint rows in the step (joint limits,
// friction loss, contacts, equalities, tendons, actuators, pick-drag) is one of
// these, held by the model in a GenericPluginSet<ConstraintPlugin>. Plug-ins
// are shared by all worlds; per-world state lives in the world's data.

#include <string_view>

#include "velorin_core/pipeline/plugin_set.hpp"

namespace velorin_core::pipeline::union_ {
struct UnionContext;
}  // namespace velorin_core::pipeline::union_

namespace velorin_core::pipeline::constraints::plugin {

struct ConstraintBuildContext;
struct ConstraintSolvedContext;

class ConstraintPlugin : public plugin_set::Plugin<ConstraintPlugin> {
public:
    static constexpr std::string_view kPluginSetTypePath =
        "velorin_core::pipeline::plugin_set::GenericPluginSet<velorin_core::pipeline::constraints::plugin::"
        "ConstraintPlugin>";

    // Unites the articulations that this plug-in's constraints couple.
    virtual void build_constraint_island(union_::UnionContext& context) const = 0;
    virtual void build_constraints(ConstraintBuildContext& context) const { (void)context; }
    virtual void post_constraint_solved(ConstraintSolvedContext& context) const { (void)context; }
};

}  // namespace velorin_core::pipeline::constraints::plugin

namespace velorin_core::pipeline::constraints {
using plugin::ConstraintPlugin;
using ConstraintPluginSet = plugin_set::GenericPluginSet<ConstraintPlugin>;
}  // namespace velorin_core::pipeline::constraints
