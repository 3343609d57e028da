#pragma once
// KTX2 textures (2D, cube and array, every stored mip level) into an image
// asset, without supercompression. Every field is checked against the file's
// size before it is used; a bad file is a TextureError naming the field.

#include <cstdint>
#include <span>

#include "velor_image/decode.hpp"
#include "velor_image/image.hpp"

namespace velor_image {

inline constexpr uint8_t kKtx2Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

velor_utils::Result<ImageAsset, TextureError> read_ktx2(std::span<const uint8_t> bytes);

}  // namespace velor_image
