#pragma once
// The collider descriptions of velorin.low (Collider, CollisionMask,
// ColliderBound, ConvexHull, HullPlane) and the LowSceneModel properties
// that list them.

#include <pybind11/pybind11.h>

#include <memory>
#include <string_view>

#include "velorin_py/low/low_scene_model.hpp"

namespace velorin_py::low {

inline constexpr std::string_view kHullsWithoutShapes =
    "runtime convex hulls require ComplexLowCollisionShapes for export";

bool register_collider_record(pybind11::module_& low, std::string_view name);

// colliders, collider_local_aabbs, convex_hulls.
void add_collider_tables(pybind11::class_<LowSceneModel, std::shared_ptr<LowSceneModel>>& cls);

}  // namespace velorin_py::low
