/*
 * Translates an actuator's typed settings into the uniform gain, stiffness, damping, bias and
 * activation values of a low actuator. The ranges, the gear and a default time constant are filled
 * in first, then the type's own branch overwrites what it defines. Filter time constants are
 * checked last, because the dynamics are not known until that branch has run. The first bad value
 * ends the translation with an invalid-actuator error.
 */
#include "velorin_actuator/builder/params.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "velor_utils/format.hpp"
#include "velorin_actuator/builder/target.hpp"

namespace velorin_actuator::builder {

namespace {

namespace kvr = korvane_scene_descriptor::actuator;
using low::model::DynType;
using low::model::LowActuatorParams;
using velorin_hl::compile::CompileError;

velor_utils::Result<LowActuatorParams, CompileError> fail(std::string text) {
    return velor_utils::error(invalid_actuator(std::move(text)));
}

// NaN fails the first test; −0 passes the second, which matters where a zero coefficient is
// negated.
bool non_negative_finite(float x) { return std::isfinite(x) && x >= 0.0f; }

// Takes the partly filled record by value and returns it with the general fields set; force range,
// control range and gear pass through.
velor_utils::Result<LowActuatorParams, CompileError> general(const kvr::GeneralParam& g, LowActuatorParams p) {
    // Three bias values are required even when the bias is not affine and they go unread.
    if (g.biasprm.size() < 3) return fail(fmt::format(fmt::runtime(kGeneralTooShort), "biasprm", 3));
    // Any other bias type acts as three zeros, which means no bias, stiffness or damping.
    const bool affine_bias = g.bias == kvr::BiasType::Affine;
    const float b0 = affine_bias ? g.biasprm[0] : 0.0f;
    const float b1 = affine_bias ? g.biasprm[1] : 0.0f;
    const float b2 = affine_bias ? g.biasprm[2] : 0.0f;
    // Stiffness has to be finite but may be negative; damping may not, so a positive third bias
    // value is refused.
    if (!std::isfinite(-b1)) return fail(std::string(kGeneralStiffness));
    if (!non_negative_finite(-b2)) return fail(std::string(kGeneralDamping));
    const size_t gains_needed = g.gain == kvr::GainType::Affine ? 3 : 1;
    if (g.gainprm.size() < gains_needed) {
        return fail(fmt::format(fmt::runtime(kGeneralTooShort), "gainprm", gains_needed));
    }
    p.gain = g.gainprm[0];
    // The bias coefficients carry the opposite sign: biasprm {0, −50, −2} gives stiffness 50 and
    // damping 2.
    p.stiffness = -b1;
    p.damping = -b2;
    p.bias = b0;
    // Clears the caller's default time constant of 1 as well, so a filter with an empty dynprm
    // ends with 0 and fails the check in get_low_actuator_params.
    p.dynprm.fill(0.0f);
    // Surplus values are dropped, and missing ones stay zero.
    for (size_t i = 0; i < g.dynprm.size() && i < p.dynprm.size(); ++i) p.dynprm[i] = g.dynprm[i];
    // A cast by number: the two enums must keep the same values for the same dynamics.
    p.dyn_type = static_cast<DynType>(g.dyntype);
    p.act_early = g.actearly;
    auto act_range = low_range(g.actrange);
    if (!act_range) return velor_utils::error(act_range.error());
    p.act_range = *act_range;
    return p;
}

velor_utils::Result<LowActuatorParams, CompileError> by_type(const kvr::ActuatorType& type, LowActuatorParams p) {
    return std::visit(
        [&](const auto& t) -> velor_utils::Result<LowActuatorParams, CompileError> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, kvr::GeneralParam>) {
                return general(t, p);
            } else if constexpr (std::is_same_v<T, kvr::PositionParam>) {
                if (!std::isfinite(t.kp)) return fail(std::string(kPositionStiffness));
                p.gain = t.kp;
                p.stiffness = t.kp;
                // A damping ratio leaves 0 here as a placeholder;
                // resolve_position_actuator_dampratio replaces it once the joint's inertia is
                // known.
                p.damping = t.damping_type == kvr::DampingType::Kv ? t.damping_value : 0.0f;
                p.dynprm[0] = t.timeconst;
                // A time constant of zero, below zero or NaN means no activation dynamics rather
                // than an error.
                p.dyn_type = t.timeconst > 0.0f ? DynType::FilterExact : DynType::None_;
                return p;
            } else if constexpr (std::is_same_v<T, kvr::actuator_type::Velocity>) {
                if (!non_negative_finite(t.value)) return fail(std::string(kVelocityDamping));
                // The one value serves as both gain and damping.
                p.gain = t.value;
                p.damping = t.value;
                return p;
            } else {  // Motor; Adhesion never reaches here
                return p;
            }
        },
        static_cast<const kvr::ActuatorType::variant&>(type));
}

}  // namespace

velor_utils::Result<std::optional<low::model::ValueRange>, CompileError> low_range(
    const std::optional<korvane_scene_descriptor::physics::Range>& range) {
    // No range is a success holding an empty optional, so callers must test the result first and
    // the optional second.
    if (!range) return std::optional<low::model::ValueRange>{};
    // Negated so that a NaN bound is refused; equal bounds and infinite ones pass.
    if (!(range->lower <= range->upper)) {
        return velor_utils::error(
            invalid_actuator(fmt::format(fmt::runtime(kInvalidRangeText), velor_utils::format::debug(range->lower),
                                         velor_utils::format::debug(range->upper))));
    }
    return std::optional<low::model::ValueRange>(low::model::ValueRange{range->lower, range->upper});
}

velor_utils::Result<LowActuatorParams, CompileError> get_low_actuator_params(const kvr::Actuator& actuator,
                                                                             size_t gear_offset) {
    LowActuatorParams p;
    auto ctrl = low_range(actuator.ctrlrange);
    if (!ctrl) return velor_utils::error(ctrl.error());
    auto force = low_range(actuator.forcerange);
    if (!force) return velor_utils::error(force.error());
    p.ctrl_range = *ctrl;
    p.force_range = *force;
    // Reads three values from the offset on: 0 for joints and tendons, 0 or 3 for the two parts of
    // a floating base.
    p.gear = {actuator.gear[gear_offset], actuator.gear[gear_offset + 1], actuator.gear[gear_offset + 2]};
    p.dynprm.fill(0.0f);
    // Default time constant, which stays in place for types that set none.
    p.dynprm[0] = 1.0f;
    auto typed = by_type(actuator.actuator_type, p);
    if (!typed) return typed;
    const float tau = typed->dynprm[0];
    // Catches NaN too. A Position actuator gets FilterExact only with a positive time constant, so
    // these two checks concern general actuators.
    if (typed->dyn_type == DynType::Filter && !(tau > 0.0f)) {
        return fail(fmt::format(fmt::runtime(kFilterTimeConstant), velor_utils::format::display(tau)));
    }
    if (typed->dyn_type == DynType::FilterExact && !(tau > 0.0f)) {
        return fail(fmt::format(fmt::runtime(kFilterExactTimeConstant), velor_utils::format::display(tau)));
    }
    return typed;
}

}  // namespace velorin_actuator::builder
