/*
 * Blends two constraint force models by a factor t and builds an impedance from five plain numbers
 * after checking their ranges. Blending works parameter by parameter when both models are of the
 * same kind; otherwise one of the two is returned whole.
 */
#include "korvane_scene_descriptor/force.hpp"

#include <string>
#include <string_view>

namespace korvane_scene_descriptor::force {
namespace {

constexpr std::string_view kPowerBelowOne = "assertion failed: slf.power >= 1.0";
constexpr std::string_view kWidthNotPositive = "assertion failed: slf.width > 0.0";
constexpr std::string_view kMiddleOutside = "assertion failed: slf.middle > 0.0 && slf.middle < 1.0";
constexpr std::string_view kD0Negative = "assertion failed: slf.d0 >= 0.0";
constexpr std::string_view kDmaxAboveOne = "assertion failed: slf.dmax <= 1.0";

// Difference first, then its product with t, then the sum.
float mix(float self, float other, float t) { return self + (other - self) * t; }

// Stiffness and damping are blended independently, with the same t.
StiffnessDamping mix(const StiffnessDamping& a, const StiffnessDamping& b, float t) {
    return {mix(a.k, b.k, t), mix(a.d, b.d, t)};
}

}  // namespace

ConstraintForceModel combine(const ConstraintForceModel& self, const ConstraintForceModel& other, float t) {
    // Models of different kinds are not blended: the one earlier in the variant wins and t is
    // ignored, so swapping the arguments gives the same model. Past this line both hold the same
    // alternative, which is why the std::get calls on other cannot throw.
    if (self.index() != other.index()) return self.index() < other.index() ? self : other;
    using namespace constraint_force_model;
    if (const auto* a = std::get_if<Hard>(&self)) {
        const auto& b = std::get<Hard>(other);
        // At t = 0.25, bounciness 0.0 and 0.8 give 0.0 + 0.8 * 0.25 = 0.2. A t of 0 yields self's
        // finite values; t is not clamped.
        return Hard{mix(a->bounciness, b.bounciness, t), mix(a->erp, b.erp, t)};
    }
    if (const auto* a = std::get_if<ForceSpring>(&self)) {
        return ForceSpring{mix(a->value, std::get<ForceSpring>(other).value, t)};
    }
    if (const auto* a = std::get_if<AccelerationSpring>(&self)) {
        return AccelerationSpring{mix(a->value, std::get<AccelerationSpring>(other).value, t)};
    }
    const auto& a = std::get<ImpedanceSpring>(self);
    const auto& b = std::get<ImpedanceSpring>(other);
    return ImpedanceSpring{
        mix(a.spring, b.spring, t),
        Impedance{mix(a.impedance.d0, b.impedance.d0, t), mix(a.impedance.dmax, b.impedance.dmax, t),
                  mix(a.impedance.width, b.impedance.width, t), mix(a.impedance.middle, b.impedance.middle, t),
                  mix(a.impedance.power, b.impedance.power, t)}};
}

velor_utils::Result<Impedance> impedance_from(const std::array<float, 5>& values) {
    // The array is positional: d0, dmax, width, middle, power. {0.9, 0.95, 0.001, 0.5, 2} passes
    // every check below, and an array that breaks several rules reports the first in check order,
    // starting with power.
    const Impedance impedance{values[0], values[1], values[2], values[3], values[4]};
    // Comparisons written so that a NaN fails its own check.
    if (!(impedance.power >= 1.0f)) return velor_utils::error(std::string(kPowerBelowOne));
    if (!(impedance.width > 0.0f)) return velor_utils::error(std::string(kWidthNotPositive));
    if (!(impedance.middle > 0.0f && impedance.middle < 1.0f)) return velor_utils::error(std::string(kMiddleOutside));
    if (!(impedance.d0 >= 0.0f)) return velor_utils::error(std::string(kD0Negative));
    if (!(impedance.dmax <= 1.0f)) return velor_utils::error(std::string(kDmaxAboveOne));
    return impedance;
}

}  // namespace korvane_scene_descriptor::force
