// velorin.coacd: offline convex decomposition of mesh files. The function and
// its report classes come with the decomposition itself.

#include <pybind11/pybind11.h>

#include "velorin_py/module.hpp"

namespace velorin_py {

void register_coacd(pybind11::module_& coacd) { (void)coacd; }

}  // namespace velorin_py
