#pragma once
// The component that ties a world's scene-instance entity to its visual
// entities; inserted by the instance visuals, read afterwards.

#include <cstdint>
#include <vector>

#include "velor_app/ecs/entity.hpp"

namespace dazoduda::scene {

struct SceneVisualization {
    std::vector<velor_app::Entity> links;    // per model link, in link order
    std::vector<velor_app::Entity> cameras;  // scene cameras in model order; empty without cameras
    std::vector<velor_app::Entity> geoms;    // root of each geometry's visual, in model order
    velor_app::Entity root;                  // the world's visual root
    uint64_t instance = 0;                   // position in the spawn order
};

}  // namespace dazoduda::scene
