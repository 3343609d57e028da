#pragma once
// The flat faces of a hull built from triangles: coplanar neighbouring
// triangles joined into one polygon each, for the face testers to clip.

#include "phys_collision/shapes/convex_hull/convex_hull.hpp"

namespace phys_collision {

// Fills face_patch_of, patch_vertex_indices and patch_indices_start from the hull's faces.
void append_face_patches(ConvexHull& hull);

}  // namespace phys_collision
