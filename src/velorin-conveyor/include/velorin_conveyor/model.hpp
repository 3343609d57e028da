#pragma once
// Conveyors: a one-dof joint's velocity turned into a tangential surface
// velocity of a body's colliders, along a belt direction (straight) or around
// a roller axis (circular). Declared as instances of the scene plug-in
// "velorin.conveyor".

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane_math/vec.hpp"
#include "korvane_scene_descriptor/extension.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_conveyor {

using korvane_math::Vec3;

inline constexpr std::string_view kPluginName = "velorin.conveyor";
inline constexpr std::string_view kBodyRequired = "body is required";
inline constexpr std::string_view kJointRequired = "joint is required";
inline constexpr std::string_view kUnknownType = "Unknown conveyor type: {}";
inline constexpr std::string_view kGainNotNumber = "gain must be a number:{}";
inline constexpr std::string_view kNotThreeNumbers = "{} must be three numbers:{}";
inline constexpr std::string_view kZeroAxis = "axis must have a direction:{}";

struct ConveyorDesc {
    std::string body;
    std::string joint;
    std::string name;
    Vec3 axis{{1.0f, 0.0f, 0.0f}};
    Vec3 rollpos = Vec3::zero();
    float gain = 1.0f;
    bool circular = false;

    // Reads an instance's text parameters; an error names the bad value.
    static velor_utils::Result<ConveyorDesc> from_plug(const korvane_scene_descriptor::extension::PluginInstance& plug);
};

// The first three whitespace-separated numbers of the text (more are ignored);
// an error when there are fewer or one is not a number.
velor_utils::Result<Vec3> parse_vec3(std::string_view text, std::string_view key);

struct ConveyorEntry {
    uint64_t joint = 0;     // the driving low joint
    uint64_t collider = 0;  // one collider of the conveyor body
    uint64_t link = 0;      // the conveyor body's low link
    float gain = 1.0f;
    Vec3 axis = Vec3::unit(0);  // unit, low-link frame
    Vec3 rollpos = Vec3::zero();
    bool circular = false;
};

class ConveyorModel final : public velorin_core::plugin::ModuleImpl<ConveyorModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_conveyor::ConveyorModel";
    std::vector<ConveyorEntry> entries;
    std::vector<ConveyorDesc> descs;
};

}  // namespace velorin_conveyor
