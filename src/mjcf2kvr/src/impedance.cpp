// MJCF solref and solimp numbers into the scene description's impedance
// spring, with the MJCF reading of a width at or below zero.

#include <fmt/format.h>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/source_info.hpp"

namespace mjcf2kvr::compile {

namespace kvr = korvane_scene_descriptor;

kvr::force::StiffnessDamping solref_spring(const std::array<float, 2>& solref) {
    const auto [t, r] = solref;
    if (t > 0.0f && r > 0.0f) return {1.0f / (t * t * r * r), 2.0f / t};
    return {-t, -r};
}

LoadResult<kvr::force::Impedance> mjcf_impedance(const std::array<float, 5>& solimp, const ImpedanceSource& where) {
    // MJCF reads a width at or below zero as a flat curve, which the step takes at the
    // mean of d0 and dmax; the record keeps that width as 0. The other rules still hold.
    std::array<float, 5> checked = solimp;
    const bool flat = solimp[2] <= 0.0f;
    if (flat) checked[2] = 1.0f;
    auto impedance = kvr::force::impedance_from(checked);
    if (!impedance) {
        return velor_utils::error(LoadError::compile(fmt::format(kInvalidImpedance, where.attribute, where.element,
                                                                 impedance.error(), vazo_vivaru::display(where.info))));
    }
    if (flat) impedance->width = 0.0f;
    return *impedance;
}

float friction_impedance(const kvr::force::Impedance& impedance) {
    return impedance.width > 0.0f ? impedance.d0 : 0.5f * (impedance.d0 + impedance.dmax);
}

LoadResult<kvr::force::ImpedanceSpring> impedance_spring(const std::array<float, 2>& solref,
                                                         const std::array<float, 5>& solimp,
                                                         const ImpedanceSource& where) {
    auto impedance = mjcf_impedance(solimp, where);
    if (!impedance) return velor_utils::error(impedance.error());
    return kvr::force::ImpedanceSpring{solref_spring(solref), *impedance};
}

}  // namespace mjcf2kvr::compile
