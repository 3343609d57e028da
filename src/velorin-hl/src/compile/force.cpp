/*
 * Translates the scene's force models into the solver's flat ForceDesc, a type tag plus numbered
 * coefficient slots. Both public functions visit a variant and share the same two helpers, so a
 * constraint and a contact override with the same model get the same slot layout. Code that reads
 * coeff depends on that slot order.
 */
#include "velorin_hl/compile/force.hpp"

#include <type_traits>
#include <variant>

namespace velorin_hl::compile::force {

namespace kvr = korvane_scene_descriptor::force;
namespace overrides = korvane_scene_descriptor::physics::force_override;
using velorin_core::model::ForceDesc;
using velorin_core::model::ForceType;

namespace {

// Slots past the first two keep the defaults of ForceDesc.
ForceDesc two(ForceType type, float p1, float p2) {
    ForceDesc out;
    out.force_type = static_cast<int32_t>(type);
    out.coeff[0] = p1;
    out.coeff[1] = p2;
    return out;
}

// Slots 0 and 1 hold the spring as in the plain spring types, and slots 2 to 6 hold the curve.
ForceDesc impedance(const kvr::StiffnessDamping& spring, const kvr::Impedance& curve) {
    ForceDesc out = two(ForceType::ImpedanceSpring, spring.k, spring.d);
    out.coeff[2] = curve.d0;
    out.coeff[3] = curve.dmax;
    out.coeff[4] = curve.width;
    out.coeff[5] = curve.middle;
    out.coeff[6] = curve.power;
    return out;
}

}  // namespace

// The cast to the variant base gives std::visit the alternatives. The last branch takes whatever
// type the earlier ones do not name, so a new alternative needs its own branch unless it has
// matching spring and impedance members.
ForceDesc to_force_desc(const kvr::ConstraintForceModel& model) {
    return std::visit(
        [](const auto& kind) -> ForceDesc {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, kvr::constraint_force_model::Hard>) {
                return two(ForceType::Hard, kind.bounciness, kind.erp);
            } else if constexpr (std::is_same_v<K, kvr::constraint_force_model::ForceSpring>) {
                return two(ForceType::ForceSpring, kind.value.k, kind.value.d);
            } else if constexpr (std::is_same_v<K, kvr::constraint_force_model::AccelerationSpring>) {
                return two(ForceType::AccelerationSpring, kind.value.k, kind.value.d);
            } else {
                return impedance(kind.spring, kind.impedance);
            }
        },
        static_cast<const kvr::ConstraintForceModel::variant&>(model));
}

velorin_core::model::ContactForceOverride to_force_override(
    const korvane_scene_descriptor::physics::ForceOverride& model) {
    return std::visit(
        [](const auto& kind) -> velorin_core::model::ContactForceOverride {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, overrides::Hard>) {
                return {two(ForceType::Hard, kind.bounciness, kind.erp)};
            } else if constexpr (std::is_same_v<K, overrides::ForceSpring>) {
                return {two(ForceType::ForceSpring, kind.value.k, kind.value.d)};
            } else if constexpr (std::is_same_v<K, overrides::AccelerationSpring>) {
                return {two(ForceType::AccelerationSpring, kind.value.k, kind.value.d)};
            } else {
                // The two flags tell authored halves from defaults. An override that gives just a
                // spring fills slots 0 and 1 from it and slots 2 to 6 from a default Impedance,
                // with flags true and false.
                return {
                    impedance(kind.spring.value_or(kvr::StiffnessDamping{}), kind.impedance.value_or(kvr::Impedance{})),
                    kind.spring.has_value(), kind.impedance.has_value()};
            }
        },
        static_cast<const korvane_scene_descriptor::physics::ForceOverride::variant&>(model));
}

}  // namespace velorin_hl::compile::force
