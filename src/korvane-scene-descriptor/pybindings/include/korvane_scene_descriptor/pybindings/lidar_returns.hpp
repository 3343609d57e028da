#pragma once
// The per-beam outputs a script may select for a ray-cast sensor. No scene
// record holds them: Python edits them as a draft of their own.

#include <type_traits>

#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::sensor {

struct LidarReturns {
    bool distance = true;  // no hit: -1
    bool point = false;    // no hit: zeros
    bool normal = false;   // no hit: zeros
    bool operator==(const LidarReturns&) const = default;
};

constexpr auto describe(std::type_identity<LidarReturns>) {
    using namespace schema;
    return record("LidarReturns", defaulted("distance", &LidarReturns::distance),
                  defaulted("point", &LidarReturns::point), defaulted("normal", &LidarReturns::normal));
}

}  // namespace korvane_scene_descriptor::sensor
