#pragma once
// velorin.low: its members in their fixed order.

#include <pybind11/pybind11.h>

namespace velorin_py::low {

void register_low(pybind11::module_& low);

}  // namespace velorin_py::low
