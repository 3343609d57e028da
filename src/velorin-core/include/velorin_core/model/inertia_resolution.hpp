#pragma once
// A link's inertia is kept about the link's origin in float32, so its
// rotational inertia about the centre of mass c is known only to the float32
// resolution of the parallel-axis terms m·|c|²: a body whose inertia about c
// is smaller than that (a small moment far from the joint) is stored with a
// zero or negative one, and its mass matrix is not positive definite.

#include <array>

#include "korvane_math/spatial/spatial_inertia.hpp"

namespace velorin_core::model::inertia_resolution {

using Sym3 = std::array<std::array<double, 3>, 3>;

// The rotational inertia about the centre of mass, rebuilt in double.
Sym3 about_com(const korvane_math::spatial::RigidBodyInertia& inertia);

// The smallest eigenvalue of a symmetric 3 × 3 matrix.
double smallest_eigenvalue(const Sym3& m);

// Principal moments about the centre are kept at least this many float32
// roundings of m·|c|², which keeps the stored inertia's mass matrix positive
// definite.
inline constexpr double kFloorRoundings = 16.0;

// The inertia with its moments about the centre raised by one amount to that
// floor where they fall below it by no more than the floor itself (a moment
// further below is a fault for the validation to name). Unchanged otherwise,
// and always when the centre is at the origin or the mass is not positive.
korvane_math::spatial::RigidBodyInertia resolvable(const korvane_math::spatial::RigidBodyInertia& inertia);

}  // namespace velorin_core::model::inertia_resolution
