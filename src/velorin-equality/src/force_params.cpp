/*
 * Turns a spring law, an error and a velocity into the softness and target of a solver row. A
 * RowLaw is built from one error norm, which fixes its impedance, and at() then takes a row's own
 * error and velocity, so the rows of one constraint can share an impedance. get_force_params does
 * both for a single row, and weighted rescales the result by a body weight.
 */
#include "velorin_equality/force_params.hpp"

#include <cmath>

#include "velor_utils/fatal.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"

namespace velorin_equality {

namespace {

namespace ranged = velorin_core::pipeline::constraints;
using velorin_core::model::ForceType;

// NaN and values below the floor become the floor.
float at_least(float value, float floor) { return value > floor ? value : floor; }

// With k = 100, d = 10 and dt = 0.01 the damping is 11, the scale about 10.09 and the position
// error 9.09 times the error.
ForceParams acceleration_spring(float k, float d, float error, float dt) {
    const float stiffness_damping = at_least(k * dt + d, ranged::kMinDamping);
    ForceParams params;
    params.inv_eff_mass_scale = 1.0f + 1.0f / (dt * stiffness_damping);
    params.inv_eff_mass_add = 0.0f;
    params.position_error = error * k / stiffness_damping;
    return params;
}

float impedance_at(const float (&c)[7], float error_norm) {
    const float d0 = c[2];
    const float dmax = c[3];
    const float width = c[4];
    float imp;
    // A flat curve or a vanishing width gives a constant whatever the error: d0 = dmax = 0.9 gives
    // 0.9.
    if (std::fabs(dmax - d0) < ranged::kDegenerateImpedance || width < ranged::kDegenerateImpedance) {
        imp = 0.5f * (d0 + dmax);
    } else {
        imp = ranged::impedance_at(error_norm, d0, dmax, width, c[5], c[6]);
    }
    return at_least(imp, ranged::kMinImpedance);
}

ForceParams impedance(const float (&c)[7], float imp, float error, float velocity, float dt) {
    const float k = c[0];
    const float d = c[1] > 0.0f ? c[1] : 0.0f;
    const float r = imp / at_least(c[3], ranged::kMinImpedance);
    const float denominator = imp + dt * d * r;
    ForceParams params;
    // With k = 100, d = 20, dt = 0.01 and imp = dmax = 0.9, r is 1, the denominator 1.1 and the
    // scale about 1.09; imp = 1 would leave the scale at 1, a hard row.
    params.inv_eff_mass_scale = 1.0f + (1.0f - imp) / denominator;
    params.inv_eff_mass_add = 0.0f;
    params.position_error = (error * dt * k * r * r - velocity * imp) / denominator;
    return params;
}

}  // namespace

RowLaw::RowLaw(const velorin_core::model::ForceDesc& model, float error_norm, float dt) : model_(model), dt_(dt) {
    switch (static_cast<ForceType>(model.force_type)) {
        case ForceType::Hard:
            velor_utils::fatal(kHardNotSupported);
        case ForceType::ForceSpring:
            velor_utils::fatal(kForceSpringNotSupported);
        case ForceType::AccelerationSpring:
            break;
        // Unknown force types take the impedance law too, both here and in at().
        case ForceType::ImpedanceSpring:
        default:
            impedance_ = impedance_at(model.coeff, error_norm);
    }
}

ForceParams RowLaw::at(float error, float velocity) const {
    if (static_cast<ForceType>(model_.force_type) == ForceType::AccelerationSpring) {
        return acceleration_spring(model_.coeff[0], model_.coeff[1], error, dt_);
    }
    return impedance(model_.coeff, impedance_, error, velocity, dt_);
}

ForceParams get_force_params(const velorin_core::model::ForceDesc& model, float error, float velocity, float dt) {
    return RowLaw(model, std::fabs(error), dt).at(error, velocity);
}

ForceParams weighted(const ForceParams& params, float weight) {
    // The negated test also catches NaN. For weight 2, a scale of 1.1 becomes scale 1 plus an
    // added 0.2.
    if (!(weight > 0.0f)) return params;
    return {1.0f, (params.inv_eff_mass_scale - 1.0f) * weight + params.inv_eff_mass_add, params.position_error};
}

}  // namespace velorin_equality
