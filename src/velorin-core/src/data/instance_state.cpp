#include "velorin_core/data/instance_state.hpp"

#include <cmath>

#include <fmt/format.h>

#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::data {

std::optional<std::string> InstanceState::check_dof_pos(const model::Model& model, std::span<const float> values) {
    const model::LowPhyScene& scene = model.get<model::LowPhyScene>();
    if (values.size() != scene.num_dof_pos) {
        return fmt::format(kDofPosLength, scene.num_dof_pos, values.size());
    }
    // A quaternion with a NaN keeps the quaternion's message; the rest of the
    // coordinates must be finite too, or the first step spreads them.
    if (std::optional<std::string> error = scene.joints.valid_dof_pos(values)) return error;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) return fmt::format(kDofPosNotFinite, i, values[i]);
    }
    return std::nullopt;
}

std::optional<std::string> InstanceState::set_dof_pos(const model::Model& model, std::span<const float> values) {
    if (std::optional<std::string> error = check_dof_pos(model, values)) return error;
    query<DofKinematics&>().set_pos(0, values);
    return std::nullopt;
}

void InstanceState::load_for_step() const {
    // The objects first, all of them before any is read: a component's lists are found
    // through its object.
    components.for_each([](const AnyData& component) { __builtin_prefetch(&component, 1); });
    components.for_each([](const AnyData& component) { component.load_lines(); });
}

}  // namespace velorin_core::data
