/*
 * Stores an optional gravity per instance and resolves which gravity applies to it. The vector is
 * validated before the instance is touched, so a refused value leaves the previous setting in
 * place.
 */
#include "velorin_core/model/options.hpp"

#include <cmath>

#include <fmt/format.h>

#include "velor_utils/format.hpp"
#include "velorin_core/data/instance_state.hpp"

namespace velorin_core::model::options {

std::optional<std::string> gravity_override_error(const Vec3& gravity) {
    if (!std::isfinite(gravity[0]) || !std::isfinite(gravity[1]) || !std::isfinite(gravity[2])) {
        return fmt::format(kGravityNotFinite, velor_utils::format::debug(std::span<const float>(gravity.data)));
    }
    return std::nullopt;
}

std::optional<std::string> set_gravity_override(data::InstanceState& data, const Vec3& gravity) {
    if (std::optional<std::string> error = gravity_override_error(gravity)) return error;
    // An existing override is changed in place, so repeated calls keep a single component.
    if (GravityOverride* present = data.try_get_mut<GravityOverride>()) {
        present->gravity = gravity;
    } else {
        data.insert(GravityOverride(gravity));
    }
    return std::nullopt;
}

Vec3 effective_gravity(const Options& options, const data::InstanceState& data) {
    // The disable switch wins over an instance's own gravity; an override set meanwhile stays
    // stored and applies once the switch is off.
    if (options.disable_gravity) return Vec3::zero();
    if (const GravityOverride* own = data.try_get<GravityOverride>()) return own->gravity;
    return options.gravity;
}

}  // namespace velorin_core::model::options
