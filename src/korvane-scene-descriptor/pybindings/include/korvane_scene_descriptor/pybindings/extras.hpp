#pragma once
// The hand-written methods of velorin.kvr, added to the classes once every
// class exists: World.attach, World.add_ground_plane, World.deepcopy, the
// Camera and Range constructors, MeshData.vertex_count and triangle_count,
// CollisionMask.collide_with_all and non_collidable.

namespace korvane_scene_descriptor::pybindings {

inline constexpr const char kArgumentError[] = "argument '{}': {}";
inline constexpr const char kRotationNorm[] = "other_rotation must have a finite, non-zero length, got {}";

void add_extras();

}  // namespace korvane_scene_descriptor::pybindings
