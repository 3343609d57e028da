#pragma once
// Unit directions orthogonal to a normal: contact frames and the pyramid
// friction directions of contacts.

#include <cstddef>
#include <utility>
#include <vector>

#include "korvane_math/vec.hpp"

namespace velorin_core::math {

// (u, w) with u = n × r / |n × r| for a reference axis r not near n, and
// w = n × u (unit when n is).
std::pair<korvane_math::Vec3, korvane_math::Vec3> generate_orthogonal_unit_vectors(const korvane_math::Vec3& n);

// `count` unit directions orthogonal to n covering half a turn, π / count
// apart, starting at the u of generate_orthogonal_unit_vectors.
void generate_plannar_symmetric_unit_vectors(const korvane_math::Vec3& n, std::size_t count,
                                             std::vector<korvane_math::Vec3>& out);

}  // namespace velorin_core::math
