#pragma once
// What a world holds only once the stages that compute it have run on it: the
// dof world axes (a step or a forward-kinematics run) and the mass matrix with
// its bias forces (a step). A getter that reads one of them refuses, before
// any row is written, a selection in which a world lacks it: inside the
// parallel fill the lookup would be a broken invariant.

#include <stdexcept>
#include <string>
#include <string_view>

#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_py/data/scene_data.hpp"

namespace velorin_py::data {

inline constexpr std::string_view kNoDofAxes =
    "the world has been neither stepped nor run through forward kinematics and holds no dof axes yet";

// RuntimeError `message` unless every selected world holds Component.
template <class Component>
void require_in_selected_worlds(const SceneData& data, std::string_view message) {
    internal::borrow::SharedBorrow reading(data.worlds->flag);
    for (size_t k = 0; k < data.selected_count(); ++k) {
        if (!data.worlds->states[data.world_index(k)].contains<Component>())
            throw std::runtime_error(std::string(message));
    }
}

inline void require_dof_axes(const SceneData& data) {
    require_in_selected_worlds<velorin_core::pipeline::forward::DofWorldAxes>(data, kNoDofAxes);
}

}  // namespace velorin_py::data
