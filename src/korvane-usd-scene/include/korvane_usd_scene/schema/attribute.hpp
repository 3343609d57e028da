#pragma once
// Typed attribute reads: an attribute's authored default value converted to
// one of ten output types, each accepting a fixed set of value kinds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane_usd_scene/error.hpp"
#include "korvane_usd_scene/prim.hpp"

namespace korvane_usd_scene::schema::attribute {

inline constexpr const char kNoPropertyName[] = "attribute path has no property name: {}";
inline constexpr const char kExpectedGot[] = "USD attribute {} expected {}, got {}";
inline constexpr const char kFailedToParse[] = "failed to parse USD attribute {}: expected {}, got {}: {}";
inline constexpr const char kOutOfI64Range[] = "value {} is out of i64 range";
// A NaN, or an infinity (also one that narrowing to single precision makes)
// where the schema gives infinity no meaning.
inline constexpr const char kNotFinite[] = "value {} is not finite";

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
// (w, x, y, z), real part first.
struct QuatWxyz {
    std::array<float, 4> wxyz;
    bool operator==(const QuatWxyz&) const = default;
};

// The text after the last "." of the attribute's path.
Result<std::string> property_name(const prim::Property& attribute);

// The attribute's composed default as T: nothing when no default is authored.
// T is one of: std::vector<Vec2>, std::vector<Vec3>, Vec3, float, QuatWxyz,
// std::string, std::vector<std::int64_t>, bool, double, std::int64_t.
template <class T>
Result<std::optional<T>> try_parse(const prim::Property& attribute);

}  // namespace korvane_usd_scene::schema::attribute
