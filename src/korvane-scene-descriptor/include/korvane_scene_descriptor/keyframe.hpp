#pragma once
// A stored state of a scene: generalized positions and velocities, actuator
// controls and the simulation time, each optional (an empty list is absent).

#include <optional>
#include <string>
#include <vector>

namespace korvane_scene_descriptor::keyframe {

struct Keyframe {
    std::optional<std::string> name;
    std::optional<float> time;  // seconds
    std::vector<float> dof_pos;
    std::vector<float> dof_vel;
    std::vector<float> ctrl;
};

}  // namespace korvane_scene_descriptor::keyframe
