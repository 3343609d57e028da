#pragma once
// Image assets from decoded pixels, with or without a CPU-built mip chain,
// and the procedural textures' box-filtered mips.

#include <cstdint>
#include <span>
#include <vector>

#include "velor_image/image.hpp"

namespace velor_image {

// The plain conversion of a decoded image: one level; 8-bit colour as
// rgba8unorm(-srgb), luma and luma-alpha 8-bit as r8unorm and rg8unorm
// (rgba8unorm-srgb when sRGB), 16-bit as rgba16unorm (linear rgba32float when
// sRGB), float as rgba32float. Default sampler.
ImageAsset image_from_decoded(const DecodedImage& image, bool srgb, AssetUsage asset_usage);

// With `gen_mipmaps` and an RGB(A) layout: max(1, floor(log2(min side)))
// levels, each the previous one halved with a Gaussian filter; otherwise the
// plain conversion.
ImageAsset build_uncompressed_maybe_mips(const DecodedImage& image, bool srgb, AssetUsage asset_usage,
                                         bool gen_mipmaps);

// Appends box-filtered levels down to 1x1 to an RGBA8 image in place (each
// channel the truncated mean of four texels, on the stored byte scale).
void gen_procedural_mipmap(ImageAsset& image);

// A procedural two-dimensional texture, always sRGB, kept for the render
// world only: uncompressed below 16 pixels a side, BC3 otherwise (with its
// chain when `gen_mipmaps`).
ImageAsset create_d2_image_maybe_compressed(std::vector<uint8_t> rgba, uint32_t width, uint32_t height,
                                            bool gen_mipmaps);

}  // namespace velor_image
