#pragma once
// The USDA text reader: one layer's text into its specs. Errors name the line
// and column; nothing is composed here.

#include <string>
#include <string_view>

#include "korvane_usd_scene/error.hpp"
#include "korvane_usd_scene/layer.hpp"

namespace korvane_usd_scene::usda {

inline constexpr const char kNotUsda[] = "{}: not a USDA text layer (expected `#usda 1.0`)";
inline constexpr const char kSyntax[] = "{}:{}:{}: {}";
inline constexpr const char kNotUtf8[] = "USD layer {} is not valid UTF-8 text";
// The field (a metadata key or an attribute), then the path quoted with its NUL escaped.
inline constexpr const char kNulInAsset[] = "`{}` holds an asset path with a NUL byte: {}";

// Reads the text of a layer; identifier names it in messages and in the result.
// Bytes that begin with the binary layer signature go to the crate reader.
Result<Layer> read_layer(std::string_view text, std::string identifier);

}  // namespace korvane_usd_scene::usda
