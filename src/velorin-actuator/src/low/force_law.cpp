/*
 * Scalar rules shared by the actuator kinds: which input drives an actuator, how values are
 * limited, and how a spring-damper with a force limit becomes one bounded solver row. bounded_row
 * prepares such a row before the solve; store_solved copies the multipliers back afterwards and
 * relies on the active rows having kept their order.
 */
#include "velorin_actuator/low/force_law.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velorin_actuator::low::force_law {

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

bool finite(float x) { return std::isfinite(x); }

}  // namespace

float clamp_to(float x, const model::ValueRange& range) {
    // The negated comparison also catches NaN bounds, which the comparisons below would silently
    // ignore.
    if (!(range.lower <= range.upper)) {
        velor_utils::fatal(fmt::format(fmt::runtime(kInvalidRange), range.lower, range.upper));
    }
    return x < range.lower ? range.lower : (x > range.upper ? range.upper : x);
}

float actuator_input(const model::LowActuatorParams& params, const data::ActuatorData& data, uint64_t actuator) {
    if (data.activation_kinds_read) {
        const data::ActivationState& activation = data.activations.at(actuator);
        // The activation replaces the control here, and ctrl_range is not applied to it.
        if (activation.kind != 0) return activation.act;
    }
    const float control = data.ctrls.at(actuator);
    return params.ctrl_range ? clamp_to(control, *params.ctrl_range) : control;
}

float scaled_or_saturated_beta(float k, float l, float a, float d, float p, float q) {
    // The three forms divide progressively earlier, so an overflowing product can still give a
    // finite quotient: with k = 3e38, l = 2, a = 0, d = 4, r1 is infinite but r2 is 1.5e38.
    const float r1 = std::fma(k, l, -a) / d;
    if (finite(r1)) return r1;
    const float r2 = std::fma(k / d, l, -a / d);
    if (finite(r2)) return r2;
    const float r3 = std::fma(k, l / d, -a / d);
    if (finite(r3)) return r3;
    for (const float candidate : {r1, r2, r3, q, p}) {
        if (!std::isnan(candidate)) return std::copysign(kFloatMax, candidate);
    }
    velor_utils::fatal(kNoBetaRepresentation);
}

float implicit_damping_coefficient(const model::LowActuatorParams& params, bool implicit_stiffness, float dt) {
    // The spring force at the end of the step, k·(length + dt·v), contains dt·k·v, so the
    // stiffness acts as additional damping.
    if (implicit_stiffness) return params.damping + dt * params.stiffness;
    return params.damping > kMinForceDamping ? params.damping : 0.0f;
}

velorin_core::algorithm::impulse_method::solver::constraint::UnilateralForceParams bounded_row(
    const model::LowActuatorParams& params, bool implicit_stiffness, float input, float length, float dt) {
    const float a = input * params.gain + params.bias;
    const float k = params.stiffness;
    float d = implicit_stiffness ? params.damping + dt * k : params.damping;
    d = d > kMinRowDamping ? d : kMinRowDamping;  // NaN too
    // The force a − k·length − d·v equals −d·(v + beta). With k = 100, length = 0.5, a = 20 and d
    // = 5, beta is 6.
    float beta = (k * length - a) / d;
    if (!finite(beta)) beta = scaled_or_saturated_beta(k, length, a, d, k * length - a, beta);
    float gamma = 1.0f / (dt * d);
    if (gamma == std::numeric_limits<float>::infinity()) gamma = kFloatMax;
    if (!(gamma >= 0.0f)) velor_utils::fatal(kNegativeGamma);
    velorin_core::algorithm::impulse_method::solver::constraint::UnilateralForceParams row;
    row.bounciness = 0.0f;
    row.force = {1.0f, gamma, beta};
    // Force limits become impulse limits: 50 with dt 0.01 gives 0.5. The caller must pass
    // parameters that have a force_range.
    row.lambda_lower_bound = params.force_range->lower * dt;
    row.lambda_upper_bound = params.force_range->upper * dt;
    return row;
}

void store_solved(std::span<data::RowLambda> rows, std::span<const float> lambdas, std::span<const uint64_t> row_map,
                  std::pair<uint64_t, uint64_t> range) {
    uint64_t next = range.first;
    for (data::RowLambda& row : rows) {
        // An inactive row has no multiplier in the solve and must not use up an entry of row_map.
        if (!row.active) continue;
        if (next >= range.second || next >= row_map.size() || row_map[next] >= lambdas.size()) {
            velor_utils::fatal(kMissingLambda);
        }
        row.lambda = lambdas[row_map[next]];
        ++next;
    }
    if (next != range.second) velor_utils::fatal(kExtraLambdas);
}

}  // namespace velorin_actuator::low::force_law
