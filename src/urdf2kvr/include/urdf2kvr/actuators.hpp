#pragma once
// URDF transmissions into actuators, and a default motor for every other
// joint that can be driven.

#include <set>
#include <string>
#include <vector>

#include "urdf2kvr/robot.hpp"

namespace urdf2kvr {

struct Actuators {
    std::vector<korvane_scene_descriptor::actuator::Actuator> actuators;
    std::vector<std::string> warnings;
};

LoadResult<Actuators> lower_actuators(const std::vector<urdf::Joint>& joints,
                                      const std::vector<urdf::Transmission>& transmissions,
                                      const std::set<std::string>& compiled_joints);

}  // namespace urdf2kvr
