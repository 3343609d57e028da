/*
 * Gives a test a way to merge mass groups through the plug-in route: add_mass_coupling stores a
 * MassCoupling in the model's ImplicitDampingForcePluginSet, and its build_effective_mass_group
 * later asks the UnionContext to unite the two stored ids.
 */
#pragma once
// A damping plug-in that only couples: it puts two articulations into one
// mass group and adds no damping term.

#include <cstdint>
#include <string_view>

#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"

namespace velorin_test {

class MassCoupling final
    : public velorin_core::anyset::Component<
          MassCoupling, velorin_core::pipeline::implicit_damping_force::ImplicitDampingForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::MassCoupling";
    MassCoupling(uint64_t a = 0, uint64_t b = 0) : a(a), b(b) {}
    bool is_active(const velorin_core::model::Model&) const override { return true; }
    // Left empty on purpose of the type: the base needs an override, and with no force built the
    // grouping is the plug-in's only effect.
    void build_implicit_damping_forces(
        velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext&) const override {}
    void build_effective_mass_group(velorin_core::pipeline::union_::UnionContext& context) const override {
        context.unite_mass_groups(a, b);
    }
    // Passed to unite_mass_groups unchanged and unchecked, so the caller must give ids that are
    // valid for the model.
    uint64_t a, b;
};

inline void add_mass_coupling(velorin_core::model::Model& model, uint64_t a, uint64_t b) {
    using velorin_core::pipeline::implicit_damping_force::ImplicitDampingForcePluginSet;
    model.module_scope_mut<ImplicitDampingForcePluginSet>(
        [&](ImplicitDampingForcePluginSet& set, velorin_core::model::Model&) { set.add(MassCoupling(a, b)); });
}

}  // namespace velorin_test
