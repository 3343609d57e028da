#include "velorin_core/pipeline/constraints/ranged_force.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velorin_core::pipeline::constraints {

namespace {

// max that yields the other operand when one side is NaN.
float max_ignoring_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

// A damping coefficient safe to divide by: NaN and values below the floor
// become the floor.
float safe_damping(float b) { return b > kMinDamping ? b : kMinDamping; }

float safe_impedance(float d) { return d > kMinImpedance ? d : kMinImpedance; }

// fmin(|dmax − d0|, width) below the floor, without the library call: fmin takes the other
// operand of a NaN, and a NaN is below nothing, so either operand below it answers alike.
bool degenerate_width(float d0, float dmax, float width) {
    return std::fabs(dmax - d0) < kDegenerateImpedance || width < kDegenerateImpedance;
}

float clamp_damping(float b, float k, float h) { return max_ignoring_nan(b, 0.5f * h * k - 2.0f / h); }

RangedForceTerms acceleration_spring(float k, float b, float x, float h) {
    b = safe_damping(b);
    return {0.0f, 1.0f + 1.0f / (b * h), 0.0f, x * k / b};
}

// pow of a curve's own constants (its middle and power), the same for every row of a model:
// each call site keeps its last answer per thread, matched on the operands' bits.
struct KeptPow {
    std::uint32_t base_bits = 0;
    std::uint32_t exponent_bits = 0;
    float value = 0.0f;
    bool kept = false;

    float of(float base, float exponent) {
        const auto base_now = std::bit_cast<std::uint32_t>(base);
        const auto exponent_now = std::bit_cast<std::uint32_t>(exponent);
        if (!kept || base_now != base_bits || exponent_now != exponent_bits) {
            value = std::pow(base, exponent);
            base_bits = base_now;
            exponent_bits = exponent_now;
            kept = true;
        }
        return value;
    }
};

}  // namespace

std::optional<ImpedanceFault> impedance_fault(float d0, float dmax, float width, float middle, float power) {
    for (const float value : {d0, dmax, width, middle, power}) {
        if (!std::isfinite(value)) return ImpedanceFault{kImpedanceNotFinite, value};
    }
    if (!(dmax > 0.0f)) return ImpedanceFault{kImpedanceDmax, dmax};
    if (!(power >= 1.0f)) return ImpedanceFault{kImpedancePower, power};
    return std::nullopt;
}

float impedance_at(float x, float d0, float dmax, float width, float middle, float power) {
    const float r = std::fabs(x) / width;
    if (r >= 1.0f) return dmax;
    if (r <= 0.0f) return d0;
    float y;
    // A power below 1 (or not a number) has no defined curve; such values are
    // interpolated linearly.
    if (!(power >= 1.0f) || !std::isfinite(power) || std::fabs(power - 1.0f) < 1e-6f) {
        y = r;
    } else if (r < middle) {
        thread_local KeptPow below_middle;
        y = std::pow(r, power) / below_middle.of(middle, power - 1.0f);
    } else {
        thread_local KeptPow above_middle;
        y = 1.0f - std::pow(1.0f - r, power) / above_middle.of(1.0f - middle, power - 1.0f);
    }
    return d0 + y * (dmax - d0);
}

bool is_spring_limit(std::int32_t kind, std::span<const float, 7> coeff) {
    const float b = coeff[1];
    bool spring_kind = false;
    switch (static_cast<ForceKind>(kind)) {
        case ForceKind::ForceSpring:
        case ForceKind::AccelerationSpring:
            spring_kind = true;
            break;
        case ForceKind::Impedance:
            spring_kind = std::fabs(coeff[2]) < kDegenerateImpedance && degenerate_width(coeff[2], coeff[3], coeff[4]);
            break;
        default:
            break;
    }
    return spring_kind && !(b > 0.0f);
}

namespace {

// Inline into ranged_force: the terms come back from a call in two registers, which the
// record's copy stored to the stack and read back in one load that neither store forwards.
[[gnu::always_inline]] inline RangedForceTerms terms_of(std::int32_t kind, std::span<const float, 7> coeff, bool clamp,
                                                        float x, float v, float dt) {
    const float h = dt;
    const float k = coeff[0];
    float b = coeff[1];
    switch (static_cast<ForceKind>(kind)) {
        case ForceKind::Hard:
            return {coeff[0], 1.0f, 0.0f, x * coeff[1] / h};
        case ForceKind::ForceSpring:
            b = safe_damping(b);
            return {0.0f, 1.0f, 1.0f / (b * h), x * k / b};
        case ForceKind::AccelerationSpring:
            if (clamp) b = clamp_damping(b, k, h);
            return acceleration_spring(k, b, x, h);
        case ForceKind::Impedance:
        default: {
            if (clamp) b = clamp_damping(b, k, h);
            const float d0 = coeff[2];
            const float dmax = coeff[3];
            const float width = coeff[4];
            float d;
            if (degenerate_width(d0, dmax, width)) {
                if (std::fabs(d0) < kDegenerateImpedance) return acceleration_spring(k, b, x, h);
                d = (d0 + dmax) / 2.0f;
            } else {
                d = impedance_at(x, d0, dmax, width, coeff[5], coeff[6]);
            }
            d = safe_impedance(d);
            // Negative damping has no meaning here and could cancel d.
            b = b > 0.0f ? b : 0.0f;
            const float q = d / safe_impedance(dmax);
            const float denominator = d + h * b * q;
            return {0.0f, 1.0f + (1.0f - d) / denominator, 0.0f, (x * h * k * q * q - v * d) / denominator};
        }
    }
}

}  // namespace

RangedForceTerms ranged_force_terms(std::int32_t kind, std::span<const float, 7> coeff, bool clamp, float x, float v,
                                    float dt) {
    return terms_of(kind, coeff, clamp, x, v, dt);
}

ImpulseBounds bounds_for_violation(float x) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    return x < 0.0f ? ImpulseBounds{0.0f, kInfinity} : ImpulseBounds{-kInfinity, 0.0f};
}

algorithm::impulse_method::solver::constraint::UnilateralForceParams ranged_force(std::int32_t kind,
                                                                                  std::span<const float, 7> coeff,
                                                                                  ImpulseBounds bounds, bool clamp,
                                                                                  float x, float v, float dt) {
    const RangedForceTerms t = terms_of(kind, coeff, clamp, x, v, dt);
    algorithm::impulse_method::solver::constraint::UnilateralForceParams params;
    params.bounciness = t.bounciness;
    params.force = {t.inv_eff_mass_scale, t.inv_eff_mass_add, t.position_error};
    params.lambda_lower_bound = bounds.lower;
    params.lambda_upper_bound = bounds.upper;
    return params;
}

}  // namespace velorin_core::pipeline::constraints
