#pragma once
// Authored mass properties and closed intervals, embedded by links,
// geometries, joints, tendons and actuators.

#include <limits>
#include <optional>
#include <string_view>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::physics {

// Every member absent means nothing authored; the model compiler fills in
// what is absent.
struct Inertia {
    std::optional<Vec3> pos;
    std::optional<Quat> orientation;
    std::optional<float> mass;
    std::optional<Vec3> diag_inertia;  // principal moments, mass-weighted
    bool operator==(const Inertia&) const = default;
};

constexpr auto describe(std::type_identity<Inertia>) {
    using namespace schema;
    return record("Inertia", optional("pos", &Inertia::pos), optional("orientation", &Inertia::orientation),
                  optional("mass", &Inertia::mass), optional("diag_inertia", &Inertia::diag_inertia));
}

// A closed interval. Documents may hold an inverted one; code builds ranges
// through make_range, which refuses it.
struct Range {
    float lower = -std::numeric_limits<float>::infinity();
    float upper = std::numeric_limits<float>::infinity();
    bool operator==(const Range&) const = default;
};

constexpr auto describe(std::type_identity<Range>) {
    using namespace schema;
    return record("Range", required("lower", &Range::lower), required("upper", &Range::upper));
}

inline constexpr std::string_view kInvertedRange = "Range lower bound must be less than or equal to upper bound";

// Fails when lower <= upper is false, a NaN bound included.
velor_utils::Result<Range> make_range(float lower, float upper);

}  // namespace korvane_scene_descriptor::physics
