#pragma once
// A stored state of a scene: generalized positions and velocities, actuator
// controls and the simulation time, each optional (an empty list is absent).

#include <optional>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::keyframe {

struct Keyframe {
    std::optional<std::string> name;
    std::optional<float> time;  // seconds
    std::vector<float> dof_pos;
    std::vector<float> dof_vel;
    std::vector<float> ctrl;
    bool operator==(const Keyframe&) const = default;
};

constexpr auto describe(std::type_identity<Keyframe>) {
    using namespace schema;
    return record("Keyframe", optional("name", &Keyframe::name), optional("time", &Keyframe::time),
                  defaulted("dof_pos", &Keyframe::dof_pos), defaulted("dof_vel", &Keyframe::dof_vel),
                  defaulted("ctrl", &Keyframe::ctrl));
}

}  // namespace korvane_scene_descriptor::keyframe
