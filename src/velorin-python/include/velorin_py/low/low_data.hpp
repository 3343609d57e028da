#pragma once
// LowData: the raw generalized state of the worlds a SceneData was
// constructed with, written without the checks and broadcasts of the
// SceneData setters. It holds the worlds and the constructed selection, not
// the Python SceneData, so dropping the SceneData and its views frees the
// worlds unless the LowData itself is still held.

#include <pybind11/pybind11.h>

#include "velorin_py/data/scene_data.hpp"

namespace velorin_py::low {

class LowData {
public:
    // The LowData of a newly constructed SceneData.
    static LowData of(const data::SceneData& constructed);

    // The constructed SceneData's worlds and selection, without its LowData.
    data::SceneData target;
};

inline constexpr std::string_view kBatchedData = "This API is not supported in batched data";

void register_low_data(pybind11::module_& low);
// The records of LowData.get_contacts and LowData.get_debug_constraints.
void register_low_contact(pybind11::module_& low);
void register_constraint_debug_data(pybind11::module_& low);

}  // namespace velorin_py::low
