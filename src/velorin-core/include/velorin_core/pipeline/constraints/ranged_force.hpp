#pragma once
// The force law of range-limited unilateral rows (joint limits, contacts,
// tendon limits): turns a constraint force model, the row's position error x
// and velocity v into the soft-constraint parameters of the island solver.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"

namespace velorin_core::pipeline::constraints {

// Kinds of the constraint force model (p1..p7 in coeff[0..6]).
enum class ForceKind : std::int32_t {
    Hard = 0,                // p1 bounciness, p2 erp
    ForceSpring = 1,         // p1 stiffness k, p2 damping b
    AccelerationSpring = 2,  // p1 k, p2 b
    Impedance = 3,           // p1 k, p2 b, p3 d0, p4 dmax, p5 width, p6 middle, p7 power
};

// Below this a damping coefficient or an impedance would divide by zero; the
// law uses this floor instead, which keeps the row finite and tends to the
// pure spring (resp. the weakest constraint) that the limit describes.
inline constexpr float kMinDamping = 1e-6f;
inline constexpr float kMinImpedance = 1e-4f;
// An impedance curve whose width or d0..dmax span is below this is flat: the
// row takes the midpoint of d0 and dmax.
inline constexpr float kDegenerateImpedance = 0.001f;

// Why an impedance curve (d0, dmax, width, middle, power) cannot be used by
// the law, which divides by dmax and raises to the power: a message with one
// "{}" for the offending value, and the value; none when it is usable.
struct ImpedanceFault {
    const char* message;
    float value;
};
inline constexpr const char* kImpedanceNotFinite = "impedance values must be finite, got {}";
inline constexpr const char* kImpedanceDmax = "impedance dmax must be positive, got {}";
inline constexpr const char* kImpedancePower = "impedance power must be at least 1, got {}";
std::optional<ImpedanceFault> impedance_fault(float d0, float dmax, float width, float middle, float power);

// Impedance at error x: d0 at zero, dmax from the width on, in between a
// two-piece power curve meeting at `middle` (linear for a power below 1).
float impedance_at(float x, float d0, float dmax, float width, float middle, float power);

struct RangedForceTerms {
    float bounciness;
    float inv_eff_mass_scale;
    float inv_eff_mass_add;
    float position_error;
};

// True when a limit with this force model is an explicit spring and not a row:
// a spring kind (or a degenerate impedance equal to one) without damping.
bool is_spring_limit(std::int32_t kind, std::span<const float, 7> coeff);

// The row's parameters for force model (kind, coeff), safety clamp flag,
// position error x, velocity v along the row and time step dt.
RangedForceTerms ranged_force_terms(std::int32_t kind, std::span<const float, 7> coeff, bool clamp, float x, float v,
                                    float dt);

struct ImpulseBounds {
    float lower;
    float upper;
};

// Impulse bounds of a violated limit: [0, +inf) below it (x < 0), (−inf, 0] above.
ImpulseBounds bounds_for_violation(float x);

// The unilateral parameters of a normal row (no tangent-friction link).
algorithm::impulse_method::solver::constraint::UnilateralForceParams ranged_force(std::int32_t kind,
                                                                                  std::span<const float, 7> coeff,
                                                                                  ImpulseBounds bounds, bool clamp,
                                                                                  float x, float v, float dt);

// The same for a force description {force_type, coeff[7]}.
template <class ForceModel>
algorithm::impulse_method::solver::constraint::UnilateralForceParams ranged_force(const ForceModel& model,
                                                                                  ImpulseBounds bounds, bool clamp,
                                                                                  float x, float v, float dt) {
    return ranged_force(static_cast<std::int32_t>(model.force_type), std::span<const float, 7>(model.coeff), bounds,
                        clamp, x, v, dt);
}

}  // namespace velorin_core::pipeline::constraints
