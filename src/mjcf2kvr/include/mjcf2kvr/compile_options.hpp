#pragma once
// What <compiler> changes in the reading of numbers: the angle unit and the
// Euler sequence of orientations, and the autolimits rule of ranges.

#include <array>
#include <optional>
#include <string_view>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/math.hpp"
#include "vazo_vivaru/model/compiler.hpp"
#include "vazo_vivaru/model/others.hpp"
#include "velor_utils/result.hpp"

namespace mjcf2kvr::context {

inline constexpr float kDegToRad = 0.017453292f;

struct CompileOptions {
    bool degree = true;
    bool autolimits = true;
    bool fitaabb = false;
    bool compress = false;
    vazo_vivaru::model::EulerSeq eulerseq = vazo_vivaru::model::EulerSeq::XYZ;

    static CompileOptions from(const vazo_vivaru::model::Compiler& compiler);
    float angle(float value) const { return degree ? value * kDegToRad : value; }
};

}  // namespace mjcf2kvr::context

namespace mjcf2kvr::compile {

inline constexpr const char kZeroOrientation[] = "orientation {} has a zero {} {}";
inline constexpr const char kNonFiniteQuat[] = "orientation quat {} is not finite {}";
inline constexpr const char kAutolimitsOff[] = "{}range is set, but autolimits is false and {}limited is auto";
inline constexpr const char kInvertedRange[] = "Range lower bound must be less than or equal to upper bound: {}";

// The five MJCF orientation forms of one element; the first present one, in
// this order, decides.
inline korvane_scene_descriptor::Vec3 vec3(const std::array<float, 3>& a) { return {{a[0], a[1], a[2]}}; }

struct Orientation {
    const std::optional<std::array<float, 4>>& quat;
    const std::optional<std::array<float, 3>>& euler;
    const std::optional<std::array<float, 4>>& axis_angle;
    const std::optional<std::array<float, 6>>& xy_axes;
    const std::optional<std::array<float, 3>>& z_axis;
};

template <class Element>
Orientation orientation_of(const Element& e) {
    return {e.quat, e.euler, e.axis_angle, e.xy_axes, e.z_axis};
}

// q_L1(a) q_L2(b) q_L3(c) for the sequence's letters, angles in radians.
korvane_scene_descriptor::Quat from_euler(const std::array<float, 3>& radians, vazo_vivaru::model::EulerSeq seq);

// A unit quaternion (x, y, z, w); identity when no form is given. A zero quat
// or axis-angle axis fails, naming the element by its source position.
velor_utils::Result<korvane_scene_descriptor::Quat, common_compiler::error::LoadError> compile_orientation(
    const Orientation& orientation, const context::CompileOptions& options, std::string_view where);

// The limit of a limited/range pair under autolimits; no value when unlimited.
velor_utils::Result<std::optional<std::array<float, 2>>, common_compiler::error::LoadError> obtain_range(
    vazo_vivaru::model::LimitedType limited, const std::optional<std::array<float, 2>>& range, bool autolimits,
    std::string_view prefix);

}  // namespace mjcf2kvr::compile
