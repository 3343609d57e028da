#pragma once
// Height-field triangles have solid ground behind them. A shape over such a
// triangle has sunk through it once its centre has come down to the surface,
// within a twentieth of the shape's own extent below its centre: then no
// ordinary contact can say which way is out, and the testers push the shape
// straight out along the face normal by the depth of its deepest point (on
// one point, feature 256, for spheres and capsules; the cuboid, cylinder and
// hull testers on their support polygon, so that a thin plate or disk sunk
// through on landing cannot turn over one point). Above
// that height their ordinary contacts hold, whatever the shape's size, so a
// small or thin body rests on its own contacts.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

inline constexpr float kSunkFraction = 0.05f;
inline constexpr uint32_t kBuriedFeature = 256;

// centre_height: the centre's height above the triangle's plane along its
// face normal; extent_below: how far the shape reaches below its centre
// along that normal (its support distance).
inline Mask4 sunk_through(F32x4 centre_height, F32x4 extent_below) {
    return centre_height <= kSunkFraction * extent_below;
}

// Lanes whose edge k (a→b, b→c, c→a) is smooth (HFieldTriangleWide).
inline Mask4 smooth_edge(U32x4 smooth_edges, int k) {
    return reinterpret_cast<Mask4>((smooth_edges & (1u << k)) != 0u);
}

}  // namespace phys_collision
