#pragma once
// The binary (crate) layer reader: a layer file's sections into the same
// specs the USDA text reader produces, so binary and text layers compose
// alike. Every offset and count is checked against the file before it is
// read; a damaged file is an error naming the part that is damaged, with
// any bytes of the file it quotes escaped. Names and texts must be UTF-8.

#include <string>
#include <string_view>

#include "korvane_usd_scene/error.hpp"
#include "korvane_usd_scene/layer.hpp"

namespace korvane_usd_scene::crate {

inline constexpr const char kDamaged[] = "binary USD layer {} is damaged: {}: {}";
inline constexpr const char kSignature[] = "PXR-USDC";

// Reads the bytes of a binary layer; identifier names it in messages and in the result.
Result<Layer> read_layer(std::string_view bytes, std::string identifier);

}  // namespace korvane_usd_scene::crate
