#pragma once
// Where a world's visuals go, from the world poses of its apparent links:
// the simulator's worlds give them from their state, a render client's from
// the poses it syncs. A geometry's pose is its link's pose composed with the
// geometry's own frame (a world geometry keeps its frame).

#include <cstdint>
#include <functional>

#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::visual {

using velorin_hl::model::apparent::Pose;
// The world pose of apparent link l.
using LinkPoseOf = std::function<Pose(uint64_t link)>;

Pose geometry_pose(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t geometry, const LinkPoseOf& link_pose);

}  // namespace dazoduda::visual
